// The thumbnail grid's geometry: the demonstration's column, automatic
// columns with padding, frames that follow the control's width, the second
// pass when a scroll bar appears, screen scaling, gaps and hit testing.
#include "vxmview_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The demonstration's view: 157 x 769 with a 1-pixel border on each side.
TVXMLayoutSettings DemoSettings() {
  TVXMLayoutSettings s;
  s.ThumbWidth = 120;
  s.ThumbHeight = 120;
  s.GridWidth = 1;
  s.CenterThumbnailColumn = true;
  return s;
}

}   // namespace

TEST(MViewLayout, DemonstrationColumnIsCentred) {
  const TVXMLayout l = ComputeLayout(DemoSettings(), 155, 767, 5);
  EXPECT_EQ(l.PitchWidth, 124);
  EXPECT_EQ(l.PitchHeight, 124);
  EXPECT_EQ(l.Columns, 1);
  EXPECT_FALSE(l.VertScrollBar);   // 4 + 5 * 124 fits in 767
  ASSERT_EQ(l.Cells.size(), 5u);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(l.Cells[size_t(k)].X, std::max((155 - 124) / 2, 4));
    EXPECT_EQ(l.Cells[size_t(k)].X, 15);
    EXPECT_EQ(l.Cells[size_t(k)].Y, 4 + 124 * k);
  }
  EXPECT_EQ(l.ContentHeight, 4 + 5 * 124);
  EXPECT_EQ(l.ScrollRangeY, 0);
  EXPECT_EQ(l.Passes, 1);
}

TEST(MViewLayout, TenEntriesNeedAScrollBarAndASecondPass) {
  const TVXMLayout l = ComputeLayout(DemoSettings(), 155, 767, 10);
  EXPECT_TRUE(l.VertScrollBar);
  EXPECT_FALSE(l.HorzScrollBar);
  EXPECT_EQ(l.Passes, 2);
  EXPECT_EQ(l.ClientWidth, 155 - 17);
  EXPECT_EQ(l.Cells[0].X, (155 - 17 - 124) / 2);
  EXPECT_EQ(l.ScrollRangeY, 4 + 10 * 124 - 767);
}

TEST(MViewLayout, AutomaticColumnsArePadded) {
  TVXMLayoutSettings s;   // ThumbWidth 100, borders 4, GridWidth -1, auto-padding
  const TVXMLayout l = LayoutPass(s, 500, 2000, 12);
  EXPECT_EQ(l.Columns, (500 - 4) / 104);
  EXPECT_EQ(l.Columns, 4);
  EXPECT_EQ(l.EffectiveHorizBorder, 19);
  EXPECT_EQ(l.PitchWidth, 119);
  // Fewer entries than columns: no padding.
  EXPECT_EQ(LayoutPass(s, 500, 2000, 3).EffectiveHorizBorder, 4);
  s.AutoPadThumbnailColumns = false;
  EXPECT_EQ(LayoutPass(s, 500, 2000, 12).EffectiveHorizBorder, 4);
  // Without centring the grid starts at the margin; rows follow the columns.
  const TVXMLayout plain = LayoutPass(s, 500, 2000, 12);
  EXPECT_EQ(plain.Cells[5].X, 4 + 104);
  EXPECT_EQ(plain.Cells[5].Y, 4 + 104);
  EXPECT_EQ(plain.Rows, 3);
}

TEST(MViewLayout, FramesFollowTheWidthWithoutThumbWidth) {
  TVXMLayoutSettings s;
  s.ThumbWidth = 0;
  s.ThumbHeight = 0;
  TVXMLayout l = ComputeLayout(s, 420, 2000, 2);
  EXPECT_EQ(l.Columns, 1);
  EXPECT_EQ(l.FrameWidth, 420 - 8 - 4);
  EXPECT_EQ(l.FrameHeight, 306);
  // Rows that do not fit make room for the scroll bar first.
  l = ComputeLayout(s, 420, 600, 4);
  EXPECT_EQ(l.FrameWidth, 420 - 8 - 17 - 4);
  EXPECT_TRUE(l.VertScrollBar);
}

TEST(MViewLayout, ScreenScaleAndZoomScaleTheFrames) {
  TVXMLayoutSettings s = DemoSettings();
  s.ScreenScale = 144 / 96.0;
  TVXMLayout l = LayoutPass(s, 400, 2000, 3);
  EXPECT_EQ(l.FrameWidth, 180);
  EXPECT_EQ(l.FrameHeight, 180);
  EXPECT_EQ(l.PitchHeight, 184);
  s.ScreenScale = 1;
  s.Zoom = 50.5;
  l = LayoutPass(s, 400, 2000, 3);
  EXPECT_EQ(l.FrameWidth, 60);   // 120 * 0.505 truncated
}

TEST(MViewLayout, GapsTakeOtherGapsWhenNegative) {
  struct Case {
    int Left, Upper, Right, Bottom;
    TVXMGaps Want;
  } cases[] = {
      {0, 0, -1, 0, {0, 0, 0, 0}},   {5, 2, -1, 3, {5, 2, 5, 3}},    {-1, 7, -1, -1, {7, 7, 7, 7}},
      {-1, -1, -1, 6, {6, 6, 6, 6}}, {-1, -1, -1, -1, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    TVXMLayoutSettings s;
    s.LeftGap = c.Left;
    s.UpperGap = c.Upper;
    s.RightGap = c.Right;
    s.BottomGap = c.Bottom;
    const TVXMGaps g = ResolveGaps(s);
    EXPECT_EQ(g.Left, c.Want.Left);
    EXPECT_EQ(g.Upper, c.Want.Upper);
    EXPECT_EQ(g.Right, c.Want.Right);
    EXPECT_EQ(g.Bottom, c.Want.Bottom);
  }
  TVXMLayoutSettings s;
  s.LeftGap = 3;
  s.UpperGap = 2;
  s.BottomGap = 5;
  EXPECT_EQ(PictureBox(s, 120, 120), (TPoint{114, 113}));
  EXPECT_EQ(PictureBox(s, 4, 4), (TPoint{1, 1}));
}

TEST(MViewLayout, HitTestingInTheDemonstrationColumn) {
  const TVXMLayout l = ComputeLayout(DemoSettings(), 155, 767, 5);
  struct Case {
    int X, Y;
    bool Strict;
    int Index;
  } cases[] = {
      {15 + 60, 4 + 124 * 2 + 60, false, 2},
      {15 + 60, 4 + 124 * 2 + 60, true, 2},
      {15 + 60, 4 + 124 * 2 + 121, false, 2},   // the border gap below thumbnail 2
      {15 + 60, 4 + 124 * 2 + 121, true, -1},
      {60, 1, false, 0},      // the top margin
      {60, 740, false, 4},    // below the last entry
      {150, 300, false, 2},   // right of the column
      {3, 300, true, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Y);
    EXPECT_EQ(IndexAtPoint(l, c.X, c.Y, 0, 0, c.Strict), c.Index);
  }
  // Scrolling moves the content under the point.
  EXPECT_EQ(IndexAtPoint(l, 70, 10, 0, 124, false), 1);
  TVXMLayoutSettings s;
  const TVXMLayout grid = LayoutPass(s, 500, 2000, 6);   // 4 columns, 2 rows
  EXPECT_EQ(IndexAtPoint(grid, grid.Cells[3].X + 5, grid.Cells[3].Y + 110, 0, 0, false), -1);
  EXPECT_EQ(IndexAtPoint(grid, grid.Cells[1].X + 5, grid.Cells[1].Y + 110, 0, 0, false), 5);
}

// The info column of the wide styles: from the style, from an explicit
// width, or from the columns of vxmsColumns; never wider than the client
// width less the frame and both margins.
TEST(MViewLayout, InfoColumnWidthOfTheWideStyles) {
  const int client = 800;
  const int limit = client - 100 - 2 * 4;
  struct Case {
    TVXMStyle Style;
    int Explicit;
    std::vector<int> Columns;
    int Info;
  } cases[] = {
      {vxmsFlat, 200, {}, 0},               // no info column in the flat style
      {vxmsFlatAndWide, -1, {}, 3 * 100},   // three frame widths
      {vxmsFilenames, -1, {}, std::min(12 * 100, limit)},
      {vxmsFlatAndWide, 200, {}, 200},                          // explicit
      {vxmsFlatAndWide, 0, {}, 0},                              // explicitly none
      {vxmsFlatAndWide, 5000, {}, limit},                       // cut to the client
      {vxmsColumns, -1, {80, 120, 50}, 250},                    // the sum of the columns
      {vxmsColumns, -1, {80}, std::min(client - 100, limit)},   // one column: the rest
      {vxmsColumns, -1, {}, std::min(client - 100, limit)},
      {vxmsColumns, 150, {80, 120, 50}, 150},   // explicit before the columns
      {vxmsColumns, -1, {500, 500}, limit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Style) * 10000 + c.Explicit);
    TVXMLayoutSettings s;
    s.Style = c.Style;
    s.InfoColumnWidth = c.Explicit;
    s.ColumnWidths = c.Columns;
    const TVXMLayout l = LayoutPass(s, client, 600, 3);
    EXPECT_EQ(l.InfoWidth, c.Info);
    EXPECT_EQ(l.FrameWidth, 100 + c.Info);
  }
}

// The vxmsColumns header pushes the grid down by its height and 4 pixels;
// a point over it hits no entry, a point between it and the first frame
// hits the first entry as the top margin does.
TEST(MViewLayout, ColumnsHeaderAboveTheGrid) {
  TVXMLayoutSettings s;
  s.Style = vxmsColumns;
  s.ColumnWidths = {80, 120};
  s.HeaderHeight = 18;
  TVXMLayout l = LayoutPass(s, 800, 600, 3);
  EXPECT_EQ(l.HeaderHeight, 18);
  EXPECT_EQ(l.OffsetY, 18 + 4);
  EXPECT_EQ(l.Cells[1].Y, 18 + 4 + 104);
  EXPECT_EQ(IndexAtPoint(l, 20, 17, 0, 0, false), -1);
  EXPECT_EQ(IndexAtPoint(l, 20, 18, 0, 0, false), 0);
  EXPECT_EQ(IndexAtPoint(l, 20, 18, 0, 0, true), -1);   // in the gap above the frame
  EXPECT_EQ(IndexAtPoint(l, 20, 22 + 104 + 5, 0, 0, true), 1);
  // Even scrolled, the header covers the top of the client area.
  EXPECT_EQ(IndexAtPoint(l, 20, 5, 0, 200, false), -1);
  // With an outer margin the larger of the two applies; other styles keep no header.
  s.OuterMargin = 30;
  EXPECT_EQ(LayoutPass(s, 800, 600, 3).OffsetY, 30 + 18 + 4);
  s.OuterMargin = 0;
  s.Style = vxmsFlatAndWide;
  l = LayoutPass(s, 800, 600, 3);
  EXPECT_EQ(l.HeaderHeight, 0);
  EXPECT_EQ(l.OffsetY, 4);
}

TEST(MViewLayout, CellsPlacedLaterAndTheContentSizeAgreeWithTheCells) {
  // The content reaches the furthest cell's far corner; cells placed after
  // the grid (a few at a time, as inserts add them) land where a layout
  // with cells puts them, and cells beyond a smaller count are dropped.
  struct Case {
    const char* name;
    TVXMLayoutSettings s;
    int width, height, shown;
  };
  TVXMLayoutSettings grid;
  grid.ThumbWidth = 120;
  grid.ThumbHeight = 120;
  TVXMLayoutSettings single = grid;
  single.DisplayMode = mdSingle;
  TVXMLayoutSettings row = grid;
  row.GridWidth = 0;
  const Case cases[] = {{"demonstration column", DemoSettings(), 155, 767, 10},
                        {"automatic columns, last row short", grid, 500, 300, 23},
                        {"fewer than a row", grid, 500, 300, 2},
                        {"one row of all", row, 500, 300, 7},
                        {"single", single, 500, 300, 5},
                        {"empty", grid, 500, 300, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TVXMLayout full = ComputeLayout(c.s, c.width, c.height, c.shown);
    ASSERT_EQ(int(full.Cells.size()), c.shown);
    int right = 0, bottom = 0;
    for (const TPoint& cell : full.Cells) {
      right = std::max(right, cell.X + full.PitchWidth);
      bottom = std::max(bottom, cell.Y + full.PitchHeight);
    }
    EXPECT_EQ(full.ContentWidth, right);
    EXPECT_EQ(full.ContentHeight, bottom);

    TVXMLayout later = ComputeLayout(c.s, c.width, c.height, c.shown, false);
    EXPECT_TRUE(later.Cells.empty());
    EXPECT_EQ(later.ContentWidth, full.ContentWidth);
    EXPECT_EQ(later.ScrollRangeY, full.ScrollRangeY);
    for (int n = 0; n <= c.shown; n += 3) PlaceCells(later, c.s.DisplayMode, n);
    PlaceCells(later, c.s.DisplayMode, c.shown);
    ASSERT_EQ(later.Cells.size(), full.Cells.size());
    for (size_t i = 0; i < full.Cells.size(); ++i) {
      EXPECT_EQ(later.Cells[i].X, full.Cells[i].X) << i;
      EXPECT_EQ(later.Cells[i].Y, full.Cells[i].Y) << i;
    }
    PlaceCells(later, c.s.DisplayMode, c.shown / 2);
    EXPECT_EQ(int(later.Cells.size()), c.shown / 2);
  }
}

// Right to left the columns run from the right edge of the client area, and
// hit testing mirrors them.
TEST(MViewLayout, RightToLeftGridRunsFromTheRight) {
  TVXMLayoutSettings s;
  s.GridWidth = 3;
  s.AutoPadThumbnailColumns = false;
  s.RightToLeft = true;
  const TVXMLayout l = ComputeLayout(s, 500, 400, 5);
  ASSERT_EQ(l.Cells.size(), 5u);
  EXPECT_EQ(l.OffsetX, 500 - 104 * 3);
  struct Case {
    int Index, Left, Top;
  } cases[] = {
      {0, 188 + 208, 4}, {1, 188 + 104, 4}, {2, 188, 4}, {3, 188 + 208, 108}, {4, 292, 108}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Index);
    EXPECT_EQ(l.Cells[size_t(c.Index)], (TPoint{c.Left, c.Top}));
    EXPECT_EQ(IndexAtPoint(l, c.Left + 50, c.Top + 50, 0, 0, true), c.Index);
  }
  // Less than a pitch left of the grid counts as its leftmost column: the
  // last of a row.
  EXPECT_EQ(IndexAtPoint(l, 150, 50, 0, 0, false), 2);
  // A left-to-right grid keeps its margin at the left.
  s.RightToLeft = false;
  EXPECT_EQ(ComputeLayout(s, 500, 400, 5).Cells[0].X, 4);
}
