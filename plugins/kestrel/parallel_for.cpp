// A minimal fork-join loop: one extra thread per core, pieces handed out by a counter.
#include "parallel_for.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrel {

int WorkerCount() {
  static const int count = [] {
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores, 1u, 8u));
  }();
  return count;
}

void ParallelFor(int64_t count, const std::function<void(int64_t)>& work) {
  if (count <= 0) return;
  const int threads = int(std::min<int64_t>(WorkerCount(), count));
  if (threads == 1) {
    for (int64_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<int64_t> next{0};
  std::exception_ptr failure;
  std::mutex failureMutex;
  auto run = [&] {
    try {
      for (int64_t i = next++; i < count; i = next++) work(i);
    } catch (...) {
      std::lock_guard<std::mutex> lock(failureMutex);
      if (!failure) failure = std::current_exception();
      next = count;   // the others stop after their current piece
    }
  };
  std::vector<std::thread> helpers;
  try {
    for (int t = 1; t < threads; ++t) helpers.emplace_back(run);
  } catch (const std::exception&) {
    // No more threads to be had: the calling thread does the rest alone.
  }
  run();
  for (std::thread& h : helpers) h.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kestrel
