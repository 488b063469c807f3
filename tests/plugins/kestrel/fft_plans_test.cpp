// Tile plans are made once per size and kept, on first use or ahead on the
// planning thread. Whole-scene plan sets asked for without waiting come from
// the planning thread too, which waits while matches run.
#include "fft_plans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "aligned_buffer.h"

namespace {

// Largest difference of a forward and backward round trip from the input
// scaled by the number of points, relative to the largest input.
double RoundTripError(const kestrel::TilePlans& plans, std::mt19937& rng) {
  const int32_t n = plans.Size();
  const ptrdiff_t rs = plans.RealStride();
  kestrel::AlignedBuffer buffer(plans.PlaneBytes());
  std::memset(buffer.Data(), 0, plans.PlaneBytes());
  std::vector<float> input(size_t(n) * n);
  std::uniform_real_distribution<float> sample(-100.0f, 100.0f);
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x)
      buffer.Floats()[rs * y + x] = input[size_t(y) * n + x] = sample(rng);
  plans.Forward(buffer.Floats());
  plans.Backward(buffer.Floats());
  const double points = double(n) * n;
  double worst = 0;
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x)
      worst = std::max(worst,
                       std::fabs(buffer.Floats()[rs * y + x] / points - input[size_t(y) * n + x]));
  return worst / 100.0;
}

TEST(TilePlans, ASizeIsPlannedOnceAndKept) {
  // A size no other test of this program asks for.
  constexpr int32_t kSize = 72;
  std::mt19937 rng(3);
  const std::shared_ptr<const kestrel::TilePlans> first = kestrel::TilePlansFor(kSize);
  EXPECT_EQ(first->Size(), kSize);
  EXPECT_LT(RoundTripError(*first, rng), 1e-5);
  for (int use = 2; use <= 4; ++use) EXPECT_EQ(kestrel::TilePlansFor(kSize), first);
}

TEST(TilePlans, PlansMadeAheadAreHandedOut) {
  constexpr int32_t kSize = 84;
  kestrel::PlanTilesAhead({kSize});
  kestrel::WaitForBackgroundPlans();
  const std::shared_ptr<const kestrel::TilePlans> first = kestrel::TilePlansFor(kSize);
  EXPECT_EQ(first->Size(), kSize);
  std::mt19937 rng(5);
  EXPECT_LT(RoundTripError(*first, rng), 1e-5);
  EXPECT_EQ(kestrel::TilePlansFor(kSize), first);
}

// The planning thread makes nothing while a match runs (for a while), nor
// right after one: a plan is made no earlier than a moment after the match,
// or a quarter second after it was asked for.
TEST(BackgroundPlans, WaitWhileAMatchRuns) {
  constexpr int32_t kWidth = 98, kHeight = 66;
  using Clock = std::chrono::steady_clock;
  Clock::time_point asked, ended, made;
  std::thread waiter;
  {
    const kestrel::MatchActivity match;
    asked = Clock::now();
    EXPECT_EQ(kestrel::PlansReadyFor(kWidth, kHeight), nullptr);
    waiter = std::thread([&] {
      kestrel::WaitForBackgroundPlans();
      made = Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ended = Clock::now();
  }
  waiter.join();
  EXPECT_GE(made, std::min(ended + std::chrono::milliseconds(45),
                           asked + std::chrono::milliseconds(245)));
  EXPECT_NE(kestrel::PlansReadyFor(kWidth, kHeight), nullptr);
}

// Through matches that follow each other without a pause, a plan that has
// waited a quarter second is made beside them.
TEST(BackgroundPlans, AreMadeBesideMatchesThatGoOnAndOn) {
  constexpr int32_t kWidth = 102, kHeight = 64;
  const kestrel::MatchActivity match;
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(kestrel::PlansReadyFor(kWidth, kHeight), nullptr);
  kestrel::WaitForBackgroundPlans();
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(200));
  EXPECT_NE(kestrel::PlansReadyFor(kWidth, kHeight), nullptr);
}

TEST(ScenePlans, ASetNotYetMadeIsMadeAsideAndThenHandedOut) {
  // A size no other test of this program asks for.
  constexpr int32_t kWidth = 90, kHeight = 70;
  EXPECT_EQ(kestrel::PlansReadyFor(kWidth, kHeight), nullptr) << "planning must not hold up";
  kestrel::WaitForBackgroundPlans();
  const std::shared_ptr<const kestrel::FftPlanSet> ready = kestrel::PlansReadyFor(kWidth, kHeight);
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(ready->Width(), kWidth);
  EXPECT_EQ(ready->Height(), kHeight);
  EXPECT_EQ(kestrel::PlansFor(kWidth, kHeight), ready) << "one set per size";
}

}   // namespace
