// The thumbnail view's loader threads: the request list of entries waiting
// for their pictures, the starter thread that hands requests to a pool of
// workers, and the workers themselves, each loading one file through its own
// single-image component. Results go back to the GUI thread as posted
// messages; the view stores them there, under its lock.
#ifndef VX_MVIEW_VXMVIEW_LOADER_H
#define VX_MVIEW_VXMVIEW_LOADER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "thread_services.h"

class TVantorIO;
class TVXBitmap;
class TVXImageInfo;
struct TVXThumbnailing;
namespace platform {
class MessageWindow;
}

// Entry indexes waiting to be loaded, in priority order. Look-ahead requests
// (entries after the last visible one) are kept as the index plus
// LookAheadTag, so one list holds both kinds. Not locked: the view's lock
// guards it.
class TVXLoadRequests {
 public:
  static constexpr int LookAheadTag = 1000000000;

  // Visible entries are first..last (none when last < first); the
  // look-ahead window is the `lookAhead` entries after last.
  void SetWindow(int first, int last, int lookAhead);
  int First() const { return first_; }
  int Last() const { return last_; }
  bool Visible(int index) const { return index >= first_ && index <= last_ && last_ >= first_; }
  bool InLookAhead(int index) const {
    return last_ >= first_ && index > last_ && index <= last_ + lookAhead_;
  }
  // An entry worth loading now: visible or inside the look-ahead window.
  bool Wanted(int index) const { return Visible(index) || InLookAhead(index); }

  // Drops the requests of entries that are no longer wanted, then adds the
  // entry at position (-1 or past the end: at the end) or moves its request
  // there. A look-ahead request always goes to the end; a visible entry's
  // request is a normal one whatever it was before.
  void Queue(int index, int position, bool lookAhead);
  void DropUnwanted();
  bool Contains(int index) const;
  bool IsLookAheadRequest(int index) const;
  // Takes the first request off the list; with preferNormal the first one
  // that is not a look-ahead request, when there is such a one.
  bool TakeNext(bool preferNormal, int& index);
  void Remove(int index);

  // Entries inserted or deleted before requested ones move them.
  void EntryInserted(int index);
  void EntryDeleted(int index);
  void Clear() { items_.clear(); }

  bool Empty() const { return items_.empty(); }
  int Count() const { return int(items_.size()); }
  // The requested entries in list order, without the look-ahead tag.
  std::vector<int> Indexes() const;

 private:
  static int Decode(int item) { return item >= LookAheadTag ? item - LookAheadTag : item; }

  std::vector<int> items_;
  int first_ = 0;
  int last_ = -1;
  int lookAhead_ = 0;
};

// One load on a worker thread.
struct TVXLoadWorker {
  static constexpr int Finished = -1;
  static constexpr int Cancelled = -2;

  int Id = 0;
  int Index = Finished;                  // the entry, or Finished / Cancelled
  const TVXImageInfo* Entry = nullptr;   // the entry the load was started for
  std::string FileName;
  int32_t FileType = 0;
  std::unique_ptr<TVantorIO> IO;
  std::unique_ptr<TVXBitmap> Bitmap;
  // Set when preparing for a thumbnail store: the worker thread makes the
  // stored thumbnail itself, so the scaling of large pictures runs beside
  // the other loads instead of one after another on the GUI thread.
  std::unique_ptr<TVXThumbnailing> ThumbnailFor;
  std::unique_ptr<TVXBitmap> Thumbnail;   // null when the bitmap is stored as it is
  bool Loaded = false;                    // written by the worker thread before it posts
  std::atomic<bool> ThreadEnded{false};

  TVXLoadWorker();
  ~TVXLoadWorker();
};

class TVXMViewLoader {
 public:
  // On the starter thread, under the lock: creates the worker's component
  // and bitmap and names the file; false when the entry cannot be loaded.
  using TPrepareWorker = std::function<bool(TVXLoadWorker& worker)>;
  // On the GUI thread, under the lock: stores a finished load's result.
  using TWorkerDone = std::function<void(TVXLoadWorker& worker)>;

  // Create it on the GUI thread: results are delivered there. The lock is
  // the view's; the loader's threads take it, so plain callbacks (not
  // virtual calls into a view that may be going away) reach the view.
  TVXMViewLoader(std::recursive_mutex& lock, TPrepareWorker prepare, TWorkerDone done);
  // Stops the starter and cancels every worker, waiting for their threads.
  ~TVXMViewLoader();
  TVXMViewLoader(const TVXMViewLoader&) = delete;
  TVXMViewLoader& operator=(const TVXMViewLoader&) = delete;

  // The following run under the view's lock.
  TVXLoadRequests& Requests() { return requests_; }
  int ThreadPoolSize() const { return poolSize_; }
  void SetThreadPoolSize(int value) { poolSize_ = value < 0 ? 0 : value; }
  bool LookAheadActive() const { return lookAheadActive_; }
  void SetLookAheadActive(bool value) { lookAheadActive_ = value; }
  // Adds or moves a request; an entry a worker already loads stays with it.
  void Queue(int index, int position, bool lookAhead);
  bool BeingLoaded(int index) const;
  void EntryInserted(int index);
  void EntryDeleted(int index);
  // Drops every request and cancels every worker.
  void CancelAll();
  // Workers that have not ended yet, finished or not.
  int WorkerCount() const { return int(workers_.size()); }
  // Requests wait or a worker's result has not been stored yet.
  bool Busy() const;

  // Wakes the starter (safe from any thread; starts it on first use).
  void Signal();
  // Stops everything; called by the view before it goes away, without its lock.
  void Shutdown();

 private:
  void StarterLoop();
  void StartWorker(const std::shared_ptr<TVXLoadWorker>& worker);
  void WorkerThread(const std::shared_ptr<TVXLoadWorker>& worker);
  void HandleMessage(intptr_t workerId);
  void ThreadEnded();

  std::recursive_mutex& lock_;
  TPrepareWorker prepare_;
  TWorkerDone done_;
  TVXLoadRequests requests_;
  std::vector<std::shared_ptr<TVXLoadWorker>> workers_;
  int poolSize_ = 10;
  bool lookAheadActive_ = false;
  int nextId_ = 0;
  bool terminated_ = false;       // under the view's lock
  bool starterStarted_ = false;   // under the view's lock
  bool shutDown_ = false;         // the GUI thread's own

  platform::AutoResetEvent wake_;
  // Threads (the starter and the workers) that have not ended yet.
  std::mutex threadsMutex_;
  std::condition_variable threadsDone_;
  int runningThreads_ = 0;
  std::unique_ptr<platform::MessageWindow> window_;
};

// The message a worker posts when its load has ended; wparam is its Id.
constexpr uint32_t VXM_THUMBLOADED = 8110;

#endif
