// The progress record that a load hands to its reader: where percentages go,
// the counters a reader uses to compute them, and the load's abort flag.
#ifndef VX_IO_PROGRESS_H
#define VX_IO_PROGRESS_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// Called with (sender, percentage 0..100).
using TVXProgressCallback = std::function<void(void* sender, int percent)>;

// One per load. The abort flag is the loading component's Aborting: a reader
// sets it to report failure, the caller or a progress handler sets it to stop
// the reader. It is atomic because a loader thread reads it while the GUI
// thread may set it.
struct TProgressRec {
  TVXProgressCallback Callback;            // may be empty
  void* Sender = nullptr;                  // the loading component
  int32_t Counter = 0;                     // rows (or units) done so far
  double Step = 0.0;                       // percentage per unit
  std::atomic<bool>* Aborting = nullptr;   // may be null: the load never stops
  // Where a reader's failure reason goes; may be null. Only the loading
  // thread writes it, during the load.
  std::string* FailureReason = nullptr;

  // Marks the load as failed or cancelled.
  void SetAborting() const {
    if (Aborting) Aborting->store(true);
  }
  // A reader's failure: keeps the first reason given and sets the abort flag.
  void Fail(const std::string& reason) const {
    if (FailureReason && FailureReason->empty()) *FailureReason = reason;
    SetAborting();
  }
  bool IsAborting() const { return Aborting && Aborting->load(); }
};

// Reports p when it differs from lastPercent (the reader's memory of what it
// reported, -1 at the start) and remembers it. An exception raised by the
// callback is swallowed so a faulty handler cannot break a read. Answers
// whether to continue: true unless the abort flag is set.
bool ProgressReport(const TProgressRec& progress, int percent, int& lastPercent);

// The same without memory: every call reaches the callback.
bool ProgressReportEach(const TProgressRec& progress, int percent);

#endif
