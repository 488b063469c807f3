// The request list, the starter thread and the worker threads of the
// thumbnail view's loader.
#include "vxmview_loader.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "posted_messages.h"
#include "vantorio.h"
#include "vxmview_store.h"
#include "vxxBitmaps.h"

// --- the request list ------------------------------------------------------------------

void TVXLoadRequests::SetWindow(int first, int last, int lookAhead) {
  first_ = first;
  last_ = last;
  // A negative look-ahead counts as none.
  lookAhead_ = std::max(lookAhead, 0);
}

void TVXLoadRequests::DropUnwanted() {
  std::erase_if(items_, [this](int item) { return !Wanted(Decode(item)); });
}

void TVXLoadRequests::Queue(int index, int position, bool lookAhead) {
  // Stale requests go first, and any earlier request for this index is removed, so each index
  // appears at most once.
  DropUnwanted();
  Remove(index);
  // Only look-ahead requests for entries that are not Visible carry the tag; a visible entry asked
  // for ahead is queued like a normal request.
  const bool tagged = lookAhead && !Visible(index);
  const int item = tagged ? index + LookAheadTag : index;
  // Tagged requests always go to the back; normal ones go to position, or to the back when
  // position is negative or past the end.
  if (tagged || position < 0 || position >= int(items_.size()))
    items_.push_back(item);
  else
    items_.insert(items_.begin() + position, item);
}

bool TVXLoadRequests::Contains(int index) const {
  return std::any_of(items_.begin(), items_.end(),
                     [index](int item) { return Decode(item) == index; });
}

bool TVXLoadRequests::IsLookAheadRequest(int index) const {
  // This matches only the tagged encoding, so a normal request for the same index gives false.
  return std::find(items_.begin(), items_.end(), index + LookAheadTag) != items_.end();
}

bool TVXLoadRequests::TakeNext(bool preferNormal, int& index) {
  if (items_.empty()) return false;
  auto it = items_.begin();
  // With preferNormal the first untagged request goes before any look-ahead one; otherwise the
  // list is served in order.
  if (preferNormal) {
    auto normal =
        std::find_if(items_.begin(), items_.end(), [](int item) { return item < LookAheadTag; });
    if (normal != items_.end()) it = normal;
  }
  index = Decode(*it);
  items_.erase(it);
  return true;
}

void TVXLoadRequests::Remove(int index) {
  std::erase_if(items_, [index](int item) { return Decode(item) == index; });
}

void TVXLoadRequests::EntryInserted(int index) {
  // Indexes at or after the new entry move up by one; adding to the encoded value keeps the tag.
  for (int& item : items_)
    if (Decode(item) >= index) ++item;
}

void TVXLoadRequests::EntryDeleted(int index) {
  Remove(index);
  for (int& item : items_)
    if (Decode(item) > index) --item;
}

std::vector<int> TVXLoadRequests::Indexes() const {
  std::vector<int> result;
  result.reserve(items_.size());
  for (int item : items_) result.push_back(Decode(item));
  return result;
}

// --- workers -------------------------------------------------------------------------------

TVXLoadWorker::TVXLoadWorker() = default;
TVXLoadWorker::~TVXLoadWorker() = default;

// --- the loader ------------------------------------------------------------------------------

TVXMViewLoader::TVXMViewLoader(std::recursive_mutex& lock, TPrepareWorker prepare, TWorkerDone done)
    : lock_(lock),
      prepare_(std::move(prepare)),
      done_(std::move(done)),
      window_(std::make_unique<platform::MessageWindow>(
          [this](uint32_t message, intptr_t wparam, intptr_t) {
            // Workers post their Id in wparam; other messages are ignored.
            if (message == VXM_THUMBLOADED) HandleMessage(wparam);
          })) {}

// Shutdown waits for every loader thread, so none outlives this object.
TVXMViewLoader::~TVXMViewLoader() { Shutdown(); }

void TVXMViewLoader::Queue(int index, int position, bool lookAhead) {
  // An entry a worker is already loading is not queued again, and any leftover request for it is
  // dropped.
  if (BeingLoaded(index))
    requests_.Remove(index);
  else
    requests_.Queue(index, position, lookAhead);
}

bool TVXMViewLoader::BeingLoaded(int index) const {
  return std::any_of(
      workers_.begin(), workers_.end(),
      [index](const std::shared_ptr<TVXLoadWorker>& w) { return w->Index == index; });
}

void TVXMViewLoader::EntryInserted(int index) {
  requests_.EntryInserted(index);
  // Running workers shift too, so their results reach the right entry.
  for (auto& w : workers_)
    if (w->Index >= index) ++w->Index;
}

void TVXMViewLoader::EntryDeleted(int index) {
  requests_.EntryDeleted(index);
  for (auto& w : workers_) {
    if (w->Index == index) {
      // Its result has no entry to go to any more.
      w->Index = TVXLoadWorker::Cancelled;
      if (w->IO) w->IO->SetAborting(true);
    } else if (w->Index > index) {
      --w->Index;
    }
  }
}

void TVXMViewLoader::CancelAll() {
  requests_.Clear();
  for (auto& w : workers_) {
    // Only non-negative indexes are marked cancelled, but every worker's reader is asked to abort.
    if (w->Index >= 0) w->Index = TVXLoadWorker::Cancelled;
    if (w->IO) w->IO->SetAborting(true);
  }
}

bool TVXMViewLoader::Busy() const {
  if (!requests_.Empty()) return true;
  return std::any_of(workers_.begin(), workers_.end(),
                     [](const std::shared_ptr<TVXLoadWorker>& w) { return w->Index >= 0; });
}

void TVXMViewLoader::Signal() {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (terminated_) return;
    if (!starterStarted_) {
      starterStarted_ = true;
      {
        std::lock_guard<std::mutex> lock(threadsMutex_);
        // The thread is counted before it starts, so Shutdown cannot miss a thread that is still
        // starting.
        ++runningThreads_;
      }
      try {
        platform::StartThread([this] {
          StarterLoop();
          ThreadEnded();
        });
      } catch (const std::system_error&) {
        // Without a starter nothing is queued any more: paints load at once.
        starterStarted_ = false;
        // With the pool at 0, even a starter created by a later Signal starts no workers; the
        // count taken above is given back.
        poolSize_ = 0;
        ThreadEnded();
        requests_.Clear();
        return;
      }
    }
  }
  wake_.Set();
}

void TVXMViewLoader::Shutdown() {
  // Once is enough; the second call comes from the destructor, when the
  // view is already going away.
  if (shutDown_) return;
  shutDown_ = true;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Set under the lock, so the starter and HandleMessage see it before their next step.
    terminated_ = true;
    CancelAll();
  }
  wake_.Set();
  {
    std::unique_lock<std::mutex> lock(threadsMutex_);
    // The wait does not hold lock_, so threads that still need it can finish and count down.
    threadsDone_.wait(lock, [this] { return runningThreads_ == 0; });
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  workers_.clear();
}

void TVXMViewLoader::ThreadEnded() {
  // The last touch of this object by a loader thread: once the count is 0
  // Shutdown may return and the loader go away.
  std::lock_guard<std::mutex> lock(threadsMutex_);
  --runningThreads_;
  threadsDone_.notify_all();
}

void TVXMViewLoader::StarterLoop() {
  for (;;) {
    bool idle = true;
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      if (terminated_) return;
      // Workers leave the list only with a negative Index and an ended thread; until then they
      // fill a pool slot.
      std::erase_if(workers_, [](const std::shared_ptr<TVXLoadWorker>& w) {
        return w->Index < 0 && w->ThreadEnded.load();
      });
      for (auto& w : workers_) {
        // A worker whose entry is no longer Wanted is cancelled and its read is aborted.
        if (w->Index >= 0 && !requests_.Wanted(w->Index)) {
          w->Index = TVXLoadWorker::Cancelled;
          if (w->IO) w->IO->SetAborting(true);
        }
      }
      requests_.DropUnwanted();
      int index = -1;
      while (int(workers_.size()) < poolSize_ && requests_.TakeNext(lookAheadActive_, index)) {
        auto worker = std::make_shared<TVXLoadWorker>();
        worker->Id = ++nextId_;
        worker->Index = index;
        // When prepare_ refuses, the request is already taken and is lost; the worker is neither
        // listed nor started.
        if (!prepare_(*worker)) continue;
        workers_.push_back(worker);
        StartWorker(worker);
      }
      idle = requests_.Empty() || int(workers_.size()) >= poolSize_;
    }
    // Finished workers, new requests and the end all signal the event.
    if (idle)
      wake_.Wait();
    else
      std::this_thread::yield();
  }
}

void TVXMViewLoader::StartWorker(const std::shared_ptr<TVXLoadWorker>& worker) {
  {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    ++runningThreads_;
  }
  try {
    platform::StartThread([this, worker] {
      WorkerThread(worker);
      ThreadEnded();
    });
  } catch (const std::system_error&) {
    // Out of threads: the entry waits for a later paint to ask again.
    worker->Index = TVXLoadWorker::Cancelled;
    // Marked cancelled and ended, the worker is removed by the starter's next round; the thread
    // count is given back.
    worker->ThreadEnded = true;
    ThreadEnded();
  }
}

void TVXMViewLoader::WorkerThread(const std::shared_ptr<TVXLoadWorker>& worker) {
  bool loaded = false;
  try {
    loaded = worker->IO->LoadFromFileFormat(worker->FileName, worker->FileType) &&
             !worker->IO->Aborting();
    if (loaded && worker->ThumbnailFor)
      worker->Thumbnail = MakeStoreThumbnail(*worker->Bitmap, *worker->ThumbnailFor);
  } catch (...) {
    // A reader's failure ends as a failed load: the GUI thread shows the
    // placeholder for it.
    loaded = false;
  }
  worker->Loaded = loaded;
  // Only the Id is posted; HandleMessage looks the worker up and ignores it if it is gone.
  window_->Post(VXM_THUMBLOADED, worker->Id, 0);
  // ThreadEnded is set after the post, so the starter cannot remove the worker before its message
  // is sent.
  worker->ThreadEnded = true;
  wake_.Set();
}

void TVXMViewLoader::HandleMessage(intptr_t workerId) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (terminated_) return;
    auto it = std::find_if(
        workers_.begin(), workers_.end(),
        [workerId](const std::shared_ptr<TVXLoadWorker>& w) { return w->Id == workerId; });
    if (it == workers_.end()) return;
    std::shared_ptr<TVXLoadWorker> worker = *it;
    // Only a worker still holding a non-negative Index is handed to done_; otherwise its result is
    // discarded.
    if (worker->Index >= 0) {
      try {
        done_(*worker);
      } catch (...) {
        // Even when done_ throws, the worker is finished and the starter is woken before the
        // exception goes on.
        worker->Index = TVXLoadWorker::Finished;
        wake_.Set();
        throw;
      }
      worker->Index = TVXLoadWorker::Finished;
    }
    // The pixels are stored (or dropped); the component is not needed any more.
    worker->Bitmap.reset();
  }
  // Wakes the starter so it removes the finished worker and fills its slot.
  wake_.Set();
}
