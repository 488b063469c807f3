// A fork-join loop over a persistent set of helper threads.
//
// Each loop is a job in a queue; its caller takes pieces like any helper, so
// a loop finishes even when every helper is busy elsewhere (a nested loop, or
// another caller's), and waits at the end only for pieces already running.
#include "parallel_for.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrel {

namespace {

struct Job {
  Job(int64_t count, const std::function<void(int64_t)>& work) : count(count), work(work) {}

  // Takes pieces until none is left; the first failure stops the others.
  void RunPieces() {
    for (int64_t i = next++; i < count; i = next++) {
      try {
        work(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (!failure) failure = std::current_exception();
        next = count;
        return;
      }
    }
  }
  bool Exhausted() const { return next.load() >= count; }

  const int64_t count;
  const std::function<void(int64_t)>& work;
  std::atomic<int64_t> next{0};
  int helpers = 0;   // helpers inside RunPieces; guarded by the pool's mutex
  std::mutex failureMutex;
  std::exception_ptr failure;
};

class WorkerPool {
 public:
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  ~WorkerPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void Run(int64_t count, const std::function<void(int64_t)>& work) {
    Job job(count, work);
    bool helped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      StartHelpers();
      helped = !threads_.empty();
      if (helped) jobs_.push_back(&job);
    }
    if (!helped) {
      for (int64_t i = 0; i < count; ++i) work(i);
      return;
    }
    wake_.notify_all();
    job.RunPieces();
    {
      // Out of the queue first, so no helper joins once the wait has begun.
      std::unique_lock<std::mutex> lock(mutex_);
      const auto at = std::find(jobs_.begin(), jobs_.end(), &job);
      if (at != jobs_.end()) jobs_.erase(at);
      done_.wait(lock, [&] { return job.helpers == 0; });
    }
    if (job.failure) std::rethrow_exception(job.failure);
  }

 private:
  // Starts the helpers on first use; the caller holds the mutex. With no
  // threads to be had, the loops run on their callers alone.
  void StartHelpers() {
    if (started_) return;
    started_ = true;
    for (int t = 1; t < WorkerCount(); ++t) {
      try {
        threads_.emplace_back([this] { Serve(); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      Job* job = jobs_.front();
      if (job->Exhausted()) {
        // Its caller is finishing the last pieces; nothing left to take.
        jobs_.pop_front();
        continue;
      }
      ++job->helpers;
      lock.unlock();
      job->RunPieces();
      lock.lock();
      if (--job->helpers == 0) done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job*> jobs_;
  std::vector<std::thread> threads_;
  bool started_ = false;
  bool stopping_ = false;
};

WorkerPool& Pool() {
  static WorkerPool pool;
  return pool;
}

}   // namespace

int WorkerCount() {
  static const int count = [] {
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores, 1u, 8u));
  }();
  return count;
}

void ParallelFor(int64_t count, const std::function<void(int64_t)>& work) {
  if (count <= 0) return;
  if (count == 1 || WorkerCount() == 1) {
    for (int64_t i = 0; i < count; ++i) work(i);
    return;
  }
  Pool().Run(count, work);
}

}   // namespace kestrel
