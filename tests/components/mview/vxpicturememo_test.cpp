// The memo of display pictures: a picture comes back only for a source equal
// in every byte (pixels, alpha, size) under the same settings, the most
// recently used are kept up to the limit, and what is not small 24-bit is
// never copied in.
#include "vxpicturememo.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mview_support.h"

namespace {

TVXPictureRecipe DemoRecipe() {
  TVXPictureRecipe r;
  r.BoxWidth = 120;
  r.BoxHeight = 120;
  r.Shadow = 14;
  r.Filter = rfFastLinear;
  r.ShadowOffsetX = 4;
  r.ShadowOffsetY = 4;
  r.ShadowIntensity = 70;
  r.ShadowRadius = 3.5;
  return r;
}

// A "made" picture distinct for each seed.
std::unique_ptr<TVXBitmap> Made(int seed) {
  auto made = std::make_unique<TVXBitmap>();
  MakePatternBitmap(*made, 20, 10, seed, true);
  return made;
}

bool SameBitmaps(TVXBitmap& a, TVXBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
    return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (!(a.Pixels24(x, y) == b.Pixels24(x, y))) return false;
  return a.HasAlphaChannel() == b.HasAlphaChannel();
}

}   // namespace

TEST(TVXPictureMemo, SameSourceAndRecipeGiveThePictureBack) {
  TVXPictureMemo memo;
  TVXBitmap source;
  MakePatternBitmap(source, 31, 17, 3, true);
  auto made = Made(7);
  const TRect rect{4, 5, 36, 23};
  memo.Remember(source, DemoRecipe(), *made, rect);
  // A bitmap of its own with the same bytes, as a store gives back.
  TVXBitmap again;
  MakePatternBitmap(again, 31, 17, 3, true);
  TRect found{};
  TVXBitmap* picture = memo.Find(again, DemoRecipe(), found);
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(SameBitmaps(*picture, *made));
  EXPECT_EQ(found, rect);
  EXPECT_EQ(memo.Hits(), 1);
}

TEST(TVXPictureMemo, AMissHandsItsHashToTheRememberThatFollows) {
  // The display path asks, misses, makes the picture and remembers it with
  // the hash the miss computed: the entry must be found as if hashed anew,
  // for this source and for an equal one, and not for another source.
  TVXPictureMemo memo;
  TVXBitmap source, other;
  MakePatternBitmap(source, 31, 17, 3, true);
  MakePatternBitmap(other, 31, 17, 4, true);
  TRect found{};
  std::optional<uint64_t> hash;
  EXPECT_EQ(memo.Find(source, DemoRecipe(), found, &hash), nullptr);   // empty memo
  ASSERT_TRUE(hash.has_value());
  auto made = Made(7);
  memo.Remember(source, DemoRecipe(), *made, TRect{1, 2, 3, 4}, hash);
  std::optional<uint64_t> again;
  ASSERT_NE(memo.Find(source, DemoRecipe(), found, &again), nullptr);
  EXPECT_EQ(again, hash);
  EXPECT_EQ(found, (TRect{1, 2, 3, 4}));
  TVXBitmap copy;
  MakePatternBitmap(copy, 31, 17, 3, true);
  EXPECT_NE(memo.Find(copy, DemoRecipe(), found), nullptr);
  std::optional<uint64_t> otherHash;
  EXPECT_EQ(memo.Find(other, DemoRecipe(), found, &otherHash), nullptr);
  EXPECT_NE(otherHash, hash);
  // Remembered without a hash, it is computed: the same entry replaces the first.
  memo.Remember(source, DemoRecipe(), *Made(8), TRect{}, std::nullopt);
  EXPECT_EQ(memo.Count(), 1u);
}

TEST(TVXPictureMemo, AnyDifferenceInSourceOrRecipeIsAMiss) {
  using Change = std::function<void(TVXBitmap&, TVXPictureRecipe&)>;
  const std::vector<std::pair<std::string, Change>> cases = {
      {"last byte of the last row",
       [](TVXBitmap& s, TVXPictureRecipe&) { s.Scanline(s.Height() - 1)[s.Width() * 3 - 1] ^= 1; }},
      {"first byte", [](TVXBitmap& s, TVXPictureRecipe&) { s.Scanline(0)[0] ^= 0x80; }},
      {"one alpha byte",
       [](TVXBitmap& s, TVXPictureRecipe&) { s.AlphaChannel()->Scanline(8)[30] ^= 1; }},
      {"alpha removed", [](TVXBitmap& s, TVXPictureRecipe&) { s.RemoveAlphaChannel(); }},
      {"box width", [](TVXBitmap&, TVXPictureRecipe& r) { r.BoxWidth = 119; }},
      {"box height", [](TVXBitmap&, TVXPictureRecipe& r) { r.BoxHeight = 121; }},
      {"icon", [](TVXBitmap&, TVXPictureRecipe& r) { r.Picture = false; }},
      {"stretch", [](TVXBitmap&, TVXPictureRecipe& r) { r.StretchSmall = true; }},
      {"alpha off", [](TVXBitmap&, TVXPictureRecipe& r) { r.EnableAlpha = false; }},
      {"shadow size", [](TVXBitmap&, TVXPictureRecipe& r) { r.Shadow = 0; }},
      {"clipping", [](TVXBitmap&, TVXPictureRecipe& r) { r.Clipping = 10; }},
      {"filter", [](TVXBitmap&, TVXPictureRecipe& r) { r.Filter = rfNone; }},
      {"offset x", [](TVXBitmap&, TVXPictureRecipe& r) { r.ShadowOffsetX = 5; }},
      {"offset y", [](TVXBitmap&, TVXPictureRecipe& r) { r.ShadowOffsetY = 3; }},
      {"intensity", [](TVXBitmap&, TVXPictureRecipe& r) { r.ShadowIntensity = 71; }},
      {"radius", [](TVXBitmap&, TVXPictureRecipe& r) { r.ShadowRadius = 3.25; }},
      {"colour",
       [](TVXBitmap&, TVXPictureRecipe& r) {
         r.ShadowColour = TRGB{0, 0, 1};
       }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    TVXPictureMemo memo;
    TVXBitmap source;
    MakePatternBitmap(source, 31, 17, 3, true);
    auto made = Made(1);
    memo.Remember(source, DemoRecipe(), *made, TRect{0, 0, 31, 17});
    TVXPictureRecipe recipe = DemoRecipe();
    change(source, recipe);
    TRect found{};
    EXPECT_EQ(memo.Find(source, recipe, found), nullptr);
  }
  // The same bytes laid out in another size.
  TVXPictureMemo memo;
  TVXBitmap wide(6, 4, vx24RGB), tall(4, 6, vx24RGB);
  for (TVXBitmap* b : {&wide, &tall})
    for (int y = 0; y < b->Height(); ++y)
      for (int x = 0; x < b->Width(); ++x) b->SetPixels24(x, y, TRGB{0x30, 0x20, 0x10});
  auto made = Made(2);
  memo.Remember(wide, DemoRecipe(), *made, TRect{0, 0, 6, 4});
  TRect found{};
  EXPECT_EQ(memo.Find(tall, DemoRecipe(), found), nullptr);
  EXPECT_NE(memo.Find(wide, DemoRecipe(), found), nullptr);
}

TEST(TVXPictureMemo, KeepsTheMostRecentlyUsedUpToItsLimit) {
  TVXPictureMemo memo(2);
  std::vector<std::unique_ptr<TVXBitmap>> sources;
  for (int seed = 0; seed < 3; ++seed) {
    sources.push_back(std::make_unique<TVXBitmap>());
    MakePatternBitmap(*sources.back(), 12, 9, seed);
  }
  auto made = Made(0);
  TRect found{};
  memo.Remember(*sources[0], DemoRecipe(), *made, TRect{});
  memo.Remember(*sources[1], DemoRecipe(), *made, TRect{});
  ASSERT_NE(memo.Find(*sources[0], DemoRecipe(), found), nullptr);   // 0 used last
  memo.Remember(*sources[2], DemoRecipe(), *made, TRect{});          // 1 goes
  EXPECT_EQ(memo.Count(), 2u);
  EXPECT_NE(memo.Find(*sources[0], DemoRecipe(), found), nullptr);
  EXPECT_EQ(memo.Find(*sources[1], DemoRecipe(), found), nullptr);
  EXPECT_NE(memo.Find(*sources[2], DemoRecipe(), found), nullptr);
  // Made again, a source replaces its older copy instead of adding one.
  memo.Remember(*sources[2], DemoRecipe(), *Made(5), TRect{1, 2, 3, 4});
  EXPECT_EQ(memo.Count(), 2u);
  ASSERT_NE(memo.Find(*sources[2], DemoRecipe(), found), nullptr);
  EXPECT_EQ(found, (TRect{1, 2, 3, 4}));
  memo.SetLimit(0);
  EXPECT_EQ(memo.Count(), 0u);
  memo.Remember(*sources[0], DemoRecipe(), *made, TRect{});
  EXPECT_EQ(memo.Count(), 0u);
}

TEST(TVXPictureMemo, OnlySmall24BitSourcesAreCopiedIn) {
  struct Case {
    const char* name;
    int width, height;
    TVXPixelFormat format;
    bool kept;
  };
  // 4 bytes a pixel (colour and alpha) count against the largest source.
  const int side = 512;
  const Case cases[] = {
      {"small 24-bit", 40, 30, vx24RGB, true},
      {"at the largest size", side, int(TVXPictureMemo::kLargestSource / 4 / side), vx24RGB, true},
      {"one row more", side, int(TVXPictureMemo::kLargestSource / 4 / side) + 1, vx24RGB, false},
      {"8-bit gray", 40, 30, vx8g, false},
      {"1-bit", 40, 30, vx1g, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVXPictureMemo memo;
    TVXBitmap source(c.width, c.height, c.format);
    auto made = Made(0);
    memo.Remember(source, DemoRecipe(), *made, TRect{});
    EXPECT_EQ(memo.Count(), c.kept ? 1u : 0u);
    EXPECT_EQ(TVXPictureMemo::Memorable(source), c.kept);
  }
}
