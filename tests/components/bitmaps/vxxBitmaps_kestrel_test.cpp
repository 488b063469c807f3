// The bridge between TVXBitmap and the vision library, against a small
// library object made here that records what it receives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bitmaps_support.h"
#include "memory_blocks.h"
#include "vxexception.h"
#include "vxkestrelbridge.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

namespace {

// Counts every fake library object alive. TearDown requires it to be back at 0.
int liveObjects = 0;

// Reference counting for the fakes. The count starts at 1 for the creator, AddRef and Release
// return the new count, and the Release that reaches 0 deletes the object.
template <class Interface>
class Counted : public Interface {
 public:
  Counted() { ++liveObjects; }
  virtual ~Counted() { --liveObjects; }
  int32_t AddRef() override { return ++count_; }
  int32_t Release() override {
    const int32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }
  // Returns the message stored by the most recent failing call. The tests expect the bridge's
  // exception to carry this text.
  const char* LastError() override { return error_.c_str(); }
  std::string error_;

 private:
  int32_t count_ = 1;
};

// A library image in one of two modes. In copy mode, copied holds the rows. In wrap mode,
// AttachPixels records the caller's block and copied stays empty.
class FakeImage : public Counted<TKestrelImage> {
 public:
  int32_t width = 0, height = 0, channels = 0;
  uint32_t depth = 0;
  std::vector<uint8_t> copied;   // copy mode: the rows, row 0 first
  int32_t rowLength = 0;
  void* lowest = nullptr;   // wrap mode
  int32_t rowOrder = 1;
  double dpi = 0;
  // Copied from the library at creation. When set, AttachPixels fails with a message.
  bool failAttach = false;

  TKestrelStatus Width(int32_t* v) override {
    *v = width;
    return kstOk;
  }
  TKestrelStatus Height(int32_t* v) override {
    *v = height;
    return kstOk;
  }
  TKestrelStatus Depth(uint32_t* v) override {
    *v = depth;
    return kstOk;
  }
  TKestrelStatus Channels(int32_t* v) override {
    *v = channels;
    return kstOk;
  }
  // Records the block exactly as the bridge passes it: depth, channels, bytes per row, lowest
  // address and row order.
  TKestrelStatus AttachPixels(uint32_t d, int32_t c, int32_t len, void* low,
                              int32_t order) override {
    if (failAttach) {
      error_ = "attach refused";
      return kstInvalidArgument;
    }
    depth = d;
    channels = c;
    rowLength = len;
    lowest = low;
    rowOrder = order;
    return kstOk;
  }
  TKestrelStatus SetResolution(double value) override {
    dpi = value;
    return kstOk;
  }
  // Not used by these tests; it answers unsupported.
  TKestrelStatus MatchTemplate(TKestrelImage*, TKestrelImage*, double, TKestrelVectorRect**,
                               TKestrelVectorDouble**, int32_t*) override {
    return kstUnsupported;
  }
  FakeImage* alpha = nullptr;   // owned: one reference
  // Gives back the single alpha reference, so an attached alpha image is deleted together with its
  // owner.
  ~FakeImage() override {
    if (alpha) alpha->Release();
  }
  TKestrelStatus RowLength(int32_t* v) override {
    *v = rowLength;
    return kstOk;
  }
  // Rows outside 0..height − 1 fail with kstIndexOutOfRange. Otherwise copy mode returns offset
  // r·rowLength and wrap mode maps the row through AttachedRow.
  TKestrelStatus Row(int32_t r, const void** address) override {
    if (r < 0 || r >= height) {
      error_ = "row out of range";
      return kstIndexOutOfRange;
    }
    *address = copied.empty() ? static_cast<const void*>(AttachedRow(r))
                              : copied.data() + int64_t(r) * rowLength;
    return kstOk;
  }
  // Hands out a new reference, which the caller must release. It returns null with success when
  // there is no alpha image.
  TKestrelStatus AlphaImage(TKestrelImage** out) override {
    if (alpha) alpha->AddRef();
    *out = alpha;
    return kstOk;
  }
  // Row r as the library sees an attached block.
  const uint8_t* AttachedRow(int r) const {
    const int physical = rowOrder == kstRowZeroFirst ? r : height - 1 - r;
    return static_cast<const uint8_t*>(lowest) + int64_t(physical) * rowLength;
  }
};

class FakeLibrary : public Counted<TKestrelLibrary> {
 public:
  FakeImage* last = nullptr;   // not owned
  bool failCreate = false;
  bool failAttach = false;

  TKestrelStatus Information(int32_t, TKestrelVersionInfo**) override { return kstUnsupported; }
  // Images from CreateImage start without pixels and inherit failAttach, so the wrap path can be
  // made to fail after the image already exists.
  TKestrelStatus CreateImage(int32_t w, int32_t h, uint32_t d, int32_t c,
                             TKestrelImage** image) override {
    if (failCreate) {
      error_ = "no memory in the fake";
      return kstOutOfMemory;
    }
    auto* made = new FakeImage;
    made->width = w;
    made->height = h;
    made->depth = d;
    made->channels = c;
    made->failAttach = failAttach;
    last = made;
    *image = made;
    return kstOk;
  }
  // Copies len·h bytes starting at row0, so the rows must arrive contiguous, row 0 first, each len
  // bytes long.
  TKestrelStatus CreateImageFromPixels(int32_t w, int32_t h, uint32_t d, int32_t c, int32_t len,
                                       const void* row0, TKestrelImage** image) override {
    if (failCreate) {
      error_ = "no memory in the fake";
      return kstOutOfMemory;
    }
    auto* made = new FakeImage;
    made->width = w;
    made->height = h;
    made->depth = d;
    made->channels = c;
    made->rowLength = len;
    const auto* bytes = static_cast<const uint8_t*>(row0);
    made->copied.assign(bytes, bytes + int64_t(len) * h);
    last = made;
    *image = made;
    return kstOk;
  }
};

// The library the bridge obtains through FakeRoot. The test fixture holds the creating reference.
FakeLibrary* library = nullptr;
// Adds a reference for each caller, so the bridge must release what it gets. Returns null when no
// library is set.
TKestrelLibrary* FakeRoot() {
  if (library) library->AddRef();
  return library;
}

class FakeView : public TVXAttachedView {
 public:
  void BitmapRefresh() override {}
  bool NativePixelFormat() override { return false; }
  // 150 is the resolution that must reach the image when a view is attached.
  double DpiX() override { return 150; }
  TIOParams* IOParams() override { return nullptr; }
};

class BridgeTest : public ::testing::Test {
 protected:
  // Turns the library plug-in on, keeping the old flags for TearDown, and points the bridge at
  // FakeRoot.
  void SetUp() override {
    saved_ = VXGlobalSettings()->ActivePlugIns();
    VXGlobalSettings()->SetActivePlugIns(saved_ | vxpKestrel);
    library = new FakeLibrary;
    SetKestrelRootSource(&FakeRoot);
  }
  // The fixture's own library reference is released last. If the bridge kept any library or image
  // reference, liveObjects stays above 0 and the check fails. The block limit is also set back to
  // 0.
  void TearDown() override {
    SetKestrelRootSource(nullptr);
    library->Release();
    library = nullptr;
    VXGlobalSettings()->SetActivePlugIns(saved_);
    platform::SetBlockLimit(0);
    EXPECT_EQ(liveObjects, 0) << "every library reference is given back";
  }
  TVXPlugIns saved_ = 0;
  ScopedBitmapSettings settings_;
};

// Holds the out-argument's reference for the length of a test.
struct ImageSlot {
  // Starts null, so a failing call leaves nothing to release. The destructor drops whatever
  // reference remains.
  TKestrelImage* image = nullptr;
  ~ImageSlot() {
    if (image) image->Release();
  }
  // The cast holds because every image in these tests comes from the fakes.
  FakeImage* Fake() const { return static_cast<FakeImage*>(image); }
};

// Depth and channels start at 99, so each row proves that both outputs are written, vxNull
// included.
TEST(BridgeMapping, DepthOfEveryFormat) {
  struct Case {
    TVXPixelFormat format;
    uint32_t depth;
    int32_t channels;
  } cases[] = {
      {vxNull, 0, 0},  {vx1g, 0xA0000001u, 1}, {vx8p, 0, 1},    {vx8g, 0, 1},
      {vx16g, 2, 1},   {vx24RGB, 0, 3},        {vx32f, 5, 1},   {vxCMYK, 0, 4},
      {vxRGB48, 2, 3}, {vxCIELab, 0, 3},       {vx32RGB, 0, 4},
  };
  for (const Case& c : cases) {
    uint32_t depth = 99;
    int32_t channels = 99;
    KestrelDepthOf(c.format, depth, channels);
    EXPECT_EQ(depth, c.depth) << int(c.format);
    EXPECT_EQ(channels, c.channels) << int(c.format);
  }
}

// Only depth 0, depth 2 and depth 5 map back, and only with the channel counts listed. Palette,
// CMYK and CIELab are never produced, and depth 0 with 4 channels means vx32RGB.
TEST(BridgeMapping, FormatOfDepth) {
  struct Case {
    uint32_t depth;
    int32_t channels;
    TVXPixelFormat format;
  } cases[] = {
      {0xA0000001u, 1, vx1g}, {0, 1, vx8g},
      {0, 3, vx24RGB},        {0, 4, vx32RGB},
      {2, 1, vx16g},          {2, 3, vxRGB48},
      {5, 1, vx32f},          {5, 3, vxNull},
      {0, 2, vxNull},         {0xA0000001u, 3, vxNull},
      {7, 1, vxNull},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PixelFormatOfKestrel(c.depth, c.channels), c.format) << c.depth << "/" << c.channels;
}

TEST(BridgeMapping, RectanglesBecomeInclusive) {
  // Width 30 and height 40 starting at (10,20) end at 10 + 30 − 1 = 39 and 20 + 40 − 1 = 59.
  EXPECT_EQ(KestrelRectToRect(TKestrelRectValue{10, 20, 30, 40}), (TRect{10, 20, 39, 59}));
}

TEST_F(BridgeTest, InactiveLibraryIsReportedFirst) {
  // Clears only the library flag. The exception must come before any image is requested, so the
  // slot stays null.
  VXGlobalSettings()->SetActivePlugIns(saved_ & ~vxpKestrel);
  TVXBitmap b(4, 4, vx24RGB);
  ImageSlot slot;
  try {
    b.GetKestrelImage(false, slot.image);
    FAIL() << "no exception";
  } catch (const EVXException& e) {
    EXPECT_EQ(std::string(e.what()),
              "A required library file (kestrel.dll) has not been initialized or is outdated "
              "(Version expected: 8.1.5.0)");
  }
  EXPECT_EQ(slot.image, nullptr);
}

TEST_F(BridgeTest, CopyPassesRowZeroFirstAndReversesStorage) {
  TVXBitmap b(100, 50, vx24RGB);
  ASSERT_EQ(b.Location(), vxMemory);
  WritePattern(b);
  ImageSlot slot;
  // false asks for a copy of the pixels rather than a wrap.
  b.GetKestrelImage(false, slot.image);
  ASSERT_NE(slot.image, nullptr);
  FakeImage* image = slot.Fake();
  EXPECT_EQ(image->width, 100);
  EXPECT_EQ(image->height, 50);
  EXPECT_EQ(image->depth, 0u);
  EXPECT_EQ(image->channels, 3);
  EXPECT_EQ(image->rowLength, b.RowLen());
  // The rows of this memory bitmap are stored reversed. The copy must still deliver them row 0
  // first and leave the bitmap and its pattern unchanged.
  EXPECT_TRUE(b.RowOrderReversed());
  EXPECT_TRUE(HasPattern(b));
  for (int y = 0; y < 50; ++y)
    ASSERT_EQ(image->copied[size_t(y) * 300 + 7], PatternByte(y, 7)) << y;
  EXPECT_EQ(image->dpi, 0);   // no parameters, no view: resolution not set
}

TEST_F(BridgeTest, CopyOfRowsOutsideOneBlock) {
  struct Setup {
    const char* name;
    std::function<void()> prepare;
  } setups[] = {
      {"file", [] { VXGlobalSettings()->SetMemoryThreshold(0); }},
      {"blocks",
       [] {
         // A huge memory threshold keeps the pixels in memory, while the 2000-byte block limit
         // splits the 3600 bytes (12 rows of 300) across blocks.
         VXGlobalSettings()->SetMemoryThreshold(int64_t(1) << 40);
         platform::SetBlockLimit(2000);
       }},
  };
  for (const Setup& s : setups) {
    s.prepare();
    TVXBitmap b(300, 12, vx8g);
    // The limit only matters for the allocation above, so it is reset before the copy.
    platform::SetBlockLimit(0);
    ASSERT_FALSE(b.RowsInOneBlock()) << s.name;
    WritePattern(b);
    ImageSlot slot;
    b.GetKestrelImage(false, slot.image);
    ASSERT_NE(slot.image, nullptr) << s.name;
    for (int y = 0; y < 12; ++y)
      ASSERT_EQ(slot.Fake()->copied[size_t(y) * 300 + 299], PatternByte(y, 299))
          << s.name << " row " << y;
  }
}

TEST_F(BridgeTest, CopyConvertsPaletteImages) {
  TVXBitmap b(3, 2, vx8p);
  b.SetPaletteEntry(4, TRGB{10, 20, 30});
  b.Fill(4);
  ImageSlot slot;
  b.GetKestrelImage(false, slot.image);
  // Copying a palette image first converts the bitmap itself to vx24RGB. Byte 0 is blue 10 and
  // byte 2 is red 30.
  EXPECT_EQ(b.PixelFormat(), vx24RGB);
  EXPECT_EQ(slot.Fake()->channels, 3);
  EXPECT_EQ(slot.Fake()->copied[0], 10);
  EXPECT_EQ(slot.Fake()->copied[2], 30);
}

TEST_F(BridgeTest, CopyOfAnEmptyBitmapIsNull) {
  TVXBitmap b;
  ImageSlot slot;
  // An empty bitmap gives a null image and no exception, unlike wrapping an empty bitmap below.
  b.GetKestrelImage(false, slot.image);
  EXPECT_EQ(slot.image, nullptr);
}

TEST_F(BridgeTest, CopyTakesTheViewResolution) {
  FakeView view;
  TVXBitmap b(2, 2, vx8g);
  b.SetAttachedView(&view);
  ImageSlot slot;
  b.GetKestrelImage(false, slot.image);
  EXPECT_EQ(slot.Fake()->dpi, 150);
}

TEST_F(BridgeTest, WrapSharesTheAlphaChannelsBytes) {
  TVXBitmap b(7, 5, vx24RGB);
  TVXBitmap* alpha = b.AlphaChannel();
  WritePattern(*alpha);
  ImageSlot slot;
  // true asks for a wrap of the alpha channel's own memory.
  alpha->GetKestrelImage(true, slot.image);
  FakeImage* image = slot.Fake();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->depth, 0u);
  EXPECT_EQ(image->channels, 1);
  EXPECT_EQ(image->rowLength, alpha->RowLen());
  // An unreversed bitmap is reported as row 0 last. AttachedRow then checks every row against
  // Scanline.
  EXPECT_EQ(image->rowOrder, kstRowZeroLast);
  EXPECT_EQ(image->lowest, alpha->MemoryBlock());
  for (int y = 0; y < 5; ++y) EXPECT_EQ(image->AttachedRow(y), alpha->Scanline(y)) << y;
  EXPECT_FALSE(alpha->RowOrderReversed());   // the bitmap is not changed

  // Reversing the stored order changes the reported order to row 0 first, and every row still
  // matches Scanline.
  alpha->SetRowOrderReversed(true);
  ImageSlot reversed;
  alpha->GetKestrelImage(true, reversed.image);
  EXPECT_EQ(reversed.Fake()->rowOrder, kstRowZeroFirst);
  for (int y = 0; y < 5; ++y) EXPECT_EQ(reversed.Fake()->AttachedRow(y), alpha->Scanline(y)) << y;
}

TEST_F(BridgeTest, WrapOfGdiStorageUsesItsLowestRow) {
  TVXBitmap b;
  b.SetLocation(vxTBitmap);
  // Pixels held in a GDI bitmap also form one block that the library can wrap.
  ASSERT_TRUE(b.Allocate(5, 4, vx32RGB));
  ImageSlot slot;
  b.GetKestrelImage(true, slot.image);
  EXPECT_EQ(slot.Fake()->channels, 4);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(slot.Fake()->AttachedRow(y), b.Scanline(y));
}

TEST_F(BridgeTest, WrapRefusesRowsOutsideOneBlock) {
  VXGlobalSettings()->SetMemoryThreshold(0);
  TVXBitmap onFile(8, 8, vx8g);
  ImageSlot slot;
  // File storage has no single block to wrap, so the call throws and the slot stays null.
  EXPECT_THROW(onFile.GetKestrelImage(true, slot.image), EVXException);
  EXPECT_EQ(slot.image, nullptr);
  TVXBitmap empty;
  try {
    empty.GetKestrelImage(true, slot.image);
    FAIL() << "no exception";
  } catch (const EVXException& e) {
    EXPECT_STREQ(e.what(), "Bitmap is unavailable");
  }
}

TEST_F(BridgeTest, LibraryFailuresCarryTheLibrarysMessage) {
  // The library's own LastError text becomes the exception message.
  library->failCreate = true;
  TVXBitmap b(4, 4, vx8g);
  ImageSlot slot;
  try {
    b.GetKestrelImage(false, slot.image);
    FAIL() << "no exception";
  } catch (const EVXException& e) {
    EXPECT_STREQ(e.what(), "no memory in the fake");
  }
  EXPECT_EQ(slot.image, nullptr);

  library->failCreate = false;
  // Creation succeeds and attaching fails. The bridge still hands out the created image, and the
  // slot later releases it.
  library->failAttach = true;
  try {
    b.GetKestrelImage(true, slot.image);
    FAIL() << "no exception";
  } catch (const EVXException& e) {
    EXPECT_STREQ(e.what(), "attach refused");
  }
  ASSERT_NE(slot.image, nullptr);   // the image without pixels
  EXPECT_EQ(slot.Fake()->lowest, nullptr);
}

TEST_F(BridgeTest, PreviousImageInTheSlotIsReleased) {
  TVXBitmap b(4, 4, vx8g);
  ImageSlot slot;
  b.GetKestrelImage(false, slot.image);
  b.GetKestrelImage(false, slot.image);
  // The first image was released when the second one went into the slot; otherwise three objects
  // would be alive.
  EXPECT_EQ(liveObjects, 2);   // the library and one image
}

// A library image made by hand: rows of `rowLength` bytes, row 0 first.
FakeImage* MadeImage(int32_t w, int32_t h, uint32_t depth, int32_t channels, int32_t rowLength,
                     uint8_t first) {
  // Byte i holds first + i modulo 256. The caller receives the single reference.
  auto* image = new FakeImage;
  image->width = w;
  image->height = h;
  image->depth = depth;
  image->channels = channels;
  image->rowLength = rowLength;
  image->copied.resize(size_t(rowLength) * size_t(h));
  for (size_t i = 0; i < image->copied.size(); ++i) image->copied[i] = uint8_t(first + i);
  return image;
}

TEST_F(BridgeTest, CopyBackTakesSizeFormatRowsAndAlpha) {
  ImageSlot slot;
  // Rows of 12 bytes carry 9 bytes of pixels and 3 of padding, which the copy back must skip.
  FakeImage* image = MadeImage(3, 2, kstDepth8U, 3, 12, 10);   // padded rows
  // The alpha rows start at 200, so pixel (2,1) is 200 + 1·3 + 2 = 205. Once stored in
  // image->alpha, this reference belongs to the image.
  image->alpha = MadeImage(3, 2, kstDepth8U, 1, 3, 200);
  slot.image = image;
  TVXBitmap target(5, 5, vx8g);
  // The 5×5 vx8g target takes the image's size, format and rows, so target row r, byte b, equals
  // 10 + 12·r + b.
  target.AssignKestrelImage(slot.image);
  ASSERT_EQ(target.Width(), 3);
  ASSERT_EQ(target.Height(), 2);
  EXPECT_EQ(target.PixelFormat(), vx24RGB);
  for (int r = 0; r < 2; ++r)
    for (int b = 0; b < 9; ++b)
      EXPECT_EQ(target.Scanline(r)[b], uint8_t(10 + 12 * r + b)) << r << "/" << b;
  ASSERT_TRUE(target.HasAlphaChannel(false));
  EXPECT_EQ(target.AlphaChannel()->Pixels8(2, 1), 205);

  // Without an alpha image the alpha channel goes.
  slot.image->Release();
  // The previous image and its alpha were released just before, so the slot can take a new image.
  // 16-bit depth with one channel maps to vx16g.
  slot.image = MadeImage(2, 2, kstDepth16U, 1, 4, 0);
  target.AssignKestrelImage(slot.image);
  EXPECT_EQ(target.PixelFormat(), vx16g);
  EXPECT_FALSE(target.HasAlphaChannel(false));
}

TEST_F(BridgeTest, CopyBackOfAnUnknownFormatLeavesTheBitmapAlone) {
  ImageSlot slot;
  // Float depth with 3 channels has no bitmap format, so the assignment throws before changing the
  // target's size or pixels.
  slot.image = MadeImage(3, 2, kstDepth32F, 3, 36, 0);
  TVXBitmap target(5, 5, vx8g);
  target.Fill(7);
  EXPECT_THROW(target.AssignKestrelImage(slot.image), EVXException);
  EXPECT_EQ(target.Width(), 5);
  EXPECT_EQ(target.Pixels8(4, 4), 7);
}

}   // namespace
