// A one-line progress bar for a run over many scenes, redrawn in place on a
// terminal: scenes done of all, matches so far, and the time left at the pace
// so far.
#ifndef UBATCHPROGRESS_H
#define UBATCHPROGRESS_H

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>

class TBatchProgress {
 public:
  TBatchProgress(std::ostream& out, size_t scenes);
  // One more scene finished with this many matches.
  void SceneDone(size_t matches);
  // Ends the line, so that what follows starts on a line of its own.
  void Finish();

  // The bar's text for a state of the run, without the carriage return.
  static std::string Line(size_t done, size_t scenes, size_t matches, double secondsSoFar);

 private:
  std::ostream& out_;
  size_t scenes_;
  size_t done_ = 0;
  size_t matches_ = 0;
  std::chrono::steady_clock::time_point start_;
};

#endif
