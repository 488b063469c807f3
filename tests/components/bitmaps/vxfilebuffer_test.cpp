// The temporary-file store and its stream.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>

#include "bitmaps_support.h"
#include "files.h"
#include "process_files.h"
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
  // The name is gone as soon as the file is open; the store reaches it
  // through its descriptor alone.
  EXPECT_FALSE(platform::FileExists(name));
  EXPECT_EQ(std::filesystem::file_size(OpenFilePath(name)), 1000u);
  ASSERT_TRUE(store.AllocateFile(10, "IMG"));   // frees the first file
  EXPECT_EQ(OpenFilePath(name), "");
  const std::string second = store.FileName();
  EXPECT_NE(OpenFilePath(second), "");
  store.FreeFile();
  EXPECT_EQ(OpenFilePath(second), "");
  EXPECT_TRUE(settings_.TempFiles().empty());
  EXPECT_FALSE(store.IsAllocated());
}

TEST_F(FileBufferTest, NoTemporaryFileOutlivesAKilledProcess) {
  // The image storage and the thumbnail store's list and cache: a program
  // ended by a signal runs no destructor, and must leave nothing behind.
  GTEST_FLAG_SET(death_test_style, "fast");   // the child shares the folder setting
  for (const char* prefix : {"IMG", "ILIST", "ICACHE"}) {
    SCOPED_TRACE(prefix);
    EXPECT_EXIT(
        {
          TVXFileBuffer store;
          if (store.AllocateFile(1 << 20, prefix)) std::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_TRUE(settings_.NamedFiles().empty());
  }
  VXGlobalSettings()->SetMemoryThreshold(0);
  EXPECT_EXIT(
      {
        TVXBitmap bitmap(400, 300, vx24RGB);
        if (bitmap.Location() == vxFile) std::raise(SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_TRUE(settings_.NamedFiles().empty());
}

TEST_F(FileBufferTest, LostWritesAndReadsAreKept) {
  // Writes at or past 64 KiB fail as on a full disk; the file itself was
  // reserved before, as every store's file is.
  struct Case {
    const char* name;
    bool answers;                                   // with its own result
    std::function<bool(TVXFileBuffer&)> transfer;   // that result
  } cases[] = {
      {"a row given back", false, [](TVXFileBuffer& s) {
         uint8_t* row = s.GetBuffer(70000, 100, vxaWrite);
         std::memset(row, 7, 100);
         s.ReleaseBuffer(row);
         return true;
       }},
      {"rows given back together", false, [](TVXFileBuffer& s) {
         s.GetBuffer(10, 100, vxaWrite);
         s.GetBuffer(65500, 100, vxaWrite);
         s.ReleaseAllBuffers();
         return true;
       }},
      {"raw bytes", true, [](TVXFileBuffer& s) {
         const uint8_t bytes[8] = {};
         return s.WriteRaw(65530, bytes, 8);
       }},
      {"a copy from a stream", true, [](TVXFileBuffer& s) {
         TVXMemoryStream source(std::vector<uint8_t>(70000, 3));
         return s.CopyFromStream(source, 70000);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVXFileBuffer store;
    ASSERT_TRUE(store.AllocateFile(100000, "IMG"));
    ASSERT_TRUE(store.Intact());
    bool answered;
    {
      ScopedFileSizeLimit limit(65536);
      answered = c.transfer(store);
    }
    EXPECT_FALSE(c.answers && answered);
    EXPECT_FALSE(store.Intact());
    // The next file starts whole again.
    ASSERT_TRUE(store.AllocateFile(100000, "IMG"));
    EXPECT_TRUE(store.Intact());
  }
  // A copy into a store that cannot take it marks the target, not the source.
  TVXFileBuffer from, to;
  ASSERT_TRUE(from.AllocateFile(100000, "IMG"));
  ASSERT_TRUE(to.AllocateFile(100000, "IMG"));
  {
    ScopedFileSizeLimit limit(65536);
    EXPECT_FALSE(from.CopyTo(to));
  }
  EXPECT_TRUE(from.Intact());
  EXPECT_FALSE(to.Intact());
}

TEST_F(FileBufferTest, AFileCutShortIsNoLongerIntact) {
  TVXFileBuffer store;
  ASSERT_TRUE(store.AllocateFile(1000, "IMG"));
  std::filesystem::resize_file(OpenFilePath(store.FileName()), 600);
  EXPECT_FALSE(store.Intact());   // before anything was read
  TVXFileBuffer reader;
  ASSERT_TRUE(reader.AllocateFile(1000, "IMG"));
  std::filesystem::resize_file(OpenFilePath(reader.FileName()), 600);
  std::filesystem::resize_file(OpenFilePath(reader.FileName()), 1000);   // holes read as zeros
  EXPECT_TRUE(reader.Intact());
  std::filesystem::resize_file(OpenFilePath(reader.FileName()), 900);
  uint8_t* row = reader.GetBuffer(800, 200, vxaRead);   // a short read
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row[150], 0);
  std::filesystem::resize_file(OpenFilePath(reader.FileName()), 1000);
  EXPECT_FALSE(reader.Intact());   // the short read is remembered
}

TEST_F(FileBufferTest, GrowingReservesTheSpace) {
  // A file that cannot have its size fails when it is made, not at a later
  // write: the image then lives in memory instead.
  TVXFileBuffer store;
  {
    ScopedFileSizeLimit limit(65536);
    EXPECT_FALSE(store.AllocateFile(100000, "IMG"));
  }
  EXPECT_TRUE(settings_.TempFiles().empty());
  ASSERT_TRUE(store.AllocateFile(1000, "IMG"));
  struct stat info {};
  ASSERT_EQ(::stat(OpenFilePath(store.FileName()).c_str(), &info), 0);
  EXPECT_GE(int64_t(info.st_blocks) * 512, 1000);   // not a hole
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
    EXPECT_FALSE(platform::FileExists(name + "2"));   // gone while open
    const uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(stream.Write(bytes, 3), 3);
    EXPECT_NE(OpenFilePath(name + "2"), "");
  }
  EXPECT_EQ(OpenFilePath(name + "2"), "");
  {
    TVXTemporaryFileStream kept(name + "3", false);   // not deleted on close
    EXPECT_TRUE(platform::FileExists(name + "3"));
  }
  EXPECT_TRUE(platform::FileExists(name + "3"));
}

}   // namespace
