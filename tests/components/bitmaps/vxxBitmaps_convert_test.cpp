// Pixel format conversion of TVXBitmap: one pixel in, one pixel out for the
// pairs of the conversion table, palettes, windowing, dithering, quantizing,
// and the alpha channel travelling along.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "bitmaps_support.h"
#include "convert_rows.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

namespace {

// Direct CMYK formulas for every test here: the machine may or may not have
// a press profile installed.
class ConvertTest : public ::testing::Test {
 protected:
  // Saves the colour-managed CMYK setting before turning it off, so TearDown can restore whatever
  // the process had. The initial true of managed_ is overwritten here before any test reads it.
  void SetUp() override {
    managed_ = VXGlobalSettings()->ColorManagedCMYK();
    VXGlobalSettings()->SetColorManagedCMYK(false);
  }
  void TearDown() override { VXGlobalSettings()->SetColorManagedCMYK(managed_); }
  ScopedBitmapSettings settings_;
  bool managed_ = true;
};

// Copies the words in host byte order, two bytes each, so a vx16g pixel or a three-word vxRGB48
// pixel can be written and compared as raw bytes.
std::vector<uint8_t> Words(std::initializer_list<uint16_t> words) {
  std::vector<uint8_t> bytes(words.size() * 2);
  std::memcpy(bytes.data(), std::data(words), bytes.size());
  return bytes;
}

// The four raw bytes of one float in host order, for a vx32f pixel.
std::vector<uint8_t> Float(float f) {
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &f, 4);
  return bytes;
}

// A palette whose entry 5 is red 200, green 20, blue 10.
void SetTestPalette(TVXBitmap& b) {
  // All 256 entries exist, so any index is valid, and every entry except 5 stays zero. TRGB lists
  // blue first, so {10, 20, 200} is blue 10 and red 200.
  std::vector<TRGB> palette(256);
  palette[5] = TRGB{10, 20, 200};
  b.SetPalette(palette);
}

// One conversion: the raw bytes of a single pixel in the from format, and the bytes expected at
// the start of row 0 after SetPixelFormat(to).
struct Case {
  TVXPixelFormat from;
  std::vector<uint8_t> in;
  TVXPixelFormat to;
  std::vector<uint8_t> out;
};

// Worked numbers from the table: an 8-bit value v becomes the 16-bit 257·v, so red 30 of {10, 20,
// 30} gives 7710 and gray 100 gives 25700. Going from 16 bits to 8 keeps the high byte, so 0xABCD
// gives 0xAB. Float 0.5 times 255 is 127.5, which truncates to 127, and 0.5 times 65535 truncates
// to 32767.
TEST_F(ConvertTest, OnePixelThroughEveryFormulaOfTheTable) {
  const uint8_t R = 0x12, G = 0x56, B = 0x9A;   // high bytes of the vxRGB48 words below
  // CMYK bytes hold 255 minus ink. Here the stored C, M and Y are the red, green and blue channels
  // each scaled by the largest of the three, and K is that largest channel. So blue 50, green 100,
  // red 200 gives K 200, C 200·255/200 = 255, M 100·255/200 = 127 and Y 50·255/200 = 63. Going
  // back, {128, 64, 32, 200} gives red 128·200/255 = 100, green 50 and blue 25. Palette entry 5 as
  // RGB48 is 200·257 = 51400, then 5140 and 2570.
  const std::vector<Case> cases = {
      // vx24RGB source (blue, green, red)
      {vx24RGB, {255, 255, 255}, vx8g, {255}},
      {vx24RGB, {0, 0, 255}, vx8g, {53}},
      {vx24RGB, {255, 0, 0}, vx8g, {20}},
      {vx24RGB, {0, 0, 255}, vx16g, Words({13893})},
      {vx24RGB, {255, 255, 255}, vx16g, Words({65535})},
      {vx24RGB, {0, 0, 0}, vxCMYK, {255, 255, 255, 0}},
      {vx24RGB, {0, 0, 255}, vxCMYK, {255, 0, 0, 255}},
      {vx24RGB, {50, 100, 200}, vxCMYK, {255, 127, 63, 200}},
      {vx24RGB, {10, 20, 30}, vxRGB48, Words({7710, 5140, 2570})},
      {vx24RGB, {0, 0, 255}, vxCIELab, {135, 80, 67}},
      {vx24RGB, {255, 0, 0}, vxCIELab, {82, 79, uint8_t(int8_t(-107))}},
      {vx24RGB, {0, 0, 0}, vxCIELab, {0, 0, 0}},
      {vx24RGB, {1, 2, 3}, vx32RGB, {1, 2, 3, 255}},
      // vxCMYK source (255 minus ink)
      {vxCMYK, {255, 0, 0, 255}, vx24RGB, {0, 0, 255}},
      {vxCMYK, {128, 64, 32, 200}, vx24RGB, {25, 50, 100}},
      {vxCMYK, {255, 255, 255, 0}, vx24RGB, {0, 0, 0}},
      {vxCMYK, {128, 64, 32, 200}, vx32RGB, {25, 50, 100, 255}},
      {vxCMYK, {255, 255, 255, 255}, vx8g, {255}},
      // vxCIELab source
      {vxCIELab, {135, 80, 67}, vx24RGB, {0, 0, 254}},
      {vxCIELab, {128, uint8_t(int8_t(-20)), 40}, vx24RGB, {47, 127, 107}},
      {vxCIELab, {135, 80, 67}, vx32RGB, {0, 0, 254, 255}},
      // vxRGB48 source (words red, green, blue)
      {vxRGB48, Words({0x1234, 0x5678, 0x9ABC}), vx24RGB, {B, G, R}},
      {vxRGB48, Words({0x1234, 0x5678, 0x9ABC}), vx32RGB, {B, G, R, 255}},
      {vxRGB48, Words({0x1234, 0x5678, 0x9ABC}), vx8g, {77}},
      {vxRGB48, Words({0x1234, 0x5678, 0x9ABC}), vx16g, Words({19707})},
      // vx32RGB source
      {vx32RGB, {1, 2, 3, 4}, vx24RGB, {1, 2, 3}},
      {vx32RGB, {1, 2, 3, 4}, vx8g, {2}},
      // vx8g source
      {vx8g, {100}, vx16g, Words({25700})},
      {vx8g, {100}, vx24RGB, {100, 100, 100}},
      {vx8g, {100}, vxRGB48, Words({25700, 25700, 25700})},
      {vx8g, {100}, vx32RGB, {100, 100, 100, 255}},
      {vx8g, {100}, vx8p, {100}},
      {vx8g, {255}, vxCMYK, {255, 255, 255, 255}},
      // vx16g source
      {vx16g, Words({0xABCD}), vx8g, {0xAB}},
      {vx16g, Words({0xABCD}), vx24RGB, {0xAB, 0xAB, 0xAB}},
      {vx16g, Words({0xABCD}), vxRGB48, Words({0xABCD, 0xABCD, 0xABCD})},
      {vx16g, Words({0xABCD}), vx32RGB, {0xAB, 0xAB, 0xAB, 255}},
      {vx16g, Words({0xABCD}), vx8p, {0xAB}},
      // vx32f source: truncation, and out-of-range values held to the ends
      {vx32f, Float(0.5f), vx8g, {127}},
      {vx32f, Float(0.5f), vx16g, Words({32767})},
      {vx32f, Float(0.5f), vx24RGB, {127, 127, 127}},
      {vx32f, Float(0.5f), vxRGB48, Words({32767, 32767, 32767})},
      {vx32f, Float(0.5f), vx32RGB, {127, 127, 127, 255}},
      {vx32f, Float(0.5f), vx8p, {127}},
      {vx32f, Float(1.5f), vx8g, {255}},
      {vx32f, Float(-0.5f), vx8g, {0}},
      // vx1g source: the leftmost pixel is the top bit
      {vx1g, {0x80}, vx8g, {255}},
      {vx1g, {0x00}, vx8g, {0}},
      {vx1g, {0x80}, vx16g, Words({65535})},
      {vx1g, {0x80}, vx24RGB, {255, 255, 255}},
      {vx1g, {0x80}, vxRGB48, Words({65535, 65535, 65535})},
      {vx1g, {0x80}, vx32RGB, {255, 255, 255, 255}},
      {vx1g, {0x80}, vx8p, {1}},
      {vx1g, {0x80}, vxCMYK, {255, 255, 255, 255}},
      {vx1g, {0x00}, vxCIELab, {0, 0, 0}},
      {vx1g, {0x80}, vx32f, Float(1.0f)},
      // vx8p source: palette entry 5
      {vx8p, {5}, vx24RGB, {10, 20, 200}},
      {vx8p, {5}, vx8g, {57}},
      {vx8p, {5}, vx16g, Words({14754})},
      {vx8p, {5}, vxRGB48, Words({51400, 5140, 2570})},
      {vx8p, {5}, vx32RGB, {10, 20, 200, 255}},
      {vx8p, {5}, vxCMYK, {255, 25, 12, 200}},
  };
  // Each case gets a fresh 1×1 bitmap, so no palette or format carries over from the case before.
  for (const Case& c : cases) {
    TVXBitmap b;
    b.SetLocation(vxMemory);
    ASSERT_TRUE(b.Allocate(1, 1, c.from));
    // Only palette sources need entry 5. The palette is set after Allocate, once the bitmap has
    // its format.
    if (c.from == vx8p) SetTestPalette(b);
    // Overwrites the start of row 0 with raw bytes. For vx1g only the top bit of the byte is the
    // pixel.
    std::memcpy(b.Scanline(0), c.in.data(), c.in.size());
    b.SetPixelFormat(c.to);
    ASSERT_EQ(b.PixelFormat(), c.to);
    // Only the first out.size() bytes are compared, so padding past the pixel in the row does not
    // matter.
    std::vector<uint8_t> got(b.Scanline(0), b.Scanline(0) + c.out.size());
    EXPECT_EQ(got, c.out) << "from " << int(c.from) << " to " << int(c.to);
  }
}

TEST_F(ConvertTest, FloatResultsOfTheTable) {
  struct FloatCase {
    TVXPixelFormat from;
    std::vector<uint8_t> in;
    float expected;
  };
  // The expected values are the table's gray weights applied to each source: pure red gives 0.2126
  // and white gives 1.0. 8-bit and 16-bit gray are divided by 255 and 65535.
  const std::vector<FloatCase> cases = {
      {vx24RGB, {0, 0, 255}, 0.2126f},
      {vx24RGB, {255, 255, 255}, 1.0f},
      {vx8g, {100}, 100 / 255.0f},
      {vx16g, Words({0xABCD}), 0xABCD / 65535.0f},
      {vxRGB48, Words({0x1234, 0x5678, 0x9ABC}), 0.301507f},
      {vx8p, {5}, 0.225671f},
  };
  for (const auto& c : cases) {
    TVXBitmap b;
    ASSERT_TRUE(b.Allocate(1, 1, c.from));
    if (c.from == vx8p) SetTestPalette(b);
    std::memcpy(b.Scanline(0), c.in.data(), c.in.size());
    b.SetPixelFormat(vx32f);
    // A tolerance of 2e-6 allows for float rounding in the weighted sums.
    EXPECT_NEAR(b.Pixels32f(0, 0), c.expected, 2e-6) << int(c.from);
  }
}

TEST_F(ConvertTest, PaletteTargetsGetTheirPalettes) {
  // Two pixels, so the index and the colour can be checked away from index 0.
  TVXBitmap gray(2, 1, vx8g);
  gray.Scanline(0)[0] = 7;
  gray.Scanline(0)[1] = 250;
  // Gray to palette gets a 256-entry gray ramp in which entry i is (i, i, i), so each index equals
  // the old gray value.
  gray.SetPixelFormat(vx8p);
  ASSERT_EQ(gray.PaletteLength(), 256);
  for (int i : {0, 7, 128, 250, 255})
    EXPECT_EQ(gray.Palette()[i], (TRGB{uint8_t(i), uint8_t(i), uint8_t(i)}));
  EXPECT_EQ(gray.Pixel(1, 0), (TRGB{250, 250, 250}));

  TVXBitmap bits(2, 1, vx1g);
  bits.Scanline(0)[0] = 0x40;   // pixel 1 white
  // The two-level source becomes indices 0 and 1 of a black-and-white palette.
  bits.SetPixelFormat(vx8p);
  EXPECT_EQ(bits.Palette()[0], (TRGB{0, 0, 0}));
  EXPECT_EQ(bits.Palette()[1], (TRGB{255, 255, 255}));
  EXPECT_EQ(bits.Scanline(0)[0], 0);
  EXPECT_EQ(bits.Scanline(0)[1], 1);
}

TEST_F(ConvertTest, PaletteImageRoundTripsThroughRGB) {
  // vx8p -> vx24RGB gives the palette colours; back with PaletteUsed 256
  // quantizes to the same colours again.
  TVXBitmap b(16, 16, vx8p);
  std::vector<TRGB> palette(256);
  // The first component alone is i, so all 256 entries differ and quantizing back can find each
  // one exactly.
  for (int i = 0; i < 256; ++i) palette[i] = TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
  b.SetPalette(palette);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) b.Scanline(y)[x] = uint8_t(y * 16 + x);
  b.SetPixelFormat(vx24RGB);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(b.Pixels24(x, y), palette[y * 16 + x]);
  // A palette size of 256 gives the quantizer room for every colour present.
  b.SetPaletteUsed(256);
  b.SetPixelFormat(vx8p);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(b.Pixel(x, y), palette[y * 16 + x]) << x << "," << y;
}

TEST_F(ConvertTest, QuantizerKeepsToTheColourCount) {
  // A smooth image of many colours reduced to at most 16.
  TVXBitmap b(64, 64, vx24RGB);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      b.SetPixels24(x, y, TRGB{uint8_t(x * 4), uint8_t(y * 4), uint8_t((x + y) * 2)});
  // Caps the palette built for the vx8p result at 16 entries.
  b.SetPaletteUsed(16);
  b.SetPixelFormat(vx8p);
  std::set<uint8_t> used;
  int64_t error = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      used.insert(b.Scanline(y)[x]);
      TRGB c = b.Pixel(x, y);
      // Only blue and green are summed, because they carry x·4 and y·4 directly. The red channel
      // depends on both.
      error += std::abs(c.b - x * 4) + std::abs(c.g - y * 4);
    }
  EXPECT_LE(used.size(), 16u);
  // More than 8 distinct indices rules out a palette that collapses most of the gradient together.
  EXPECT_GT(used.size(), 8u);
  // 16 boxes over this two-dimensional gradient are about 4 x 4 cells of 64
  // levels, whose mean distance to their centre is 16 per channel.
  EXPECT_LT(error / (64 * 64 * 2), 20);
}

TEST_F(ConvertTest, WindowingOfGrayIntoRGB) {
  struct WindowCase {
    uint8_t in;
    uint8_t out;
  };
  // With the window 50..150, the output is (in − 50)·255/100 rounded, and values outside the
  // window are held at 0 or 255. So 75 gives 63.75, which becomes 64; 100 gives 127.5, which
  // becomes 128; and 125 gives 191.25, which becomes 191.
  const WindowCase cases[] = {{50, 0},    {49, 0},    {75, 64},  {100, 128},
                              {150, 255}, {151, 255}, {125, 191}};
  for (const auto& c : cases) {
    TVXBitmap b(1, 1, vx8g);
    b.SetDisplayRangeMin(50);
    b.SetDisplayRangeMax(150);
    b.Scanline(0)[0] = c.in;
    b.SetPixelFormat(vx24RGB);
    EXPECT_EQ(b.Pixels24(0, 0), (TRGB{c.out, c.out, c.out})) << int(c.in);
  }
  TVXBitmap deep(1, 1, vx16g);
  deep.SetDisplayRangeMin(1000);
  deep.SetDisplayRangeMax(3000);
  deep.SetPixels16(0, 0, 2000);
  deep.SetPixelFormat(vx24RGB);
  // The 16-bit window works the same way: (2000 − 1000)·255/2000 = 127.5, which rounds to 128.
  EXPECT_EQ(deep.Pixels24(0, 0).g, 128);
}

TEST_F(ConvertTest, OrderedDitherUsesTheBayerMatrixByColumnThenRow) {
  // Gray 128 is level 32: white where M[x][y] < 32. Row 0 reads the first
  // column of the matrix as printed: 0, 48, 12, 60, 3, 51, 15, 63.
  TVXBitmap b(8, 2, vx8g);
  for (int y = 0; y < 2; ++y) std::memset(b.Scanline(y), 128, 8);
  b.SetDitherMethod(0);
  // Method 0 is the ordered dither. Eight columns give one output byte per row. In row 1 the first
  // value, 32, is not below 32, so that row starts black and alternates the other way.
  b.SetPixelFormat(vx1g);
  EXPECT_EQ(b.Scanline(0)[0], 0b10101010);
  // Row 1: 32, 16, 44, 28, 35, 19, 47, 31
  EXPECT_EQ(b.Scanline(1)[0], 0b01010101);

  // 32768 is half of 65536, just as 128 is half of 256, so this is level 32 again and must give
  // the same first row.
  TVXBitmap deep(8, 1, vx16g);
  for (int x = 0; x < 8; ++x) deep.SetPixels16(x, 0, 32768);   // level 32
  deep.SetDitherMethod(0);
  deep.SetPixelFormat(vx1g);
  EXPECT_EQ(deep.Scanline(0)[0], 0b10101010);
}

TEST_F(ConvertTest, ErrorDiffusionKeepsTheMeanLevel) {
  // The extremes 0 and 255 are included, where diffusion must give all black or all white.
  for (uint8_t level : {0, 64, 128, 192, 255}) {
    TVXBitmap b(64, 64, vx8g);
    for (int y = 0; y < 64; ++y) std::memset(b.Scanline(y), level, 64);
    // Error diffusion is the default method, so no SetDitherMethod call is needed.
    ASSERT_EQ(b.DitherMethod(), 1);
    b.SetPixelFormat(vx1g);
    int white = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) white += b.Pixels1(x, y);
    // A tolerance of 0.02 of 4096 pixels allows about 82 pixels of difference from the exact
    // share.
    EXPECT_NEAR(white / 4096.0, level / 255.0, 0.02) << int(level);
  }
}

TEST_F(ConvertTest, AlphaChannelSurvivesEveryConversion) {
  // The list ends on vx24RGB, so the bitmap passes through lossy formats such as vx1g and vx8p and
  // comes back. The alpha plane is checked after every step.
  const TVXPixelFormat formats[] = {vx8g,     vx16g,   vx32f, vxCMYK, vxRGB48,
                                    vxCIELab, vx32RGB, vx8p,  vx1g,   vx24RGB};
  TVXBitmap b(4, 3, vx24RGB);
  b.Fill(double(clWhite));
  TVXBitmap* alpha = b.AlphaChannel();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) alpha->SetPixels8(x, y, uint8_t(x * 60 + y));
  for (TVXPixelFormat f : formats) {
    b.SetPixelFormat(f);
    ASSERT_EQ(b.PixelFormat(), f);
    ASSERT_NE(b.AlphaChannelOrNull(), nullptr) << int(f);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        ASSERT_EQ(b.AlphaChannelOrNull()->Pixels8(x, y), x * 60 + y) << int(f);
  }
}

TEST_F(ConvertTest, FileStorageConvertsRowByRow) {
  // A threshold of 0 puts every image into a temporary file.
  VXGlobalSettings()->SetMemoryThreshold(0);
  TVXBitmap b;
  // Both thresholds are zero, the global one and this bitmap's own; the next assert confirms the
  // pixels went to a file.
  b.SetFileStorageThreshold(0);
  ASSERT_TRUE(b.Allocate(5, 4, vx24RGB));
  ASSERT_EQ(b.Location(), vxFile);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      b.SetPixels24(x, y, TRGB{uint8_t(y * 50), uint8_t(y * 50), uint8_t(y * 50)});
  b.SetPixelFormat(vx8g);
  // Column 2 is checked on every row. Each row was filled with the single gray y·50, so the gray
  // result must equal it.
  for (int y = 0; y < 4; ++y) EXPECT_EQ(b.Pixels8(2, y), y * 50);
}

TEST_F(ConvertTest, ConvertPixelsIgnoresAnotherSize) {
  TVXBitmap source(3, 3, vx8g);
  std::memset(source.Scanline(0), 9, 3);
  TVXBitmap target(2, 2, vx24RGB);
  target.Fill(double(clWhite));
  // The 3×3 source does not match the 2×2 target, so the target keeps its white fill.
  target.ConvertPixels(&source);
  EXPECT_EQ(target.Pixels24(0, 0), (TRGB{255, 255, 255}));
}

TEST_F(ConvertTest, SinglePixelFunctions) {
  // Pure red stores 255 for cyan and black, meaning no ink, and 0 for magenta and yellow, meaning
  // full ink. Converting back gives red again.
  EXPECT_EQ(RGBToCMYK(TRGB{0, 0, 255}), (TCMYK{255, 0, 0, 255}));
  EXPECT_EQ(CMYKToRGB(TCMYK{255, 0, 0, 255}), (TRGB{0, 0, 255}));
  EXPECT_EQ(CMYKToRGB(RGBToCMYK(TRGB{0, 0, 0})), (TRGB{0, 0, 0}));
  TCIELab lab = RGBToCIELab(TRGB{30, 200, 10});
  EXPECT_EQ(lab, (TCIELab{179, -70, 64}));
  // The round trip through Lab is not exact: blue 30, green 200, red 10 comes back within a few
  // levels, as 33, 199, 12.
  EXPECT_EQ(CIELabToRGB(lab), (TRGB{33, 199, 12}));
}

}   // namespace
