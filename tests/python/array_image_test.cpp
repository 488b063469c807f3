// Arrays laid out as numpy lays them out (any stride, any sign) as the
// plug-in's images: read in place where the plug-in can, packed otherwise,
// and matched to the same result either way.
#include "array_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "array_match.h"
#include "kestrel.h"

namespace {

// Noise, so that a crop of the picture occurs in it once.
uint8_t Sample(int x, int y, int c) {
  // Each coordinate is scaled by its own multiplier before the three are combined, so neighbouring
  // samples get unrelated values; c + 1 keeps channel 0 from dropping out of the mix.
  uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c + 1) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  // The top byte is returned because the multiply has fed it from every lower bit of h.
  return uint8_t(h >> 24);
}

// An 8-bit picture stored with the given distances, in a buffer exactly as
// large as they need, so that a read past it shows under AddressSanitizer.
struct TStridedPicture {
  std::vector<unsigned char> storage;
  TArrayLayout layout;

  // Strides are in bytes and may be negative, so pixel (0, 0) need not be the lowest address in
  // memory.
  TStridedPicture(int width, int height, int channels, ptrdiff_t rowStride, ptrdiff_t pixelStride,
                  ptrdiff_t channelStride) {
    auto offset = [&](int x, int y, int c) { return y * rowStride + x * pixelStride + c * channelStride; };
    // Both bounds start at 0 because offset(0, 0, 0) is 0. The offset is linear in each index, so
    // its extremes lie at the corners. For "gray bottom-up", low = 47 * -64 = -3008 and high = 63,
    // which gives 3072 bytes.
    ptrdiff_t low = 0, high = 0;
    for (int y : {0, height - 1})
      for (int x : {0, width - 1})
        for (int c : {0, channels - 1}) {
          low = std::min(low, offset(x, y, c));
          high = std::max(high, offset(x, y, c));
        }
    // Bytes no pixel writes keep 0xEE, such as the padding of "gray rows padded" or the skipped
    // pixels of "gray every second pixel".
    storage.assign(size_t(high - low + 1), 0xEE);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < channels; ++c) storage[size_t(offset(x, y, c) - low)] = Sample(x, y, c);
    // data points at pixel (0, 0), which sits -low bytes into storage; pixels at negative offsets
    // lie before it.
    layout.data = storage.data() - low;
    layout.width = width;
    layout.height = height;
    layout.channels = channels;
    layout.rowStride = rowStride;
    layout.pixelStride = pixelStride;
    layout.channelStride = channelStride;
  }
};

TArrayLayout Crop(TArrayLayout layout, int x, int y, int width, int height) {
  // Only the start moves and the strides stay, so the crop reads the picture's own memory in the
  // same layout; the channel offset is untouched.
  layout.data += y * layout.rowStride + x * layout.pixelStride;
  layout.width = width;
  layout.height = height;
  return layout;
}

class ArrayImageTest : public ::testing::Test {
 protected:
  // The library is loaded once for the whole suite; each test then holds its own reference to the
  // root.
  static void SetUpTestSuite() { ASSERT_TRUE(LoadKestrel(KESTREL_DLL_PATH, false)); }
  TKestrelRef<TKestrelLibrary> root_{KestrelRoot()};
};

struct TLayoutCase {
  const char* name;
  int channels;
  // With 8-bit samples these are byte distances. For example, "colour planes" puts each channel in
  // its own 64 x 48 plane.
  ptrdiff_t rowStride, pixelStride, channelStride;   // for a 64 x 48 picture
  // The expected ReadableInPlace answer. In this table it is true exactly where pixels are packed
  // within a row (pixel stride equals channels, channel stride 1), whatever the row stride's
  // padding or sign.
  bool inPlace;
};

const TLayoutCase kLayouts[] = {
    {"packed gray", 1, 64, 1, 1, true},
    {"gray rows padded", 1, 70, 1, 1, true},
    {"gray bottom-up", 1, -64, 1, 1, true},
    {"gray every second pixel", 1, 128, 2, 1, false},
    {"gray columns flipped", 1, 64, -1, 1, false},
    {"gray transposed", 1, 1, 48, 1, false},
    {"packed colour", 3, 192, 3, 1, true},
    {"colour bottom-up, padded", 3, -200, 3, 1, true},
    {"colour channels reversed", 3, 192, 3, -1, false},
    {"three of four channels", 3, 256, 4, 1, false},
    {"colour planes", 3, 64, 1, 64 * 48, false},
};

void PrintTo(const TLayoutCase& c, std::ostream* os) { *os << c.name; }

class ArrayLayoutTest : public ArrayImageTest, public ::testing::WithParamInterface<TLayoutCase> {};

TEST_P(ArrayLayoutTest, CropIsFoundAtItsPlaceAsFromAPackedCopy) {
  const TLayoutCase& c = GetParam();
  const TStridedPicture picture(64, 48, c.channels, c.rowStride, c.pixelStride, c.channelStride);
  EXPECT_EQ(ReadableInPlace(picture.layout), c.inPlace);

  const TArrayLayout templ = Crop(picture.layout, 20, 11, 17, 13);
  // A minimum of 50 should leave only the crop's own place, where the score is 100.
  const std::vector<TMatchRecord> matches =
      MatchArrays(*root_.Get(), picture.layout, templ, nullptr, 50.0);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].x, 20);
  EXPECT_EQ(matches[0].y, 11);
  EXPECT_EQ(matches[0].width, 17);
  EXPECT_EQ(matches[0].height, 13);
  EXPECT_NEAR(matches[0].score, 100.0, 1e-6);

  const int pixel = c.channels;
  // Sample depends only on the coordinates, so this packed picture holds the same values as the
  // strided one.
  const TStridedPicture packed(64, 48, c.channels, 64 * pixel, pixel, 1);
  const std::vector<TMatchRecord> packedMatches = MatchArrays(
      *root_.Get(), packed.layout, Crop(packed.layout, 20, 11, 17, 13), nullptr, -100.0);
  // A minimum of -100 brings the low-scoring matches into the comparison too; scores must agree
  // exactly, not just closely.
  const std::vector<TMatchRecord> allMatches =
      MatchArrays(*root_.Get(), picture.layout, templ, nullptr, -100.0);
  ASSERT_EQ(allMatches.size(), packedMatches.size());
  for (size_t i = 0; i < allMatches.size(); ++i) {
    EXPECT_EQ(allMatches[i].x, packedMatches[i].x);
    EXPECT_EQ(allMatches[i].y, packedMatches[i].y);
    EXPECT_EQ(allMatches[i].score, packedMatches[i].score);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ArrayLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           // Test parameter names allow only letters, digits and underscores. The
                           // cast avoids passing a negative char to isalnum.
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST_F(ArrayImageTest, ReadInPlaceNeedsAlignedSamplesAndRowsThatDoNotOverlap) {
  // The extra float keeps the layout shifted by one byte below within the buffer.
  std::vector<float> samples(10 * 8 + 1);
  TArrayLayout floats;
  floats.data = reinterpret_cast<const unsigned char*>(samples.data());
  floats.width = 10;
  floats.height = 8;
  floats.itemSize = 4;
  floats.depth = kstDepth32F;
  // 40 = 10 samples of 4 bytes, so these rows are packed.
  floats.rowStride = 40;
  floats.pixelStride = 4;
  EXPECT_TRUE(ReadableInPlace(floats));

  TArrayLayout unaligned = floats;
  unaligned.data += 1;
  EXPECT_FALSE(ReadableInPlace(unaligned));
  TArrayLayout oddRows = floats;
  oddRows.rowStride = 42;   // rows apart by a number of bytes that splits a sample
  EXPECT_FALSE(ReadableInPlace(oddRows));
  TArrayLayout repeatedRow = floats;
  repeatedRow.rowStride = 0;   // numpy's broadcast: every row the same memory
  EXPECT_FALSE(ReadableInPlace(repeatedRow));
  TArrayLayout oneRow = repeatedRow;
  oneRow.height = 1;   // a single row's stride is never stepped over
  EXPECT_TRUE(ReadableInPlace(oneRow));
}

TEST_F(ArrayImageTest, RefusalCarriesThePlugInsStatusAndReason) {
  const TStridedPicture picture(16, 12, 1, 16, 1, 1);
  const TStridedPicture mask(5, 5, 1, 5, 1, 1);
  try {
    // The template crop is 6 x 5, one column wider than the 5 x 5 mask, so the call must throw;
    // FAIL is reached only if it returns.
    MatchArrays(*root_.Get(), picture.layout, Crop(picture.layout, 0, 0, 6, 5), &mask.layout, 90);
    FAIL() << "a mask of the wrong size was taken";
  } catch (const TKestrelCallError& e) {
    EXPECT_EQ(e.Status(), kstInvalidArgument);
    EXPECT_STREQ(e.what(), "the mask is 5 x 5 pixels; it must have the template's size, 6 x 5");
  }
}

}   // namespace
