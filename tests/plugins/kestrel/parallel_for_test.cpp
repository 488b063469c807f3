// The loop over the helper threads: every piece runs once whatever the count,
// failures come back to the caller and leave the helpers usable, and loops
// started at once from several threads or from inside another loop finish.
#include "parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using kestrel::ParallelFor;

// Runs a loop whose pieces count their calls; true when each ran exactly once.
bool EachPieceOnce(int64_t count) {
  std::vector<std::atomic<int>> calls(size_t(count > 0 ? count : 0));
  ParallelFor(count, [&](int64_t i) { calls[size_t(i)].fetch_add(1); });
  for (const std::atomic<int>& c : calls)
    if (c.load() != 1) return false;
  return true;
}

TEST(ParallelForTest, RunsEveryPieceOnce) {
  for (int64_t count : {int64_t(0), int64_t(-3), int64_t(1), int64_t(2), int64_t(3),
                        int64_t(kestrel::WorkerCount()), int64_t(1000), int64_t(100003)}) {
    SCOPED_TRACE(count);
    EXPECT_TRUE(EachPieceOnce(count));
  }
}

TEST(ParallelForTest, ManyShortLoopsInARow) {
  // The helpers sleep and wake between loops; none may be lost or run twice.
  for (int round = 0; round < 2000; ++round) {
    std::atomic<int64_t> sum{0};
    ParallelFor(7, [&](int64_t i) { sum += i + 1; });
    ASSERT_EQ(sum.load(), 7 * 8 / 2) << "round " << round;
  }
}

TEST(ParallelForTest, AFailureReachesTheCallerAndTheLoopsGoOn) {
  EXPECT_THROW(ParallelFor(10000,
                           [&](int64_t i) {
                             if (i == 5) throw std::runtime_error("piece 5");
                           }),
               std::runtime_error);
  // Every piece failing: one failure comes back, not a crash.
  EXPECT_THROW(ParallelFor(64, [](int64_t) { throw std::logic_error("all"); }), std::logic_error);
  EXPECT_TRUE(EachPieceOnce(5000));
}

TEST(ParallelForTest, NestedLoopsFinish) {
  std::atomic<int64_t> sum{0};
  ParallelFor(16, [&](int64_t i) { ParallelFor(50, [&](int64_t j) { sum += i * 50 + j; }); });
  const int64_t n = 16 * 50;
  EXPECT_EQ(sum.load(), n * (n - 1) / 2);
}

TEST(ParallelForTest, LoopsFromSeveralThreadsAtOnce) {
  constexpr int kCallers = 4;
  std::vector<int> ok(kCallers, 0);
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c)
    callers.emplace_back([&ok, c] {
      bool all = true;
      for (int round = 0; round < 200; ++round) all = EachPieceOnce(97 + c) && all;
      ok[size_t(c)] = all ? 1 : 0;
    });
  for (std::thread& t : callers) t.join();
  for (int c = 0; c < kCallers; ++c) EXPECT_EQ(ok[size_t(c)], 1) << "caller " << c;
}

}   // namespace
