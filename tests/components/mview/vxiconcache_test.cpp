// The file-type icon cache: one request to the source per type and size,
// shared pictures, the oldest icon dropped past the limit.
#include "vxiconcache.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "vxxBitmaps.h"

namespace {

// A source that draws each request in a grey of its own and counts the
// requests per file name; names starting with "none" have no icon.
struct CountingSource {
  std::map<std::string, int> Asked;
  int Made = 0;
  TVXIconCache::TIconSource Source() {
    return [this](const std::string& fileName, int size, TVXBitmap& icon) {
      ++Asked[fileName];
      if (fileName.rfind("none", 0) == 0) return false;
      icon.Allocate(size, size, vx24RGB);
      const uint8_t grey = uint8_t(++Made);
      icon.Fill(TColor(grey * 0x010101));
      return true;
    };
  }
};

uint8_t GreyOf(TVXBitmap& icon) { return icon.Scanline(0)[0]; }

}   // namespace

TEST(IconCache, OneRequestPerTypeAndSize) {
  CountingSource counting;
  TVXIconCache cache(counting.Source());
  struct Case {
    const char* FileName;
    int Size;
    uint8_t Grey;   // which request made the picture returned
  } cases[] = {
      {"/a/one.xyz", 32, 1}, {"/b/two.XYZ", 32, 1},   // same extension, any case or folder
      {"/a/one.xyz", 48, 2},                          // another size is another icon
      {"/a/one.abc", 32, 3}, {"/a/README", 32, 4},    // no extension: the name is the type
      {"/b/README", 32, 4},  {"/a/other", 32, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.FileName);
    TVXBitmap icon;
    ASSERT_TRUE(cache.Get(c.FileName, c.Size, icon));
    EXPECT_EQ(icon.Width(), c.Size);
    EXPECT_EQ(GreyOf(icon), c.Grey);
  }
  EXPECT_EQ(counting.Made, 5);
  EXPECT_EQ(cache.Count(), 5u);
}

TEST(IconCache, AMissingIconIsAskedForAgain) {
  CountingSource counting;
  TVXIconCache cache(counting.Source());
  TVXBitmap icon;
  EXPECT_FALSE(cache.Get("none.xyz", 32, icon));
  EXPECT_FALSE(cache.Get("none.xyz", 32, icon));
  EXPECT_EQ(counting.Asked["none.xyz"], 2);
  EXPECT_EQ(cache.Count(), 0u);
}

// Past the limit the icon used longest ago goes; one used since stays.
TEST(IconCache, KeepsTheIconsUsedLast) {
  CountingSource counting;
  TVXIconCache cache(counting.Source());
  TVXBitmap icon;
  for (size_t i = 0; i < TVXIconCache::kLimit; ++i)
    ASSERT_TRUE(cache.Get("f.t" + std::to_string(i), 16, icon));
  ASSERT_TRUE(cache.Get("g.t0", 16, icon));    // type 0 used again
  ASSERT_TRUE(cache.Get("f.new", 16, icon));   // drops type 1
  EXPECT_EQ(cache.Count(), TVXIconCache::kLimit);

  ASSERT_TRUE(cache.Get("f.t0", 16, icon));
  EXPECT_EQ(counting.Asked["f.t0"], 1);
  ASSERT_TRUE(cache.Get("f.t1", 16, icon));
  EXPECT_EQ(counting.Asked["f.t1"], 2);

  cache.Clear();
  EXPECT_EQ(cache.Count(), 0u);
  ASSERT_TRUE(cache.Get("f.t0", 16, icon));
  EXPECT_EQ(counting.Asked["f.t0"], 2);
}
