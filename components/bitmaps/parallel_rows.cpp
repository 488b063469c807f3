// Worker-thread split of row ranges for the resamplers.
#include "parallel_rows.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

int ParallelPartsFor(int64_t work) {
  // Below about a megasample the cost of starting a thread is comparable to
  // the work it would take over.
  constexpr int64_t kMinWorkPerPart = 1 << 20;
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  int64_t parts = std::min<int64_t>(cores, std::max<int64_t>(1, work / kMinWorkPerPart));
  return int(std::min<int64_t>(parts, 16));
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
  std::vector<std::thread> workers;
  workers.reserve(parts - 1);
  for (int part = 1; part < parts; ++part) workers.emplace_back(runPart, part);
  runPart(0);
  for (auto& worker : workers) worker.join();
  for (auto& error : errors)
    if (error) std::rethrow_exception(error);
}
