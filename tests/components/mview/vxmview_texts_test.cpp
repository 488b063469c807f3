// The thumbnail texts: which text each place shows, the room the lines take
// from the picture box, where they land on screen, and the info column of the
// wider styles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls.h"
#include "gdi_bitmap.h"
#include "mview_support.h"
#include "vcl_canvas.h"
#include "vxmview.h"

namespace {

using platform::GdiBitmap;

// A row of 150 x 120 thumbnails on white, each a plain white picture, so
// that any dark pixel is text.
struct Row {
  ScopedTempFolder temp;
  std::unique_ptr<platform::Form> form = ShownForm(1000, 400);
  std::unique_ptr<TVantorMView> view;

  explicit Row(int entries) {
    view = std::make_unique<TVantorMView>(form.get());
    view->SetBounds(0, 0, 902, 300);
    view->SetThumbWidth(150);
    view->SetThumbHeight(120);
    view->SetThumbnailsBorderWidth(0);
    view->SetBackground(clWhite);
    view->SetThumbnailsBackground(clWhite);
    view->SetThumbnailsBackgroundSelected(clWhite);
    view->SetThumbnailsBackgroundHover(clNone);
    ProcessEvents();
    for (int i = 0; i < entries; ++i) {
      view->InsertImage(i);
      TVXBitmap picture(40, 30, vx24RGB);
      picture.Fill(255);
      view->SetImage(i, &picture);
      view->SetImageFileName(i, "/pictures/holiday/beach" + std::to_string(i) + ".png");
    }
  }

  std::unique_ptr<GdiBitmap> Screen() {
    auto screen = std::make_unique<GdiBitmap>();
    view->Invalidate();
    ProcessEvents();
    EXPECT_TRUE(view->GrabClient(*screen));
    return screen;
  }
};

// The height of the font's text cell, as the canvas measures it.
int FontHeight(const platform::TFont& font) {
  GdiBitmap probe;
  probe.Reset(1, 1, 24);
  platform::VclCanvas canvas(&probe);
  canvas.SetFont(font);
  return canvas.TextHeight("Ag");
}

int DarkPixels(const GdiBitmap& screen, int left, int top, int right, int bottom) {
  int dark = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, screen.Height()); ++y)
    for (int x = std::max(left, 0); x < std::min(right, screen.Width()); ++x) {
      const uint8_t* p = screen.Row(y) + x * 3;
      dark += (p[0] < 128 && p[1] < 128 && p[2] < 128) ? 1 : 0;
    }
  return dark;
}

}   // namespace

TEST(TVantorMViewTexts, EachPlaceShowsTheEntrysOwnTextOrTheDefaultKind) {
  Row row(3);
  TVantorMView& v = *row.view;
  v.MultiBitmap().Entry(1)->BottomText = "own words";
  struct Case {
    TVXDisplayText kind;
    int index;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {vxdtNone, 0, ""},
      {vxdtNone, 1, ""},   // an own text needs a place that shows text
      {vxdtFileName, 0, "beach0.png"},
      {vxdtFullPath, 2, "/pictures/holiday/beach2.png"},
      {vxdtDimensions, 0, "40 x 30"},
      {vxdtIndex, 2, "3"},
      {vxdtFileName, 1, "own words"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.kind) << " entry " << c.index);
    v.SetDefaultBottomText(c.kind);
    EXPECT_EQ(v.ThumbnailText(c.index, vxtpBottom), c.expected);
  }
  EXPECT_EQ(v.ThumbnailText(7, vxtpBottom), "");
}

// Each shown text takes font height + 2 + TextMargin from the picture box:
// the top text from an upper gap of at most 12, info and bottom text below.
TEST(TVantorMViewTexts, ShownTextsTakeTheirLinesFromThePictureBox) {
  Row row(1);
  TVantorMView& v = *row.view;
  platform::TFont big;
  big.Height = -20;
  v.SetBottomTextFont(big);
  const int small = FontHeight(v.TopTextFont());
  const int large = FontHeight(big);
  ASSERT_GT(large, small);
  struct Case {
    TVXDisplayText top, bottom, info;
    int margin;
    int upperGap;
    int takenFromHeight;
  };
  const std::vector<Case> cases = {
      {vxdtNone, vxdtNone, vxdtNone, 0, 0, 0},
      {vxdtFileName, vxdtNone, vxdtNone, 0, 0, small + 2},
      {vxdtNone, vxdtFileName, vxdtNone, 0, 0, large + 2},
      {vxdtNone, vxdtNone, vxdtIndex, 3, 0, small + 2 + 3},
      {vxdtFileName, vxdtIndex, vxdtDimensions, 1, 0, (small + 3) + (large + 3) + (small + 3)},
      // An upper gap above 12 already leaves room: it does not grow.
      {vxdtFileName, vxdtNone, vxdtNone, 0, 20, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << int(c.top) << int(c.bottom) << int(c.info) << " margin " << c.margin);
    v.SetTextMargin(c.margin);
    v.SetUpperGap(c.upperGap);
    v.SetDefaultTopText(c.top);
    v.SetDefaultBottomText(c.bottom);
    v.SetDefaultInfoText(c.info);
    EXPECT_EQ(v.PictureBoxSize().Y, 120 - c.takenFromHeight);
    EXPECT_EQ(v.PictureBoxSize().X, 150);
  }
}

// The top text is drawn in the line above the picture box, info and bottom
// texts in the lines below it, each in its own font colour.
TEST(TVantorMViewTexts, TextsLandInTheirLines) {
  Row row(2);
  TVantorMView& v = *row.view;
  platform::TFont black;
  black.Color = 0x000000;
  v.SetTopTextFont(black);
  v.SetBottomTextFont(black);
  v.SetInfoTextFont(black);
  struct Case {
    TVXDisplayText top, info, bottom;
  };
  for (const Case& c :
       {Case{vxdtFileName, vxdtNone, vxdtNone}, Case{vxdtNone, vxdtDimensions, vxdtNone},
        Case{vxdtNone, vxdtNone, vxdtFileName}, Case{vxdtIndex, vxdtDimensions, vxdtFileName}}) {
    SCOPED_TRACE(testing::Message() << int(c.top) << int(c.info) << int(c.bottom));
    v.SetDefaultTopText(c.top);
    v.SetDefaultInfoText(c.info);
    v.SetDefaultBottomText(c.bottom);
    const auto shot = row.Screen();
    const GdiBitmap& screen = *shot;
    const TRect f = v.ThumbnailRect(1);
    const int topLine = v.TextHeightOf(c.top, black);
    const int infoLine = v.TextHeightOf(c.info, black);
    const int bottomLine = v.TextHeightOf(c.bottom, black);
    const int boxTop = f.Top + topLine;
    const int boxBottom = boxTop + v.PictureBoxSize().Y;
    EXPECT_EQ(DarkPixels(screen, f.Left, f.Top, f.Right, boxTop) > 0, c.top != vxdtNone);
    EXPECT_EQ(DarkPixels(screen, f.Left, boxTop, f.Right, boxBottom),
              0);   // the white picture's box
    EXPECT_EQ(DarkPixels(screen, f.Left, boxBottom, f.Right, boxBottom + infoLine) > 0,
              c.info != vxdtNone);
    EXPECT_EQ(DarkPixels(screen, f.Left, boxBottom + infoLine, f.Right,
                         boxBottom + infoLine + bottomLine) > 0,
              c.bottom != vxdtNone);
    // Nothing spills out of the frame.
    EXPECT_EQ(DarkPixels(screen, f.Right, f.Top, f.Right + 4, f.Bottom), 0);
    EXPECT_EQ(DarkPixels(screen, f.Left, f.Bottom, f.Right, f.Bottom + 4), 0);
  }
}

// vxmsFlatAndWide adds an info column of three frame widths (at most what the
// client leaves): the picture keeps its box, the info text goes beside it.
TEST(TVantorMViewTexts, WideStyleShowsTheInfoTextInItsColumn) {
  Row row(2);
  TVantorMView& v = *row.view;
  platform::TFont black;
  black.Color = 0x000000;
  v.SetInfoTextFont(black);
  v.SetDefaultInfoText(vxdtFullPath);
  const int belowWithoutColumn = v.PictureBoxSize().Y;
  v.SetStyle(vxmsFlatAndWide);
  const TVXMLayout& l = v.Layout();
  const int client = l.ClientWidth;
  EXPECT_EQ(l.InfoWidth, std::min(3 * 150, client - 150 - 2 * 4));
  EXPECT_EQ(l.FrameWidth, 150 + l.InfoWidth);
  EXPECT_EQ(v.PictureBoxSize().X, 150);
  // The info text takes no line below the picture any more.
  EXPECT_EQ(v.PictureBoxSize().Y, 120);
  EXPECT_LT(belowWithoutColumn, 120);
  const auto shot = row.Screen();
  const GdiBitmap& screen = *shot;
  const TRect f = v.ThumbnailRect(0);
  EXPECT_GT(DarkPixels(screen, f.Left + 150, f.Top, f.Right, f.Bottom), 20);
  EXPECT_EQ(DarkPixels(screen, f.Left, f.Top, f.Left + 150, f.Bottom), 0);
  // Upper and bottom gaps share their room equally beside a column.
  v.SetUpperGap(10);
  v.SetBottomGap(4);
  EXPECT_EQ(v.PictureBoxSize().Y, 120 - 2 * ((10 + 4) / 2));
}

// vxmsColumns: a header with the captions and a separator at each column's
// right edge across the top of the client area, each entry's cells beside
// its picture, and a press on the header selects nothing.
TEST(TVantorMViewTexts, ColumnsStyleShowsItsHeaderAndCells) {
  Row row(2);
  TVantorMView& v = *row.view;
  platform::TFont black;
  black.Color = 0x000000;
  v.SetInfoTextFont(black);
  v.SetStyle(vxmsColumns);
  v.SetColumns({{"Name", 160, vxdtFileName}, {"Size", 120, vxdtDimensions}, {"", 60, vxdtNone}});
  v.SetSelectedIndex(1);
  const TVXMLayout& l = v.Layout();
  const int header = FontHeight(black) + 2 + 4;
  EXPECT_EQ(v.ColumnsHeaderHeight(), header);
  EXPECT_EQ(l.InfoWidth, 160 + 120 + 60);
  EXPECT_EQ(v.ThumbnailRect(0).Top, header + 4);
  const auto shot = row.Screen();
  const GdiBitmap& screen = *shot;
  const TRect f = v.ThumbnailRect(0);
  const int info = f.Left + 150;
  auto at = [&](int x, int y) {
    const uint8_t* p = screen.Row(y) + x * 3;
    return TRGB{p[0], p[1], p[2]};
  };
  const TRGB face{0xF0, 0xF0, 0xF0}, shadow{0xA0, 0xA0, 0xA0};
  EXPECT_EQ(at(2, 2), face);
  EXPECT_EQ(at(2, header - 1), shadow);       // the header's bottom line
  EXPECT_EQ(at(info + 160 - 1, 2), shadow);   // the first column's right edge
  EXPECT_EQ(at(info + 160 + 120 - 1, 2), shadow);
  EXPECT_GT(DarkPixels(screen, info, 0, info + 160, header - 1), 5);   // "Name"
  EXPECT_GT(DarkPixels(screen, info + 160, 0, info + 280, header - 1), 5);
  EXPECT_EQ(DarkPixels(screen, info + 280, 0, info + 340, header - 1), 0);
  // The cells: the file name in the first column, "40 x 30" in the second.
  EXPECT_GT(DarkPixels(screen, info, f.Top, info + 160, f.Bottom), 20);
  EXPECT_GT(DarkPixels(screen, info + 160, f.Top, info + 280, f.Bottom), 10);
  EXPECT_EQ(DarkPixels(screen, info + 280, f.Top, f.Right, f.Bottom), 0);
  EXPECT_EQ(DarkPixels(screen, f.Left, f.Top, info, f.Bottom), 0);

  int selected = 0;
  v.OnImageSelect = [&](TVXCustomMView*, int) { ++selected; };
  v.MouseDown(platform::mbLeft, platform::ssLeft, f.Left + 20, header / 2);
  v.MouseUp(platform::mbLeft, 0, f.Left + 20, header / 2);
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(v.SelectedIndex(), 1);
  v.MouseDown(platform::mbLeft, platform::ssLeft, f.Left + 20, f.Top + 20);
  v.MouseUp(platform::mbLeft, 0, f.Left + 20, f.Top + 20);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(v.SelectedIndex(), 0);
}

// The texts start in the screen's icon font, which the platform reads from
// the desktop's settings.
TEST(TVantorMViewTexts, TextsStartInTheScreensIconFont) {
  Row row(0);
  const platform::TFont icon = platform::ScreenIconFont();
  EXPECT_FALSE(icon.Name.empty());
  EXPECT_LT(icon.Height, 0);   // a character height in pixels
  for (const platform::TFont* font :
       {&row.view->TopTextFont(), &row.view->BottomTextFont(), &row.view->InfoTextFont()}) {
    EXPECT_EQ(font->Name, icon.Name);
    EXPECT_EQ(font->Height, icon.Height);
    EXPECT_EQ(font->Style, icon.Style);
  }
}
