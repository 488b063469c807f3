// The wisdom tool's command: run as the plug-in runs it, but waited for here.
// The kept file gains each size measured into it, whatever its path holds,
// and no file of the tool's own is left behind.
#include "wisdom_tool.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "fft_plans.h"

namespace {

TEST(WisdomTool, EachSizeIsAddedToTheKeptFileAtAnyPath) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("kestrel wisdom 'tool' $HOME \"test\" " + std::to_string(std::random_device()()));
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "fftw-wisdom").string();
  // Sizes no other test of this program asks for.
  constexpr int32_t kFirst = 36, kSecond = 40;
  for (int32_t size : {kFirst, kSecond}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(std::system(kestrel::MeasuringCommand(file, size, 7).c_str()), 0);
    ASSERT_TRUE(std::filesystem::exists(file));
  }
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    ++entries;
    EXPECT_EQ(entry.path().filename(), "fftw-wisdom") << "a file of the tool's own was left";
  }
  EXPECT_EQ(entries, 1);

  // Both sizes come measured from the file, the first kept through the second's run.
  fftwf_forget_wisdom();
  kestrel::KeepMeasuredPlansIn(file);
  EXPECT_TRUE(kestrel::TilePlans(kFirst).Measured());
  EXPECT_TRUE(kestrel::TilePlans(kSecond).Measured());
  fftwf_forget_wisdom();
  kestrel::KeepMeasuredPlansIn("");
  std::filesystem::remove_all(folder);
}

}   // namespace
