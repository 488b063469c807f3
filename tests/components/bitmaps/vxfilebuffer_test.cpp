// The temporary-file store and its stream.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>

#include "bitmaps_support.h"
#include "files.h"
#include "vxexception.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

namespace {

class FileBufferTest : public ::testing::Test {
 protected:
  ScopedBitmapSettings settings_;
};

TEST_F(FileBufferTest, NamesAndDeletion) {
  TVXFileBuffer store;
  ASSERT_TRUE(store.AllocateFile(1000, ""));
  const std::string name = store.FileName();
  EXPECT_TRUE(
      std::regex_match(platform::ExtractFileName(name), std::regex("~vxtemp-[0-9A-F]{8}\\.tmp")));
  EXPECT_EQ(platform::ExtractFilePath(name), settings_.TempDir());
  EXPECT_EQ(std::filesystem::file_size(name), 1000u);
  ASSERT_TRUE(store.AllocateFile(10, "IMG"));   // frees the first file
  EXPECT_FALSE(platform::FileExists(name));
  const std::string second = store.FileName();
  store.FreeFile();
  EXPECT_FALSE(platform::FileExists(second));
  EXPECT_FALSE(store.IsAllocated());
}

TEST_F(FileBufferTest, UnusableFolderFailsQuietly) {
  VXGlobalSettings()->SetTempPath(settings_.TempDir() + "missing/");
  TVXFileBuffer store;
  EXPECT_FALSE(store.AllocateFile(100, "IMG"));
}

TEST_F(FileBufferTest, BuffersWriteBackByAccess) {
  TVXFileBuffer store;
  ASSERT_TRUE(store.AllocateFile(64, "IMG"));
  uint8_t* writable = store.GetBuffer(8, 8, vxaRead | vxaWrite);
  uint8_t* readOnly = store.GetBuffer(16, 8, vxaRead);
  std::memset(writable, 1, 8);
  std::memset(readOnly, 2, 8);
  store.ReleaseBuffer(writable);
  store.ReleaseBuffer(readOnly);
  uint8_t bytes[24] = {};
  ASSERT_TRUE(store.ReadRaw(0, bytes, 24));
  EXPECT_EQ(bytes[7], 0);
  EXPECT_EQ(bytes[8], 1);
  EXPECT_EQ(bytes[16], 0);
  EXPECT_EQ(store.GetBuffer(60, 8, vxaRead), nullptr);   // past the end
  EXPECT_EQ(store.GetBuffer(-1, 8, vxaRead), nullptr);
  uint8_t* pending = store.GetBuffer(0, 4, vxaWrite);
  std::memset(pending, 9, 4);
  store.ReleaseAllBuffers();
  ASSERT_TRUE(store.ReadRaw(0, bytes, 4));
  EXPECT_EQ(bytes[3], 9);
}

TEST_F(FileBufferTest, CopyBetweenStoresInChunks) {
  const int64_t size = 3 * 1048576 + 17;
  TVXFileBuffer a, b;
  ASSERT_TRUE(a.AllocateFile(size, "IMG"));
  ASSERT_TRUE(b.AllocateFile(size, "IMG"));
  const uint8_t tail[3] = {7, 8, 9};
  ASSERT_TRUE(a.WriteRaw(size - 3, tail, 3));
  ASSERT_TRUE(a.WriteRaw(1048575, tail, 3));   // across a chunk border
  ASSERT_TRUE(a.CopyTo(b));
  uint8_t got[3];
  ASSERT_TRUE(b.ReadRaw(size - 3, got, 3));
  EXPECT_EQ(got[2], 9);
  ASSERT_TRUE(b.ReadRaw(1048575, got, 3));
  EXPECT_EQ(got[1], 8);
  TVXFileBuffer small;
  ASSERT_TRUE(small.AllocateFile(10, "IMG"));
  EXPECT_FALSE(a.CopyTo(small));
  EXPECT_FALSE(a.WriteRaw(size - 2, tail, 3));
}

TEST_F(FileBufferTest, InMemoryStoreAndCopyFromStream) {
  TVXFileBuffer store;
  ASSERT_TRUE(store.AllocateFile(6, "IMG", true));
  EXPECT_TRUE(store.FileName().empty());
  EXPECT_TRUE(settings_.TempFiles().empty());
  TVXMemoryStream source(std::vector<uint8_t>{1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(store.CopyFromStream(source, 6));
  uint8_t* row = store.GetBuffer(2, 2, vxaRead);
  EXPECT_EQ(row[1], 4);
}

TEST_F(FileBufferTest, TemporaryStreamRefusesAnExistingName) {
  const std::string name = settings_.TempDir() + "taken.tmp";
  { TVXFileStream create(name, fmCreate); }
  try {
    TVXTemporaryFileStream stream(name, true);
    FAIL() << "no exception";
  } catch (const EVXException& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to create " + name);
  }
  EXPECT_TRUE(platform::FileExists(name));
  {
    TVXTemporaryFileStream stream(name + "2", true);
    EXPECT_TRUE(platform::FileExists(name + "2"));
  }
  EXPECT_FALSE(platform::FileExists(name + "2"));
}

}   // namespace
