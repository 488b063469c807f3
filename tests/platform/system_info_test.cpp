// The machine's description: physical memory and the AVX2 switch.
#include "system_info.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(SystemInfo, PhysicalMemoryIsKnownHere) { EXPECT_GT(platform::PhysicalMemoryBytes(), 0u); }

// The answer is read once per process, so each setting runs in a child.
TEST(SystemInfo, EnvironmentSwitchTurnsAvx2Off) {
  const struct {
    const char* value;
    bool allowed;   // whether AVX2 may be used when the processor has it
  } cases[] = {{"1", false}, {"yes", false}, {"0", true}, {"", true}};
  const bool processorHasIt = __builtin_cpu_supports("avx2") != 0;
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          setenv("VANTOR_NO_AVX2", c.value, 1);
          std::exit(platform::CpuHasAvx2() == (c.allowed && processorHasIt) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "VANTOR_NO_AVX2=" << c.value;
  }
}

}   // namespace
