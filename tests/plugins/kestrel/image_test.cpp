// The library's objects through the interface: images, attachment, row order,
// result vectors, every failure status, reference counts.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kestrel_interface.h"
#include "library.h"
#include "test_images.h"

namespace {

using kestrel_test::TestImage;

// Releases an interface reference at the end of a scope.
template <class T>
struct Ref {
  // The one reference this holder owns. It is null until an out parameter fills it.
  T* p = nullptr;
  ~Ref() {
    if (p != nullptr) p->Release();
  }
  // Taking the address of a Ref yields the address of its pointer. That lets `&ref` be passed
  // straight as a T** out parameter to the interface calls.
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  T* get() const { return p; }
};

// Each test gets a fresh root. The root is released at teardown, after the test body's own Refs.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root.p = kestrel::CreateLibrary();
    ASSERT_NE(root.p, nullptr);
  }
  // A copied image of a test block.
  TKestrelImage* Copy(const TestImage& image) {
    // The caller owns the single reference that is returned. On failure a non-fatal failure is
    // recorded and null comes back.
    TKestrelImage* out = nullptr;
    EXPECT_EQ(root->CreateImageFromPixels(image.width, image.height, image.depth, image.channels,
                                          image.rowBytes, image.bytes.data(), &out),
              kstOk)
        << root->LastError();
    return out;
  }
  Ref<TKestrelLibrary> root;
};

TEST_F(LibraryTest, ReportsItsVersion) {
  Ref<TKestrelVersionInfo> info;
  ASSERT_EQ(root->Information(kstInfoVersion, &info), kstOk);
  const char* text = nullptr;
  ASSERT_EQ(info->Version(&text), kstOk);
  EXPECT_STREQ(text, "8.1.5.0");
  // A successful call leaves an empty error text on the object that made it.
  EXPECT_STREQ(info->LastError(), "");
}

TEST_F(LibraryTest, RowsCanBeReadBackForACopy) {
  // Rows of 5 bytes in a block of 8-byte rows: the copy packs them.
  const unsigned char block[3 * 8] = {1,  2, 3, 4, 5,  0,  0,  0,  6,  7, 8, 9,
                                      10, 0, 0, 0, 11, 12, 13, 14, 15, 0, 0, 0};
  Ref<TKestrelImage> copy;
  // The source rows are 8 bytes long and the image is 5 pixels wide. The copy is expected to
  // report 5, as checked next.
  ASSERT_EQ(root->CreateImageFromPixels(5, 3, kstDepth8U, 1, 8, block, &copy), kstOk);
  int32_t rowLength = 0;
  ASSERT_EQ(copy->RowLength(&rowLength), kstOk);
  EXPECT_EQ(rowLength, 5);
  const void* row = nullptr;
  ASSERT_EQ(copy->Row(2, &row), kstOk);
  // Row 2 of the source starts at byte 2 * 8 = 16.
  EXPECT_EQ(std::memcmp(row, block + 16, 5), 0);
  // Rows run from 0 to height - 1, so row 3 of a three-row image is out of range and the image
  // gets an error text.
  EXPECT_EQ(copy->Row(3, &row), kstIndexOutOfRange);
  EXPECT_NE(std::string(copy->LastError()), "");
  Ref<TKestrelImage> alpha;
  // A one-channel copy has no alpha. The call still succeeds and sets the out pointer to null.
  ASSERT_EQ(copy->AlphaImage(&alpha), kstOk);
  EXPECT_EQ(alpha.get(), nullptr);

  // An attached bottom-up block reads its row 0 from the highest row.
  Ref<TKestrelImage> attached;
  ASSERT_EQ(root->CreateImage(5, 3, kstDepth8U, 1, &attached), kstOk);
  // With kstRowZeroLast, logical row 0 is the last row in memory, which is at byte 2 * 8 = 16 of
  // this block.
  ASSERT_EQ(
      attached->AttachPixels(kstDepth8U, 1, 8, const_cast<unsigned char*>(block), kstRowZeroLast),
      kstOk);
  ASSERT_EQ(attached->Row(0, &row), kstOk);
  // The returned pointer equals the address inside the caller's block. Attached pixels are
  // therefore read in place rather than copied.
  EXPECT_EQ(row, block + 16);

  Ref<TKestrelImage> empty;
  ASSERT_EQ(root->CreateImage(5, 3, kstDepth8U, 1, &empty), kstOk);
  // An image that was created but has no pixels attached refuses Row with kstInvalidArgument, not
  // with an index error.
  EXPECT_EQ(empty->Row(0, &row), kstInvalidArgument);
}

TEST_F(LibraryTest, CreatedImagesKeepTheirFormat) {
  Ref<TKestrelImage> image;
  ASSERT_EQ(root->CreateImage(100, 50, kstDepth16U, 3, &image), kstOk);
  int32_t w = 0, h = 0, ch = 0;
  // The depth starts at 99 so that the check proves Depth actually wrote it.
  uint32_t d = 99;
  EXPECT_EQ(image->Width(&w), kstOk);
  EXPECT_EQ(image->Height(&h), kstOk);
  EXPECT_EQ(image->Depth(&d), kstOk);
  EXPECT_EQ(image->Channels(&ch), kstOk);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);
  EXPECT_EQ(d, kstDepth16U);
  EXPECT_EQ(ch, 3);
  EXPECT_EQ(image->SetResolution(96.0), kstOk);
  // Zero is accepted as a resolution, whereas NaN is refused (see the resolution_not_a_number
  // case).
  EXPECT_EQ(image->SetResolution(0.0), kstOk);
}

// Each call that must fail, with the status it must give; the failing object
// must then describe the failure.
struct FailureCase {
  const char* name;
  TKestrelStatus status;
  std::function<TKestrelStatus(TKestrelLibrary*, TKestrelBase** failing)> call;
};

// Lets gtest print a case by its name instead of dumping the bytes of the struct, which holds a
// std::function.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Failures : public LibraryTest, public ::testing::WithParamInterface<FailureCase> {};

// Creates an image and, if asked, attaches packed rows from one shared buffer of 1 MiB filled with
// 100. The statuses of both calls are ignored, so the result can be null or have no pixels.
TKestrelImage* Make(TKestrelLibrary* root, int32_t w, int32_t h, uint32_t d, int32_t c,
                    bool pixels = true) {
  // The buffer is static so that it outlives every image attached to it.
  static std::vector<unsigned char> memory(1 << 20, 100);
  TKestrelImage* image = nullptr;
  root->CreateImage(w, h, d, c, &image);
  if (image != nullptr && pixels) {
    int64_t row = 0;
    kestrel::PackedRowBytes(w, d, c, &row);
    image->AttachPixels(d, c, int32_t(row), memory.data(), kstRowZeroFirst);
  }
  return image;
}

// Runs a match on a scene and releases everything it made.
TKestrelStatus Match(TKestrelImage* scene, TKestrelImage* templ, TKestrelImage* mask,
                     double minScore = 96.0) {
  TKestrelVectorRect* rects = nullptr;
  TKestrelVectorDouble* scores = nullptr;
  // The count starts at -1, so a failing call must actively reset it to 0 to pass the check below.
  int32_t count = -1;
  const TKestrelStatus s = scene->MatchTemplate(templ, mask, minScore, &rects, &scores, &count);
  if (s != kstOk) {
    EXPECT_EQ(rects, nullptr);
    EXPECT_EQ(scores, nullptr);
    EXPECT_EQ(count, 0);
  }
  if (rects) rects->Release();
  if (scores) scores->Release();
  return s;
}

// Keeps the objects of one failure case alive until the check has read LastError.
struct Holder {
  std::vector<TKestrelBase*> objects;
  ~Holder() {
    for (TKestrelBase* o : objects)
      if (o) o->Release();
  }
  template <class T>
  T* Keep(T* o) {
    objects.push_back(o);
    return o;
  }
};
// The case lambdas take no captures, so they reach the current test's Holder through this pointer.
// Each test sets it at the start and clears it at the end.
Holder* holder = nullptr;

const FailureCase kFailures[] = {
    {"unknown_information_code", kstUnsupported,
     [](TKestrelLibrary* r, TKestrelBase** f) {
       *f = r;
       TKestrelVersionInfo* info = nullptr;
       // The call asks for an information code the library does not support.
       return r->Information(2, &info);
     }},
    {"bad_depth", kstInvalidArgument,
     [](TKestrelLibrary* r, TKestrelBase** f) {
       *f = r;
       TKestrelImage* i = nullptr;
       return r->CreateImage(10, 10, 7, 1, &i);
     }},
    {"two_channels", kstInvalidArgument,
     [](TKestrelLibrary* r, TKestrelBase** f) {
       *f = r;
       TKestrelImage* i = nullptr;
       // Two channels are refused, while one and three are accepted elsewhere in these tests.
       return r->CreateImage(10, 10, kstDepth8U, 2, &i);
     }},
    {"bits_with_three_channels", kstInvalidArgument,
     [](TKestrelLibrary* r, TKestrelBase** f) {
       *f = r;
       TKestrelImage* i = nullptr;
       return r->CreateImage(10, 10, kstDepth1, 3, &i);
     }},
    {"negative_size", kstInvalidArgument,
     [](TKestrelLibrary* r, TKestrelBase** f) {
       *f = r;
       TKestrelImage* i = nullptr;
       return r->CreateImage(-1, 10, kstDepth8U, 1, &i);
     }},
    {"copy_from_null", kstInvalidArgument,
     [](TKestrelLibrary* r, TKestrelBase** f) {
       *f = r;
       TKestrelImage* i = nullptr;
       return r->CreateImageFromPixels(10, 10, kstDepth8U, 1, 10, nullptr, &i);
     }},
    {"copy_row_too_short", kstInvalidArgument,
     [](TKestrelLibrary* r, TKestrelBase** f) {
       *f = r;
       TKestrelImage* i = nullptr;
       static unsigned char px[300];
       // Ten pixels of 3 channels need 30 bytes per row, so a row of 29 is one byte short. The
       // 300-byte buffer covers 10 rows of 30 bytes.
       return r->CreateImageFromPixels(10, 10, kstDepth8U, 3, 29, px, &i);
     }},
    {"null_out_address", kstInvalidArgument,
     [](TKestrelLibrary* r, TKestrelBase** f) {
       *f = r;
       return r->CreateImage(10, 10, kstDepth8U, 1, nullptr);
     }},
    {"attach_row_too_short", kstInvalidArgument,
     [](TKestrelLibrary* r, TKestrelBase** f) {
       // The image is made without pixels so the attach under test is the first one. At 16 bits,
       // ten pixels need 20 bytes per row, so 19 is too short.
       TKestrelImage* i = holder->Keep(Make(r, 10, 10, kstDepth16U, 1, false));
       *f = i;
       static unsigned char px[400];
       return i->AttachPixels(kstDepth16U, 1, 19, px, kstRowZeroFirst);
     }},
    {"attach_null", kstInvalidArgument,
     [](TKestrelLibrary* r, TKestrelBase** f) {
       TKestrelImage* i = holder->Keep(Make(r, 10, 10, kstDepth8U, 1, false));
       *f = i;
       return i->AttachPixels(kstDepth8U, 1, 10, nullptr, kstRowZeroLast);
     }},
    {"resolution_not_a_number", kstInvalidArgument,
     [](TKestrelLibrary* r, TKestrelBase** f) {
       TKestrelImage* i = holder->Keep(Make(r, 10, 10, kstDepth8U, 1));
       *f = i;
       return i->SetResolution(std::nan(""));
     }},
    {"null_template", kstInvalidArgument,
     [](TKestrelLibrary* r, TKestrelBase** f) {
       TKestrelImage* s = holder->Keep(Make(r, 40, 40, kstDepth8U, 1));
       *f = s;
       // The scene is the failing object even though it is the template that is missing.
       return Match(s, nullptr, nullptr);
     }},
    {"scene_without_pixels", kstInvalidArgument,
     [](TKestrelLibrary* r, TKestrelBase** f) {
       TKestrelImage* s = holder->Keep(Make(r, 40, 40, kstDepth8U, 1, false));
       TKestrelImage* t = holder->Keep(Make(r, 4, 4, kstDepth8U, 1));
       *f = s;
       return Match(s, t, nullptr);
     }},
    {"empty_template", kstInvalidArgument,
     [](TKestrelLibrary* r, TKestrelBase** f) {
       TKestrelImage* s = holder->Keep(Make(r, 40, 40, kstDepth8U, 1));
       TKestrelImage* t = holder->Keep(Make(r, 0, 0, kstDepth8U, 1));
       *f = s;
       return Match(s, t, nullptr);
     }},
    {"mask_of_another_size", kstInvalidArgument,
     [](TKestrelLibrary* r, TKestrelBase** f) {
       TKestrelImage* s = holder->Keep(Make(r, 40, 40, kstDepth8U, 3));
       TKestrelImage* t = holder->Keep(Make(r, 8, 6, kstDepth8U, 3));
       // The mask is one row taller than the template (8 x 7 against 8 x 6).
       TKestrelImage* m = holder->Keep(Make(r, 8, 7, kstDepth8U, 1));
       *f = s;
       return Match(s, t, m);
     }},
    {"mask_with_three_channels", kstInvalidArgument,
     [](TKestrelLibrary* r, TKestrelBase** f) {
       TKestrelImage* s = holder->Keep(Make(r, 40, 40, kstDepth8U, 3));
       TKestrelImage* t = holder->Keep(Make(r, 8, 6, kstDepth8U, 3));
       // The mask has the template's size but three channels instead of one.
       TKestrelImage* m = holder->Keep(Make(r, 8, 6, kstDepth8U, 3));
       *f = s;
       return Match(s, t, m);
     }},
    {"minimum_not_a_number", kstInvalidArgument,
     [](TKestrelLibrary* r, TKestrelBase** f) {
       TKestrelImage* s = holder->Keep(Make(r, 40, 40, kstDepth8U, 1));
       TKestrelImage* t = holder->Keep(Make(r, 8, 6, kstDepth8U, 1));
       *f = s;
       return Match(s, t, nullptr, std::nan(""));
     }},
    {"float_scene_with_infinity", kstInvalidArgument,
     [](TKestrelLibrary* r, TKestrelBase** f) {
       // The array is static and refilled on every run. The row length is 40 floats * 4 bytes =
       // 160, and index 123 is row 3, column 3.
       static float px[40 * 40];
       for (float& v : px) v = 1.0f;
       px[123] = std::numeric_limits<float>::infinity();
       TKestrelImage* s = nullptr;
       r->CreateImageFromPixels(40, 40, kstDepth32F, 1, 160, px, &s);
       holder->Keep(s);
       TKestrelImage* t = holder->Keep(Make(r, 8, 6, kstDepth8U, 1));
       *f = s;
       return Match(s, t, nullptr);
     }},
    {"scene_too_large", kstOutOfMemory,
     [](TKestrelLibrary* r, TKestrelBase** f) {
       // The pixels are never read: the size is refused first.
       TKestrelImage* s = holder->Keep(Make(r, 1 << 20, 1 << 20, kstDepth8U, 1, false));
       static unsigned char px[16];
       // The status is ignored. A 2^20-byte row length over a 16-byte buffer is only ever passed
       // along, and the case expects the match to refuse the size with kstOutOfMemory.
       s->AttachPixels(kstDepth8U, 1, 1 << 20, px, kstRowZeroFirst);
       TKestrelImage* t = holder->Keep(Make(r, 8, 6, kstDepth8U, 1));
       *f = s;
       return Match(s, t, nullptr);
     }},
    {"null_out_vectors", kstInvalidArgument,
     [](TKestrelLibrary* r, TKestrelBase** f) {
       TKestrelImage* s = holder->Keep(Make(r, 40, 40, kstDepth8U, 1));
       TKestrelImage* t = holder->Keep(Make(r, 8, 6, kstDepth8U, 1));
       *f = s;
       int32_t count = 0;
       // Both result addresses are null while the count address is valid.
       return s->MatchTemplate(t, nullptr, 96, nullptr, nullptr, &count);
     }},
};

TEST_P(Failures, GiveTheirStatusAndAText) {
  Holder keep;
  // Points the lambdas at this test's Holder. Its destructor releases the kept objects only after
  // LastError has been read below.
  holder = &keep;
  TKestrelBase* failing = nullptr;
  EXPECT_EQ(GetParam().call(root.get(), &failing), GetParam().status);
  ASSERT_NE(failing, nullptr);
  EXPECT_STRNE(failing->LastError(), "");
  // The next successful call clears the text.
  if (failing == root.get()) {
    Ref<TKestrelVersionInfo> info;
    EXPECT_EQ(root->Information(kstInfoVersion, &info), kstOk);
    EXPECT_STREQ(root->LastError(), "");
  }
  // Clears the global so that it never points at the destroyed local Holder.
  holder = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Cases, Failures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LibraryTest, VectorsReadByIndexAndRefuseOthers) {
  std::mt19937 rng(11);
  TestImage scene = kestrel_test::Texture(80, 60, kstDepth8U, 3, rng);
  // The template is an exact 16 x 12 piece taken at (50, 30), so a perfect score of 100 is
  // expected there.
  const TestImage pattern = scene.Crop(50, 30, 16, 12);
  Ref<TKestrelImage> s, t;
  s.p = Copy(scene);
  t.p = Copy(pattern);
  Ref<TKestrelVectorRect> rects;
  Ref<TKestrelVectorDouble> scores;
  int32_t count = 0;
  ASSERT_EQ(s->MatchTemplate(t.get(), nullptr, 96.0, &rects, &scores, &count), kstOk);
  ASSERT_GE(count, 1);
  int32_t n = -1;
  EXPECT_EQ(rects->Count(&n), kstOk);
  EXPECT_EQ(n, count);
  EXPECT_EQ(scores->Count(&n), kstOk);
  EXPECT_EQ(n, count);
  TKestrelRectValue r{};
  double v = 0;
  ASSERT_EQ(rects->ValueAt(0, &r), kstOk);
  ASSERT_EQ(scores->ValueAt(0, &v), kstOk);
  EXPECT_EQ(r.x, 50);
  EXPECT_EQ(r.y, 30);
  EXPECT_EQ(r.width, 16);
  EXPECT_EQ(r.height, 12);
  EXPECT_DOUBLE_EQ(v, 100.0);
  // The indexes tried are one below the range, one past it (count) and the largest int32.
  for (int32_t bad : {-1, count, std::numeric_limits<int32_t>::max()}) {
    EXPECT_EQ(rects->ValueAt(bad, &r), kstIndexOutOfRange);
    EXPECT_STRNE(rects->LastError(), "");
    EXPECT_EQ(scores->ValueAt(bad, &v), kstIndexOutOfRange);
    EXPECT_STRNE(scores->LastError(), "");
  }
  // A null value address gives kstInvalidArgument. The successful read that follows must then
  // clear the error text.
  EXPECT_EQ(scores->ValueAt(0, nullptr), kstInvalidArgument);
  EXPECT_EQ(scores->ValueAt(0, &v), kstOk);
  EXPECT_STREQ(scores->LastError(), "");
}

// The same pixels given top-down, bottom-up and as a copy must match alike,
// and a match is reported where it is in the logical image.
TEST_F(LibraryTest, AttachedPixelsHonourTheRowOrder) {
  std::mt19937 rng(21);
  const TestImage scene = kestrel_test::Texture(90, 64, kstDepth8U, 3, rng);
  const TestImage pattern = scene.Crop(12, 40, 20, 14);
  // Rows padded to four bytes, as the program's bitmaps are.
  const int32_t rowLength = (scene.rowBytes + 3) / 4 * 4;
  // Padding bytes are filled with 0xEE, so they differ from the packed copy if they are ever read
  // as pixels.
  std::vector<unsigned char> topDown(size_t(rowLength) * scene.height, 0xEE);
  std::vector<unsigned char> bottomUp(topDown.size(), 0xEE);
  for (int32_t y = 0; y < scene.height; ++y) {
    std::memcpy(&topDown[size_t(y) * rowLength], &scene.bytes[size_t(y) * scene.rowBytes],
                size_t(scene.rowBytes));
    // Logical row y is stored at buffer row height - 1 - y, so the buffer starts with the logical
    // last row.
    std::memcpy(&bottomUp[size_t(scene.height - 1 - y) * rowLength],
                &scene.bytes[size_t(y) * scene.rowBytes], size_t(scene.rowBytes));
  }
  struct Variant {
    const char* name;
    unsigned char* lowest;
    int32_t order;
  };
  // The third variant passes 1 as the order and must behave like the top-down one.
  const Variant variants[] = {{"top-down", topDown.data(), kstRowZeroFirst},
                              {"bottom-up", bottomUp.data(), kstRowZeroLast},
                              {"top-down, any true", topDown.data(), 1}};
  Ref<TKestrelImage> t;
  t.p = Copy(pattern);
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    Ref<TKestrelImage> s;
    ASSERT_EQ(root->CreateImage(scene.width, scene.height, kstDepth8U, 3, &s), kstOk);
    ASSERT_EQ(s->AttachPixels(kstDepth8U, 3, rowLength, v.lowest, v.order), kstOk);
    Ref<TKestrelVectorRect> rects;
    Ref<TKestrelVectorDouble> scores;
    int32_t count = 0;
    // Every variant must give exactly one match at 99 or more, at the logical position (12, 40).
    ASSERT_EQ(s->MatchTemplate(t.get(), nullptr, 99.0, &rects, &scores, &count), kstOk)
        << s->LastError();
    ASSERT_EQ(count, 1);
    TKestrelRectValue r{};
    rects->ValueAt(0, &r);
    EXPECT_EQ(r.x, 12);
    EXPECT_EQ(r.y, 40);
  }
}

// A wrapped 8-bit mask (the alpha channel) works like a copied one and keeps
// excluded pixels out of the score.
TEST_F(LibraryTest, MaskedMatchIgnoresExcludedPixels) {
  std::mt19937 rng(8);
  TestImage scene = kestrel_test::Texture(80, 60, kstDepth8U, 3, rng);
  TestImage pattern = scene.Crop(30, 20, 20, 16);
  TestImage mask(20, 16, kstDepth8U, 1);
  // The left ten columns are included (255) and the right ten are excluded (0).
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 20; ++x) mask.Set(x, y, 0, x < 10 ? 255 : 0);
  // Spoil the excluded half of the template: the masked match is still perfect.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 10; x < 20; ++x)
      for (int32_t c = 0; c < 3; ++c) pattern.Set(x, y, c, 255 - pattern.Get(x, y, c));
  Ref<TKestrelImage> s, t, m;
  s.p = Copy(scene);
  t.p = Copy(pattern);
  // The mask is attached from the TestImage's bytes rather than copied.
  ASSERT_EQ(root->CreateImage(20, 16, kstDepth8U, 1, &m), kstOk);
  ASSERT_EQ(m->AttachPixels(kstDepth8U, 1, mask.rowBytes, mask.bytes.data(), kstRowZeroFirst),
            kstOk);
  Ref<TKestrelVectorRect> rects;
  Ref<TKestrelVectorDouble> scores;
  int32_t count = 0;
  ASSERT_EQ(s->MatchTemplate(t.get(), m.get(), 96.0, &rects, &scores, &count), kstOk);
  ASSERT_GE(count, 1);
  TKestrelRectValue r{};
  double v = 0;
  rects->ValueAt(0, &r);
  scores->ValueAt(0, &v);
  EXPECT_EQ(r.x, 30);
  EXPECT_EQ(r.y, 20);
  EXPECT_NEAR(v, 100.0, 1e-9);
  Ref<TKestrelVectorRect> rects2;
  Ref<TKestrelVectorDouble> scores2;
  // The same spoiled template without the mask must find nothing. The count variable is reused
  // here.
  ASSERT_EQ(s->MatchTemplate(t.get(), nullptr, 96.0, &rects2, &scores2, &count), kstOk);
  EXPECT_EQ(count, 0) << "without the mask the spoiled half must cost the match";
}

TEST_F(LibraryTest, ReferenceCountsAreExact) {
  TKestrelImage* image = nullptr;
  // A new object starts at a count of 1. AddRef and Release return the new count.
  ASSERT_EQ(root->CreateImage(4, 4, kstDepth8U, 1, &image), kstOk);
  EXPECT_EQ(image->AddRef(), 2);
  EXPECT_EQ(image->AddRef(), 3);
  EXPECT_EQ(image->Release(), 2);
  EXPECT_EQ(image->Release(), 1);
  // After the count reaches 0 the pointer is not used again.
  EXPECT_EQ(image->Release(), 0);

  // Vectors outlive the images they came from; the root outlives nothing it made.
  std::mt19937 rng(2);
  const TestImage scene = kestrel_test::Texture(30, 20, kstDepth8U, 1, rng);
  // Over 200 rounds, the scene and template are released before their result vectors. The vectors
  // must still count correctly, and each version-info object starts and ends on its own count.
  for (int i = 0; i < 200; ++i) {
    TKestrelImage* s = Copy(scene);
    TKestrelImage* t = Copy(scene.Crop(3, 4, 6, 5));
    TKestrelVectorRect* rects = nullptr;
    TKestrelVectorDouble* scores = nullptr;
    int32_t count = 0;
    // The minimum here is 90, below the 96 used elsewhere.
    ASSERT_EQ(s->MatchTemplate(t, nullptr, 90, &rects, &scores, &count), kstOk);
    EXPECT_EQ(s->Release(), 0);
    EXPECT_EQ(t->Release(), 0);
    EXPECT_EQ(rects->AddRef(), 2);
    EXPECT_EQ(rects->Release(), 1);
    EXPECT_EQ(rects->Release(), 0);
    EXPECT_EQ(scores->Release(), 0);
    TKestrelVersionInfo* info = nullptr;
    ASSERT_EQ(root->Information(kstInfoVersion, &info), kstOk);
    EXPECT_EQ(info->Release(), 0);
  }
}

TEST_F(LibraryTest, CopiedImagesAreIndependentOfTheSource) {
  std::mt19937 rng(4);
  TestImage scene = kestrel_test::Texture(40, 30, kstDepth16U, 1, rng);
  const TestImage pattern = scene.Crop(20, 10, 8, 8);
  Ref<TKestrelImage> s, t;
  s.p = Copy(scene);
  t.p = Copy(pattern);
  std::fill(scene.bytes.begin(), scene.bytes.end(), 0);   // the copy must not notice
  Ref<TKestrelVectorRect> rects;
  Ref<TKestrelVectorDouble> scores;
  int32_t count = 0;
  // A match at 99 or more at (20, 10) proves the copy kept the pixels that were there before the
  // source was cleared.
  ASSERT_EQ(s->MatchTemplate(t.get(), nullptr, 99.0, &rects, &scores, &count), kstOk);
  ASSERT_EQ(count, 1);
  TKestrelRectValue r{};
  rects->ValueAt(0, &r);
  EXPECT_EQ(r.x, 20);
  EXPECT_EQ(r.y, 10);
}

// Copies take storage that earlier images gave back, uncleared: every byte
// of a copy must still be the source's, whether its rows are packed in the
// source or spaced apart, and whether the storage was larger before.
TEST_F(LibraryTest, CopiesInReusedStorageHoldExactlyTheSourceRows) {
  // Packed rows are 301 * 3 = 903 bytes, an odd length with no padding to a multiple of four.
  constexpr int32_t kWidth = 301, kHeight = 203;
  const int32_t packed = kWidth * 3;
  struct Case {
    const char* name;
    int32_t rowLength;
    int32_t earlierHeight;   // of the image whose storage is given back first
  };
  // Spaced rows are 903 + 13 = 916 bytes, and the larger earlier image has 40 more rows than the
  // copy.
  const Case cases[] = {{"packed rows, same size", packed, kHeight},
                        {"spaced rows, same size", packed + 13, kHeight},
                        {"packed rows, larger before", packed, kHeight + 40}};
  std::mt19937 rng(12);
  std::uniform_int_distribution<int> sample(0, 255);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::vector<unsigned char> stale(size_t(packed) * c.earlierHeight, 0xA5);
      Ref<TKestrelImage> earlier;
      ASSERT_EQ(root->CreateImageFromPixels(kWidth, c.earlierHeight, kstDepth8U, 3, packed,
                                            stale.data(), &earlier),
                kstOk);
    }
    std::vector<unsigned char> source(size_t(c.rowLength) * kHeight);
    for (unsigned char& b : source) b = static_cast<unsigned char>(sample(rng));
    Ref<TKestrelImage> copy;
    ASSERT_EQ(root->CreateImageFromPixels(kWidth, kHeight, kstDepth8U, 3, c.rowLength,
                                          source.data(), &copy),
              kstOk);
    int32_t rowLength = 0;
    ASSERT_EQ(copy->RowLength(&rowLength), kstOk);
    // The copy is packed to 903 bytes whatever the spacing of the source.
    EXPECT_EQ(rowLength, packed);
    for (int32_t y = 0; y < kHeight; ++y) {
      const void* row = nullptr;
      ASSERT_EQ(copy->Row(y, &row), kstOk);
      // Each row of the copy must equal the source row starting at byte rowLength * y.
      ASSERT_EQ(std::memcmp(row, source.data() + size_t(c.rowLength) * y, size_t(packed)), 0)
          << "row " << y;
    }
  }
}

}   // namespace

// Threads sharing the root each read the text of their own last call: one
// thread's successes neither clear nor overwrite another's failure.
TEST_F(LibraryTest, EachThreadReadsItsOwnLastError) {
  constexpr int kRounds = 2000;
  std::atomic<int> wrongTexts{0};
  // The negative width always fails, and the text read right after must not be empty.
  std::thread failing([&] {
    for (int i = 0; i < kRounds; ++i) {
      TKestrelImage* image = nullptr;
      if (root->CreateImage(-1, 10, kstDepth8U, 1, &image) != kstInvalidArgument ||
          std::string(root->LastError()).empty())
        ++wrongTexts;
    }
  });
  // This thread runs against the same root at the same time, and each of its texts must stay
  // empty.
  std::thread succeeding([&] {
    for (int i = 0; i < kRounds; ++i) {
      TKestrelImage* image = nullptr;
      if (root->CreateImage(4, 4, kstDepth8U, 1, &image) != kstOk ||
          std::string(root->LastError()) != "")
        ++wrongTexts;
      if (image != nullptr) image->Release();
    }
  });
  failing.join();
  succeeding.join();
  // The checks inside the threads only count mismatches. The total is asserted here after both
  // threads have joined.
  EXPECT_EQ(wrongTexts.load(), 0);
}
