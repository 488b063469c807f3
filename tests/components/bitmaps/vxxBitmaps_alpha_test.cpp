// The alpha channel of TVXBitmap: creation, Full, merge, inversion, the
// fourth-byte form, synchronisation and mask copies.
#include <gtest/gtest.h>

#include "bitmaps_support.h"
#include "vxexception.h"
#include "vxxBitmaps.h"

namespace {

class AlphaTest : public ::testing::Test {
 protected:
  ScopedBitmapSettings settings_;
};

TEST_F(AlphaTest, AlphaOfAnImageWithoutOneIsOpaqueAndCreatesIt) {
  TVXBitmap b(4, 3, vx24RGB);
  EXPECT_FALSE(b.HasAlphaChannel());
  // Reading alpha from an image without a channel gives 255 and creates the channel: 8-bit gray,
  // the same size, marked Full.
  EXPECT_EQ(b.Alpha(1, 1), 255);
  ASSERT_TRUE(b.HasAlphaChannel());
  TVXBitmap* alpha = b.AlphaChannelOrNull();
  EXPECT_TRUE(alpha->IsAlphaChannel());
  EXPECT_EQ(alpha->PixelFormat(), vx8g);
  EXPECT_EQ(alpha->Width(), 4);
  EXPECT_EQ(alpha->Height(), 3);
  EXPECT_TRUE(alpha->Full());
  EXPECT_EQ(alpha->AlphaChannel(), nullptr);   // an alpha channel has none of its own
}

TEST_F(AlphaTest, HasAlphaChannelRemovesOnlyAnOpaqueOneWhenAsked) {
  TVXBitmap b(4, 3, vx24RGB);
  b.AlphaChannel();
  // With true, an all-opaque channel is removed and false is returned. Any value below 255 keeps
  // it.
  EXPECT_TRUE(b.HasAlphaChannel(false));
  EXPECT_NE(b.AlphaChannelOrNull(), nullptr);
  EXPECT_FALSE(b.HasAlphaChannel(true));
  EXPECT_EQ(b.AlphaChannelOrNull(), nullptr);
  b.SetAlpha(0, 0, 254);
  EXPECT_TRUE(b.HasAlphaChannel(true));
}

TEST_F(AlphaTest, SetAlphaClearsFullOfBothBitmaps) {
  TVXBitmap b(4, 3, vx24RGB);
  b.Fill(double(clWhite));
  ASSERT_TRUE(b.Full());
  // Writing 255 keeps the Full flag of both the image and its channel, and writing 100 clears
  // both.
  b.SetAlpha(2, 2, 255);
  EXPECT_TRUE(b.Full());
  EXPECT_TRUE(b.AlphaChannelOrNull()->Full());
  b.SetAlpha(2, 2, 100);
  EXPECT_FALSE(b.Full());
  EXPECT_FALSE(b.AlphaChannelOrNull()->Full());
  EXPECT_EQ(b.Alpha(2, 2), 100);
}

TEST_F(AlphaTest, FullOpacityScanIgnoresRowPadding) {
  // Byte 3 of each row is padding, so zeroing it leaves the scan at fully opaque. The scan sets
  // Full again after SetFull(false).
  TVXBitmap alpha(3, 2, vx8g);   // rows of 4 bytes, one byte of padding
  alpha.Fill(255);
  alpha.Scanline(1)[3] = 0;
  alpha.SetFull(false);
  EXPECT_TRUE(alpha.IsFullyOpaque());
  EXPECT_TRUE(alpha.Full());
  alpha.Scanline(1)[2] = 254;
  EXPECT_FALSE(alpha.IsFullyOpaque());
  EXPECT_FALSE(alpha.Full());
}

TEST_F(AlphaTest, AllocateDiscardsAlphaAndSetWidthKeepsIt) {
  TVXBitmap b(4, 3, vx24RGB);
  b.SetAlpha(1, 1, 9);
  // SetWidth widens the alpha channel to 6 and keeps its values, but Allocate discards the
  // channel.
  b.SetWidth(6);
  ASSERT_NE(b.AlphaChannelOrNull(), nullptr);
  EXPECT_EQ(b.AlphaChannelOrNull()->Width(), 6);
  EXPECT_EQ(b.Alpha(1, 1), 9);
  b.Allocate(8, 8, vx24RGB);
  EXPECT_EQ(b.AlphaChannelOrNull(), nullptr);
}

TEST_F(AlphaTest, MergeBlendsOverTheBackground) {
  struct Case {
    uint8_t value, alpha;
    TColor background;
    uint8_t expected;
  } cases[] = {
      {200, 128, clBlack, 100}, {200, 255, clBlack, 199}, {200, 0, clBlack, 0},
      {0, 128, clWhite, 127},   {0, 255, clWhite, 0},     {100, 0, clWhite, 255},
  };
  for (const Case& c : cases) {
    TVXBitmap b(2, 1, vx24RGB);
    b.SetPixels24(1, 0, TRGB{c.value, c.value, c.value});
    b.SetAlpha(1, 0, c.alpha);
    b.RemoveAlphaChannel(true, c.background);
    EXPECT_EQ(b.AlphaChannelOrNull(), nullptr);
    EXPECT_EQ(b.Pixels24(1, 0).g, c.expected) << int(c.value) << " alpha " << int(c.alpha);
  }
}

TEST_F(AlphaTest, MergeLeavesOtherFormatsUnblended) {
  TVXBitmap b(2, 1, vx8g);
  b.SetPixels8(0, 0, 200);
  b.SetAlpha(0, 0, 0);
  // On 8-bit gray the channel is dropped, but the pixel keeps 200 despite alpha 0.
  b.RemoveAlphaChannel(true, clBlack);
  EXPECT_EQ(b.AlphaChannelOrNull(), nullptr);
  EXPECT_EQ(b.Pixels8(0, 0), 200);
}

TEST_F(AlphaTest, InvertAlpha) {
  TVXBitmap b(3, 1, vx24RGB);
  b.SetAlpha(0, 0, 50);
  b.SetAlpha(1, 0, 200);
  b.SetAlpha(2, 0, 100);
  // Values of 100 and above become 255 − value (200 → 55, 100 → 155), and values below become 255.
  // With no channel the call throws.
  b.InvertAlpha(100);
  EXPECT_EQ(b.Alpha(0, 0), 255);
  EXPECT_EQ(b.Alpha(1, 0), 55);
  EXPECT_EQ(b.Alpha(2, 0), 155);   // at the threshold: inverted
  TVXBitmap none(3, 1, vx24RGB);
  EXPECT_THROW(
      {
        try {
          none.InvertAlpha(10);
        } catch (const EVXException& e) {
          EXPECT_STREQ(e.what(), "Invalid Alpha channel");
          throw;
        }
      },
      EVXException);
}

TEST_F(AlphaTest, FourthByteFormMovesIntoTheAlphaChannel) {
  TVXBitmap b(3, 1, vx32RGB);
  // The top byte of each pixel is its alpha: 0x0A, 0x14 and 0x1E, which are 10, 20 and 30.
  b.SetPixels32(0, 0, 0x0A010203);
  b.SetPixels32(1, 0, 0x14010203);
  b.SetPixels32(2, 0, 0x1E010203);
  b.SetAlphaInFourthByte(true);
  ASSERT_TRUE(b.AlphaInFourthByte());
  EXPECT_EQ(b.Alpha(1, 0), 20);
  // Asking for the channel moves the fourth bytes into a separate 8-bit channel and ends the
  // fourth-byte form. The format stays vx32RGB.
  TVXBitmap* alpha = b.AlphaChannel();
  EXPECT_FALSE(b.AlphaInFourthByte());
  EXPECT_EQ(b.PixelFormat(), vx32RGB);
  EXPECT_EQ(alpha->Pixels8(0, 0), 10);
  EXPECT_EQ(alpha->Pixels8(1, 0), 20);
  EXPECT_EQ(alpha->Pixels8(2, 0), 30);
  EXPECT_FALSE(alpha->Full());
}

TEST_F(AlphaTest, FourthByteFormReceivesATransparentAlphaChannel) {
  TVXBitmap b(2, 1, vx32RGB);
  b.Fill(double(clWhite));
  b.SetAlpha(1, 0, 40);
  b.SetAlphaInFourthByte(true);
  // The existing channel's values move into byte 3 of each pixel, so pixel 1's alpha is byte 4 + 3
  // = 7.
  EXPECT_EQ(b.Scanline(0)[7], 40);
  b.SetAlpha(0, 0, 7);   // written into the pixel
  EXPECT_EQ(b.Scanline(0)[3], 7);
  EXPECT_EQ(b.Pixels24(0, 0).r, 255);
}

TEST_F(AlphaTest, FourthByteFlagReadsFalseOnOtherFormats) {
  TVXBitmap b(2, 1, vx24RGB);
  EXPECT_FALSE(b.AlphaInFourthByte());
  TVXBitmap gray(2, 1, vx8g);
  gray.SetPixels8(1, 0, 90);
  gray.SetAlphaInFourthByte(true);   // switching on converts to vx32RGB
  EXPECT_EQ(gray.PixelFormat(), vx32RGB);
  EXPECT_TRUE(gray.AlphaInFourthByte());
  EXPECT_EQ(gray.Pixels24(1, 0).r, 90);
  TVXBitmap* alpha = b.AlphaChannel();
  // The call leaves an alpha channel's format and flag unchanged.
  alpha->SetAlphaInFourthByte(true);   // never on an alpha channel
  EXPECT_EQ(alpha->PixelFormat(), vx8g);
  EXPECT_FALSE(alpha->AlphaInFourthByte());
}

TEST_F(AlphaTest, ReplaceAndDetach) {
  TVXBitmap b(2, 2, vx24RGB);
  auto alpha = std::make_unique<TVXBitmap>(2, 2, vx8g);
  alpha->Fill(3);
  TVXBitmap* raw = alpha.get();
  b.ReplaceAlphaChannel(std::move(alpha));
  EXPECT_EQ(b.AlphaChannelOrNull(), raw);
  EXPECT_TRUE(raw->IsAlphaChannel());
  EXPECT_EQ(b.Alpha(1, 1), 3);
  std::unique_ptr<TVXBitmap> detached = b.DetachAlphaChannel(false);
  EXPECT_EQ(detached.get(), raw);
  EXPECT_EQ(b.AlphaChannelOrNull(), nullptr);
  EXPECT_EQ(b.DetachAlphaChannel(false), nullptr);
  std::unique_ptr<TVXBitmap> created = b.DetachAlphaChannel(true);
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(created->IsFullyOpaque());
}

TEST_F(AlphaTest, SyncCreatesOpaqueOrClearsTransparentPixels) {
  TVXBitmap plain(2, 2, vx24RGB);
  // With a false second argument, a missing channel is created fully opaque. With true and no
  // channel, none is made.
  plain.SyncAlphaChannel(false, false);
  ASSERT_NE(plain.AlphaChannelOrNull(), nullptr);
  EXPECT_TRUE(plain.AlphaChannelOrNull()->Full());

  TVXBitmap noAlpha(2, 2, vx24RGB);
  noAlpha.SyncAlphaChannel(false, true);
  EXPECT_EQ(noAlpha.AlphaChannelOrNull(), nullptr);

  TVXBitmap b(2, 2, vx24RGB);
  b.Fill(double(clWhite));
  b.SetAlpha(1, 0, 0);
  b.SetAlpha(0, 1, 1);
  b.SyncAlphaChannel(false, true);
  // With true, pixels of alpha 0 are cleared to black, while alpha 1 keeps its white.
  EXPECT_EQ(b.Pixels24(1, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(b.Pixels24(0, 1), (TRGB{255, 255, 255}));
  EXPECT_FALSE(b.AlphaChannelOrNull()->Full());
}

TEST_F(AlphaTest, SyncResamplesAnAlphaOfAnotherSize) {
  TVXBitmap b(4, 4, vx24RGB);
  auto alpha = std::make_unique<TVXBitmap>(2, 2, vx8g);
  alpha->Fill(255);
  b.ReplaceAlphaChannel(std::move(alpha));
  // A 2 × 2 channel is resampled to the image's 4 × 4 and stays Full.
  b.SyncAlphaChannel(false, false);
  EXPECT_EQ(b.AlphaChannelOrNull()->Width(), 4);
  EXPECT_EQ(b.AlphaChannelOrNull()->Height(), 4);
  EXPECT_TRUE(b.AlphaChannelOrNull()->Full());
}

TEST_F(AlphaTest, AllocateFilledAlpha) {
  // Alpha 255 creates no channel. clNone gives white pixels with alpha 0.
  TVXBitmap opaque(3, 2, clRed, 255);
  EXPECT_EQ(opaque.AlphaChannelOrNull(), nullptr);
  EXPECT_EQ(opaque.Pixels24(2, 1), (TRGB{0, 0, 255}));
  TVXBitmap half(3, 2, clRed, 128);
  EXPECT_EQ(half.Alpha(2, 1), 128);
  TVXBitmap none(3, 2, clNone, 255);
  EXPECT_EQ(none.Alpha(0, 0), 0);
  EXPECT_EQ(none.Pixels24(0, 0), (TRGB{255, 255, 255}));
}

TEST_F(AlphaTest, ZeroAndUniformScans) {
  TVXBitmap b(3, 2, vx8g);
  b.Fill(0);
  EXPECT_TRUE(b.IsAllZero());
  EXPECT_TRUE(b.IsUniform());
  // Byte 3 is row padding and is ignored by both scans.
  b.Scanline(1)[3] = 9;   // padding does not count
  EXPECT_TRUE(b.IsAllZero());
  b.SetPixels8(2, 1, 1);
  EXPECT_FALSE(b.IsAllZero());
  EXPECT_FALSE(b.IsUniform());
}

TEST_F(AlphaTest, MaskCopiesBothWays) {
  TVXMask mask;
  mask.AllocateMask(10, 4, true, 1);
  mask.SetMaskPixel(9, 3, 1);
  mask.SetMaskPixel(0, 0, 1);
  TVXBitmap b;
  // A plain bitmap becomes 1-bit, matching the mask pixel for pixel.
  b.CopyFromMask(&mask);
  EXPECT_EQ(b.PixelFormat(), vx1g);
  EXPECT_TRUE(b.Pixels1(9, 3));
  EXPECT_TRUE(b.Pixels1(0, 0));
  EXPECT_FALSE(b.Pixels1(1, 0));

  TVXBitmap host(10, 4, vx24RGB);
  TVXBitmap* alpha = host.AlphaChannel();
  alpha->CopyFromMask(&mask);   // an alpha channel stays 8-bit: 0 and 255
  EXPECT_EQ(alpha->PixelFormat(), vx8g);
  EXPECT_EQ(alpha->Pixels8(9, 3), 255);
  EXPECT_EQ(alpha->Pixels8(8, 3), 0);

  TVXMask back;
  // A 1-bit bitmap gives a 1-bit mask whose bounds are computed. Gray keeps its 8-bit values, and
  // colour becomes gray, with white giving 255.
  b.CopyToMask(back);
  EXPECT_EQ(back.BitsPerPixel(), 1);
  EXPECT_TRUE(back.IsSelected(9, 3));
  EXPECT_FALSE(back.IsSelected(8, 3));
  EXPECT_FALSE(back.IsEmpty());
  EXPECT_EQ(back.X2(), 9);

  TVXBitmap gray(3, 1, vx8g);
  gray.Fill(0);
  gray.SetPixels8(1, 0, 200);
  TVXMask grayMask;
  gray.CopyToMask(grayMask);
  EXPECT_EQ(grayMask.BitsPerPixel(), 8);
  EXPECT_EQ(grayMask.GetMaskPixel(1, 0), 200);

  TVXBitmap colour(2, 1, vx24RGB);
  colour.Fill(double(clBlack));
  colour.SetPixels24(0, 0, TRGB{255, 255, 255});
  TVXMask colourMask;
  colour.CopyToMask(colourMask);
  EXPECT_EQ(colourMask.GetMaskPixel(0, 0), 255);   // full-scale gray
  EXPECT_EQ(colourMask.GetMaskPixel(1, 0), 0);

  TVXBitmap filled(2, 2, vx8g);
  // With no mask, the bitmap is filled fully opaque.
  filled.CopyFromMask(nullptr);
  EXPECT_TRUE(filled.IsFullyOpaque());
}

}   // namespace
