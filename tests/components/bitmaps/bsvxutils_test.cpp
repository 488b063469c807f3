// Streams of bytes.
#include <gtest/gtest.h>

#include "bitmaps_support.h"
#include "bsvxutils.h"
#include "vxexception.h"

namespace {

// The same contract for every stream kind.
void ExerciseStream(TVXStream& s) {
  // The stream must start empty at position 0.
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(s.Write(data, 5), 5);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.Size(), 5);
  // From position 5, moving back 2 gives 3; reading 4 bytes then gets only 4 and 5.
  EXPECT_EQ(s.Seek(-2, soCurrent), 3);
  uint8_t got[8] = {};
  EXPECT_EQ(s.Read(got, 4), 2);   // short read at the end
  EXPECT_EQ(got[1], 5);
  EXPECT_EQ(s.Read(got, 4), 0);
  // A seek before the start returns -1 and leaves the position at 5.
  EXPECT_EQ(s.Seek(-1, soBeginning), -1);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.Seek(-5, soEnd), 0);
  // A 6-byte ReadBuffer fails because the stream holds only 5 bytes.
  EXPECT_FALSE(s.ReadBuffer(got, 6));
  s.SetPosition(1);
  EXPECT_EQ(s.Remaining(), 4);
}

TEST(Streams, MemoryStream) {
  TVXMemoryStream s;
  ExerciseStream(s);
  // Shrinks the stream to bytes 1 and 2; a negative size is refused.
  EXPECT_TRUE(s.SetSize(2));
  EXPECT_EQ(s.Data().size(), 2u);
  EXPECT_FALSE(s.SetSize(-1));
  // The position can pass the end; writing at 10 makes the size 11.
  s.SetPosition(10);   // writing past the end grows the stream
  const uint8_t b = 9;
  EXPECT_EQ(s.Write(&b, 1), 1);
  EXPECT_EQ(s.Size(), 11);
}

TEST(Streams, BufferStreamNeverGrows) {
  uint8_t block[5] = {};
  TVXBufferStream s(static_cast<void*>(block), 5);
  ExerciseStream(s);
  s.SetPosition(4);
  const uint8_t two[2] = {7, 7};
  // From position 4 only one of the two bytes fits in the fixed 5-byte block.
  EXPECT_EQ(s.Write(two, 2), 1);
  EXPECT_FALSE(s.SetSize(6));
  const uint8_t constant[3] = {1, 2, 3};
  // The const pointer overload makes the stream read-only, so writes return 0.
  TVXBufferStream readOnly(static_cast<const void*>(constant), 3);
  EXPECT_EQ(readOnly.Write(two, 1), 0);
}

TEST(Streams, FileStream) {
  ScopedBitmapSettings settings;
  const std::string name = settings.TempDir() + "stream.bin";
  {
    // The inner scope closes the file before it is read back; SetSize(3) truncates it to 1, 2, 3.
    TVXFileStream s(name, fmCreate);
    ExerciseStream(s);
    EXPECT_TRUE(s.SetSize(3));
    EXPECT_EQ(s.Size(), 3);
  }
  TVXMemoryStream loaded;
  ASSERT_TRUE(loaded.LoadFromFile(name));
  EXPECT_EQ(loaded.Data(), (std::vector<uint8_t>{1, 2, 3}));
  TVXFileStream reader(name, fmOpenRead);
  const uint8_t b = 1;
  EXPECT_EQ(reader.Write(&b, 1), 0);
  // Opening a missing file for reading throws instead of returning an empty stream.
  EXPECT_THROW(TVXFileStream(settings.TempDir() + "none", fmOpenRead), EVXException);
}

TEST(Streams, CopyFrom) {
  TVXMemoryStream source(std::vector<uint8_t>(3000000, 4));
  TVXMemoryStream target;
  // A count of 0 copies the whole source.
  EXPECT_EQ(target.CopyFrom(source, 0), 3000000);
  EXPECT_EQ(target.Size(), 3000000);
}

}   // namespace
