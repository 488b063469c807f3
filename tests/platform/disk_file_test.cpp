// Files at byte offsets and large memory blocks.
#include <gtest/gtest.h>

#include <filesystem>

#include "disk_file.h"
#include "files.h"
#include "memory_blocks.h"

namespace {

using platform::DiskFile;
using platform::FileMode;

std::string TestFolder() {
  const auto dir = std::filesystem::temp_directory_path() / "vx-disk-file-test";
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

TEST(DiskFile, ReadWriteAtOffsetsAndResize) {
  const std::string name = TestFolder() + "offsets.bin";
  std::string error;
  auto file = DiskFile::Open(name, FileMode::Create, &error);
  ASSERT_NE(file, nullptr) << error;
  ASSERT_TRUE(file->Resize(100));
  EXPECT_EQ(file->Size(), 100);
  const char text[] = "abc";
  EXPECT_EQ(file->WriteAt(50, text, 3), 3);
  char got[4] = {};
  EXPECT_EQ(file->ReadAt(50, got, 3), 3);
  EXPECT_STREQ(got, "abc");
  EXPECT_EQ(file->ReadAt(99, got, 3), 1);   // short at the end
  file.reset();
  EXPECT_TRUE(platform::DeleteFile(name));
}

TEST(DiskFile, ExclusiveCreationAndDeleteOnClose) {
  const std::string name = TestFolder() + "exclusive.tmp";
  {
    auto file = DiskFile::Open(name, FileMode::CreateExclusive);
    ASSERT_NE(file, nullptr);
    file->SetDeleteOnClose(true);
    std::string error;
    EXPECT_EQ(DiskFile::Open(name, FileMode::CreateExclusive, &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(platform::FileExists(name));
  }
  EXPECT_FALSE(platform::FileExists(name));
  EXPECT_EQ(DiskFile::Open(name, FileMode::OpenRead), nullptr);
  EXPECT_EQ(DiskFile::Open(TestFolder(), FileMode::OpenRead), nullptr);   // a folder
}

TEST(MemoryBlocks, LimitAndImpossibleRequests) {
  void* zeroed = platform::AllocateBlock(4096, true);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(zeroed)[4095], 0);
  platform::FreeBlock(zeroed);
  platform::SetBlockLimit(1000);
  EXPECT_EQ(platform::AllocateBlock(1001, false), nullptr);
  void* fits = platform::AllocateBlock(1000, false);
  EXPECT_NE(fits, nullptr);
  platform::FreeBlock(fits);
  platform::SetBlockLimit(0);
  EXPECT_EQ(platform::AllocateBlock(0, false), nullptr);
  EXPECT_EQ(platform::AllocateBlock(uint64_t(1) << 62, false), nullptr);
}

}   // namespace
