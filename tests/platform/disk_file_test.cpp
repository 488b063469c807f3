// Files at byte offsets and large memory blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <vector>

#include "disk_file.h"
#include "files.h"
#include "memory_blocks.h"
#include "process_files.h"

namespace {

using platform::DiskFile;
using platform::FileMode;

// Creates one fixed folder under the temporary directory, if it is not there yet, and returns it
// with a trailing slash, so callers can append a bare file name.
std::string TestFolder() {
  const auto dir = std::filesystem::temp_directory_path() / "vx-disk-file-test";
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

// Resize(100) sets the length before any write. Reads and writes then go to absolute offsets, with
// no current position. A read that crosses the end stops short: at offset 99 only byte 99 exists,
// so a 3-byte request returns 1.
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
  // Closes the file before its name is deleted.
  file.reset();
  EXPECT_TRUE(platform::DeleteFile(name));
}

// CreateExclusive refuses a name that already exists and explains why in the error text.
// RemoveName drops the name while the open handle keeps working. A second RemoveName returns
// false.
TEST(DiskFile, ExclusiveCreationAndRemovedName) {
  const std::string name = TestFolder() + "exclusive.tmp";
  {
    auto file = DiskFile::Open(name, FileMode::CreateExclusive);
    ASSERT_NE(file, nullptr);
    std::string error;
    EXPECT_EQ(DiskFile::Open(name, FileMode::CreateExclusive, &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(file->RemoveName());
    EXPECT_FALSE(platform::FileExists(name));
    // The open file still reads and writes.
    EXPECT_EQ(file->WriteAt(3, "xyz", 3), 3);
    char got[3] = {};
    EXPECT_EQ(file->ReadAt(3, got, 3), 3);
    EXPECT_EQ(std::string(got, 3), "xyz");
    EXPECT_FALSE(file->RemoveName());   // nothing left to remove
  }
  // The file was closed when the block ended, and its name had already been removed, so nothing is
  // left to open. Opening a folder for reading is refused as well.
  EXPECT_EQ(DiskFile::Open(name, FileMode::OpenRead), nullptr);
  EXPECT_EQ(DiskFile::Open(TestFolder(), FileMode::OpenRead), nullptr);   // a folder
}

// Growing the file must reserve space on disk, which the on-disk size read through OpenFilePath
// shows. A refused growth must leave the size unchanged.
TEST(DiskFile, GrowingReservesSpaceOrFailsAndKeepsTheSize) {
  const std::string name = TestFolder() + "reserve.bin";
  auto file = DiskFile::Open(name, FileMode::Create);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->RemoveName());
  ASSERT_TRUE(file->Resize(5000));
  EXPECT_EQ(file->Size(), 5000);
  EXPECT_GE(int64_t(std::filesystem::file_size(OpenFilePath(name))), 5000);
  {
    // Space the file cannot have: refused at once, as on a full disk.
    ScopedFileSizeLimit limit(65536);
    // 100000 bytes is more than the 65536-byte limit in force in this scope, so the call fails and
    // the size stays at 5000.
    EXPECT_FALSE(file->Resize(100000));
    EXPECT_EQ(file->Size(), 5000);
    EXPECT_TRUE(file->Resize(60000));
  }
  // The size set inside the scope stays after the limit is lifted.
  EXPECT_EQ(file->Size(), 60000);
  EXPECT_TRUE(file->Resize(10));   // shrinking
  EXPECT_EQ(file->Size(), 10);
}

// Spans of the given sizes over one buffer, laid out in order.
std::vector<platform::ByteSpan> SpansOver(std::vector<uint8_t>& buffer,
                                          const std::vector<size_t>& sizes) {
  // Fills the buffer with 0xEE, so any byte a read never writes stays visible. For sizes {5, 7, 1}
  // the buffer is 13 bytes, with spans starting at 0, 5 and 12. A zero size gives an empty span at
  // the same address as the next one.
  buffer.assign(std::accumulate(sizes.begin(), sizes.end(), size_t(0)), 0xEE);
  std::vector<platform::ByteSpan> spans;
  size_t at = 0;
  for (size_t size : sizes) {
    spans.push_back(platform::ByteSpan{buffer.data() + at, size});
    at += size;
  }
  return spans;
}

// Byte expected at each file offset. The offset / 251 term keeps the pattern from repeating every
// 256 bytes, so a read landing 256 bytes off is caught: offset 0 gives 0, offset 256 gives 1.
uint8_t FileByte(uint64_t offset) { return uint8_t(offset * 7 + offset / 251); }

TEST(DiskFile, GatheredReadsGoOnAfterShortAndInterruptedReads) {
  // A source of `length` bytes whose single reads may stop short (at most
  // `most` bytes), be interrupted every other call, or fail outright.
  struct Case {
    const char* name;
    std::vector<size_t> sizes;
    // length is the absolute offset where the source ends, not a count from offset. The callback
    // stops once at + done reaches it.
    uint64_t offset, length;
    int64_t most;       // 0: no limit
    bool interrupted;   // every other call fails with EINTR
    bool broken;        // the third call fails with EIO
  };
  // 3000 spans of 3 bytes, with one empty span in the middle: more spans than one call may take,
  // so ReadSpansWith has to split them across calls.
  std::vector<size_t> many(3000, 3);
  many[1500] = 0;
  // In "the source ends inside a span" the spans total 22 bytes, but only 100 - 90 = 10 bytes
  // exist, so the result is 10 and bytes 10 to 21 stay 0xEE. At offset 100 nothing exists, so the
  // result is 0.
  const Case cases[] = {
      {"whole in one read", {5, 7, 1}, 0, 100, 0, false, false},
      {"reads stop inside spans", {5, 7, 1, 9}, 3, 100, 4, false, false},
      {"one byte at a time", {2, 0, 3}, 10, 100, 1, false, false},
      {"interrupted", {5, 7, 1, 9}, 0, 100, 6, true, false},
      {"more spans than one call takes", many, 1, 100000, 0, false, false},
      {"the source ends inside a span", {5, 7, 1, 9}, 90, 100, 0, false, false},
      {"the source ends at once", {4}, 100, 100, 0, false, false},
      {"a read fails", {5, 7, 1, 9}, 0, 100, 4, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buffer;
    const auto spans = SpansOver(buffer, c.sizes);
    int calls = 0;
    size_t largestCall = 0;
    // The callback stands in for one gather read at file offset `at`. It fills the n spans in
    // order with FileByte values and returns how many bytes it wrote, or -1 with errno set.
    const int64_t got = platform::ReadSpansWith(
        [&](uint64_t at, const platform::ByteSpan* part, size_t n) -> int64_t {
          ++calls;
          largestCall = std::max(largestCall, n);
          // The odd-numbered calls fail with EINTR, so the very first call fails. The wrapper has
          // to retry rather than give up or count the call as the end of the data.
          if (c.interrupted && calls % 2 == 1) {
            errno = EINTR;
            return -1;
          }
          // In "a read fails" most is 4, so the first two calls return 4 bytes each. The third
          // call's EIO must still make the whole read return -1, even though 8 bytes already
          // arrived.
          if (c.broken && calls == 3) {
            errno = EIO;
            return -1;
          }
          int64_t done = 0;
          for (size_t i = 0; i < n; ++i)
            for (size_t k = 0; k < part[i].Size; ++k) {
              // Stops at the end of the source or after `most` bytes. The caller then has to go on
              // from a point in the middle of a span.
              if (at + uint64_t(done) >= c.length || (c.most > 0 && done == c.most)) return done;
              static_cast<uint8_t*>(part[i].Data)[k] = FileByte(at + uint64_t(done));
              ++done;
            }
          return done;
        },
        c.offset, spans.data(), spans.size());
    // No single call may be handed more than kMaxSpansPerRead spans.
    EXPECT_LE(largestCall, platform::kMaxSpansPerRead);
    if (c.broken) {
      EXPECT_EQ(got, -1);
      continue;
    }
    const uint64_t expected = std::min<uint64_t>(buffer.size(), c.length - c.offset);
    ASSERT_EQ(got, int64_t(expected));
    // Bytes past the expected count must keep the 0xEE fill, which shows nothing was written
    // beyond what the source supplied.
    for (size_t i = 0; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], i < expected ? FileByte(c.offset + i) : 0xEE) << "byte " << i;
  }
}

// The same span reads against a real 10000-byte file. "past the end" starts at 6000 with 6000
// bytes of spans, but only 4000 bytes exist, so 4000 come back and the last 2000 stay 0xEE.
TEST(DiskFile, ReadSpansAtFillsEachSpanFromTheFile) {
  const std::string name = TestFolder() + "spans.bin";
  auto file = DiskFile::Open(name, FileMode::Create);
  ASSERT_NE(file, nullptr);
  std::vector<uint8_t> bytes(10000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = FileByte(i);
  ASSERT_EQ(file->WriteAt(0, bytes.data(), bytes.size()), int64_t(bytes.size()));
  struct Case {
    const char* name;
    std::vector<size_t> sizes;
    uint64_t offset;
  } cases[] = {{"rows", {3000, 3000, 3000}, 500},
               {"more spans than one call takes", std::vector<size_t>(2500, 3), 7},
               {"past the end", {3000, 3000}, 6000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buffer;
    const auto spans = SpansOver(buffer, c.sizes);
    const uint64_t expected = std::min<uint64_t>(buffer.size(), bytes.size() - c.offset);
    ASSERT_EQ(file->ReadSpansAt(c.offset, spans.data(), spans.size()), int64_t(expected));
    for (size_t i = 0; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], i < expected ? bytes[c.offset + i] : 0xEE) << "byte " << i;
  }
  file.reset();
  EXPECT_TRUE(platform::DeleteFile(name));
}

// A zeroed block reads 0 even in its last byte. With the limit at 1000, exactly 1000 bytes fit and
// 1001 are refused. After the limit is set to 0, a zero-byte request and a 2^62-byte request both
// give null.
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
