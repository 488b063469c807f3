// Worker-thread split of row ranges for the resamplers: a pool of workers
// started on first use and kept, so that each resampling call pays a wake-up
// rather than a thread start per part.
#include "parallel_rows.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class TVXRowPool {
 public:
  explicit TVXRowPool(int workers) {
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~TVXRowPool() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
  }
  int Workers() const { return int(threads_.size()); }

  // Runs part(0 .. parts - 1), the calling thread taking parts as well, and
  // returns when all have finished. One job at a time: the caller has set
  // `Busy` (see ParallelRows).
  void Run(int parts, const std::function<void(int)>& part) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      job_ = &part;
      parts_ = parts;
      next_ = 0;
      unfinished_ = parts;
      ++generation_;
    }
    wake_.notify_all();
    TakeParts();
    std::unique_lock<std::mutex> guard(lock_);
    done_.wait(guard, [this] { return unfinished_ == 0; });
    job_ = nullptr;
  }

  std::atomic<bool> Busy{false};

 private:
  // Takes parts until none is left; the part's own errors are its business.
  void TakeParts() {
    for (;;) {
      int index;
      const std::function<void(int)>* job;
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (!job_ || next_ >= parts_) return;
        index = next_++;
        job = job_;
      }
      (*job)(index);
      std::lock_guard<std::mutex> guard(lock_);
      if (--unfinished_ == 0) done_.notify_all();
    }
  }

  void Work() {
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait(guard, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
      }
      TakeParts();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  const std::function<void(int)>* job_ = nullptr;
  int parts_ = 0, next_ = 0, unfinished_ = 0;
  uint64_t generation_ = 0;
  bool stop_ = false;
};

TVXRowPool& Pool() {
  static TVXRowPool pool(int(std::clamp(std::thread::hardware_concurrency(), 2u, 16u)) - 1);
  return pool;
}

}   // namespace

int ParallelPartsFor(int64_t work) {
  // Below about a megasample the cost of handing work to another thread is
  // comparable to the work it would take over. Up to four parts per core:
  // threads take parts as they come free, so a core busy with other work
  // leaves its share to the others instead of holding everyone up.
  constexpr int64_t kMinWorkPerPart = 1 << 20;
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  if (cores == 1) return 1;
  int64_t parts =
      std::min<int64_t>(4 * int64_t(cores), std::max<int64_t>(1, work / kMinWorkPerPart));
  return int(std::min<int64_t>(parts, 64));
}

void ParallelRows(int32_t count, int parts, const std::function<void(int32_t, int32_t)>& body) {
  if (count <= 0) return;
  parts = std::clamp(parts, 1, int(count));
  if (parts == 1) {
    body(0, count);
    return;
  }
  std::vector<std::exception_ptr> errors(parts);
  auto runPart = [&](int part) {
    int32_t first = int32_t(int64_t(count) * part / parts);
    int32_t last = int32_t(int64_t(count) * (part + 1) / parts);
    try {
      body(first, last);
    } catch (...) {
      errors[part] = std::current_exception();
    }
  };
  TVXRowPool& pool = Pool();
  bool idle = false;
  if (pool.Busy.compare_exchange_strong(idle, true)) {
    pool.Run(parts, runPart);
    pool.Busy = false;
  } else {
    // The pool is serving another call (another thread's, or this one's
    // from inside a part): threads of this call's own, one per core, taking
    // parts as they come free.
    std::atomic<int> next{0};
    auto takeParts = [&] {
      for (int part = next++; part < parts; part = next++) runPart(part);
    };
    const int helpers = std::min(parts, pool.Workers() + 1) - 1;
    std::vector<std::thread> workers;
    workers.reserve(size_t(helpers));
    for (int i = 0; i < helpers; ++i) workers.emplace_back(takeParts);
    takeParts();
    for (auto& worker : workers) worker.join();
  }
  for (auto& error : errors)
    if (error) std::rethrow_exception(error);
}
