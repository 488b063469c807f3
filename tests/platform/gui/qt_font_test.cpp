// Font heights as Qt draws them: a positive height is the face's cell
// (ascent plus descent) met exactly through a fractional em, a negative
// height the em itself, unchanged.
#include "qt_font.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFontMetricsF>
#include <QRawFont>

#include "test_application.h"

namespace {

class ApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { TestApplication(); }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

int BigEndian16(const QByteArray& table, int offset, bool isSigned) {
  const int v = (uint8_t(table[offset]) << 8) | uint8_t(table[offset + 1]);
  return isSigned && v >= 0x8000 ? v - 0x10000 : v;
}

// The face's own numbers, read from its tables: units per em (head), and
// ascender and descender (hhea), the cell the face reports on this system.
struct FaceNumbers {
  int unitsPerEm = 0, ascender = 0, descender = 0;
};

FaceNumbers NumbersOf(const platform::TFont& font) {
  QFont f(QString::fromStdString(font.Name));
  f.setBold(font.Style & platform::fsBold);
  f.setPixelSize(64);
  const QRawFont raw = QRawFont::fromFont(f);
  const QByteArray head = raw.fontTable("head"), hhea = raw.fontTable("hhea");
  if (head.size() < 20 || hhea.size() < 10) return {};
  return FaceNumbers{BigEndian16(head, 18, false), BigEndian16(hhea, 4, true),
                     BigEndian16(hhea, 6, true)};
}

TEST(QtFont, APositiveHeightIsTheFacesCellThroughAFractionalEm) {
  const platform::TFont faces[] = {
      {"Arial", 0, 0, 0},       {"Arial", 0, 0, platform::fsBold}, {"Times New Roman", 0, 0, 0},
      {"Courier New", 0, 0, 0}, {"DejaVu Sans", 0, 0, 0},
  };
  for (platform::TFont font : faces)
    for (const int h : {8, 12, 13, 16, 21, 27, 40, 100}) {
      font.Height = h;
      SCOPED_TRACE(testing::Message()
                   << font.Name << " style " << int(font.Style) << " height " << h);
      const FaceNumbers n = NumbersOf(font);
      ASSERT_GT(n.unitsPerEm, 0);
      const double em = double(h) * n.unitsPerEm / (n.ascender - n.descender);
      EXPECT_NEAR(platform::ExactEmPixelsFor(font), em, 1e-9);
      const platform::TScaledQFont scaled = platform::MakeScaledQFont(font);
      EXPECT_NEAR(scaled.Font.pixelSize() * scaled.Scale, em, 1e-9);
      EXPECT_EQ(scaled.Font.pixelSize(), std::max(1, int(std::lround(em))));
      // Qt keeps metrics in 1/64 pixel at the whole size; scaled, the cell
      // lands within that of the height.
      const QFontMetricsF m(scaled.Font);
      EXPECT_NEAR((m.ascent() + m.descent()) * scaled.Scale, h, 2.0 / 64 * scaled.Scale);
    }
}

TEST(QtFont, ANegativeHeightIsTheEmUnscaled) {
  for (const int h : {7, 12, 21, 40}) {
    const platform::TFont font{"Arial", -h, 0, platform::fsBold};
    EXPECT_EQ(platform::ExactEmPixelsFor(font), h);
    const platform::TScaledQFont scaled = platform::MakeScaledQFont(font);
    EXPECT_EQ(scaled.Scale, 1.0);
    EXPECT_EQ(scaled.Font.pixelSize(), h);
    EXPECT_EQ(scaled.Font.pixelSize(), platform::MakeQFont(font).pixelSize());
  }
}

TEST(QtFont, AbsurdHeightsStayBounded) {
  for (const int h : {2000000000, -2000000000, 1}) {
    const platform::TFont font{"Arial", h, 0, 0};
    const platform::TScaledQFont scaled = platform::MakeScaledQFont(font);
    EXPECT_GE(scaled.Font.pixelSize(), 1);
    EXPECT_LE(scaled.Font.pixelSize(), 4096);
    EXPECT_GT(scaled.Scale, 0);
  }
}

}   // namespace
