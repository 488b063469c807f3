// Tile plans: a size asked for again and again changes once from estimated to
// measured plans, made on the planning thread, and keeps them; both kinds
// transform alike. Whole-scene plan sets asked for without waiting come from
// the planning thread too.
#include "fft_plans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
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

TEST(TilePlans, ASizeInRepeatedUseIsMeasuredOnceAndKept) {
  // A size no other test of this program asks for.
  constexpr int32_t kSize = 72;
  std::mt19937 rng(3);
  const std::shared_ptr<const kestrel::TilePlans> first = kestrel::TilePlansFor(kSize);
  EXPECT_FALSE(first->Measured()) << "the first use must not wait for measuring";
  EXPECT_LT(RoundTripError(*first, rng), 1e-5);
  std::shared_ptr<const kestrel::TilePlans> later;
  for (int use = 2; use <= 10 && !(later && later->Measured()); ++use) {
    later = kestrel::TilePlansFor(kSize);
    // Measuring goes on beside the matches, which meanwhile keep the estimate.
    EXPECT_TRUE(later == first || later->Measured());
    kestrel::WaitForBackgroundPlans();
  }
  ASSERT_TRUE(later->Measured()) << "a size in repeated use is measured";
  EXPECT_EQ(later->Size(), kSize);
  EXPECT_LT(RoundTripError(*later, rng), 1e-5);
  // Kept from then on, and the plans handed out before stay usable.
  EXPECT_EQ(kestrel::TilePlansFor(kSize), later);
  EXPECT_LT(RoundTripError(*first, rng), 1e-5);
}

TEST(TilePlans, PlansMadeAheadAreHandedOutWithoutCountingAsUses) {
  constexpr int32_t kSize = 84;
  kestrel::PlanTilesAhead({kSize});
  kestrel::WaitForBackgroundPlans();
  const std::shared_ptr<const kestrel::TilePlans> first = kestrel::TilePlansFor(kSize);
  EXPECT_FALSE(first->Measured());
  EXPECT_EQ(first->Size(), kSize);
  // Made ahead, then asked for twice: not yet in repeated use.
  EXPECT_EQ(kestrel::TilePlansFor(kSize), first);
  kestrel::WaitForBackgroundPlans();
  EXPECT_EQ(kestrel::TilePlansFor(kSize), first);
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
