// The thumbnail grid's geometry.
#include "vxmview_layout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "vxsettings.h"

// With AutoScale enabled a 144 pixels-per-inch screen gives 1.5 and a 96 one gives 1; any other
// AutoScale setting leaves sizes unscaled.
double ScreenScaleFor(int pixelsPerInch) {
  return VXGlobalSettings()->AutoScale() == vxdsEnabled ? pixelsPerInch / 96.0 : 1.0;
}

int ScaleThumbSize(int size, const TVXMLayoutSettings& s) {
  // Zoom is a double percentage, so no integer division happens here; size 101 at zoom 125 and
  // scale 1 gives 126.25, which is truncated to 126.
  return int(std::trunc(size * (s.Zoom / 100) * s.ScreenScale));
}

int HorizontalMargin(const TVXMLayoutSettings& s) {
  // A zero OuterMargin counts as unset, and the axis's border serves as the margin instead.
  return s.OuterMargin != 0 ? s.OuterMargin : s.HorizBorder;
}

int VerticalMargin(const TVXMLayoutSettings& s) {
  return s.OuterMargin != 0 ? s.OuterMargin : s.VertBorder;
}

TPoint FrameSize(const TVXMLayoutSettings& s, int clientWidth, int clientHeight, int shown,
                 int* infoWidth) {
  // Zoom and screen scale together; the widths below stay unscaled until they are multiplied by
  // this factor.
  const double factor = (s.Zoom / 100) * s.ScreenScale;
  int width = s.ThumbWidth;
  if (width <= 0) {
    // The frames follow the control's width; the unscaled width is kept so
    // that scaling gives the fitted width back.
    const int k = std::max(s.GridWidth, 1);
    const int hm = HorizontalMargin(s);
    // Four pixels stay free besides both margins; with clientWidth 800, margin 4 and k 2, each
    // frame gets (800 - 8 - 4) / 2 = 394.
    const int first = (clientWidth - 2 * hm - 4) / k;
    // The row height uses the unscaled ThumbHeight, or three quarters of the first guess when
    // there is none, plus the vertical border.
    const double rowHeight = (s.ThumbHeight > 0 ? s.ThumbHeight : 0.75 * first) + s.VertBorder;
    const int rows = (shown + k - 1) / k;
    // When the rows would not fit, a vertical scroll bar will take room, so its size is taken out
    // before dividing: the example drops to (800 - 8 - 17 - 4) / 2 = 385.
    const bool overflow = rows * rowHeight >= clientHeight - VerticalMargin(s) - 4;
    width = (overflow || s.ScrollBarsAlwaysVisible)
                ? (clientWidth - 2 * hm - s.ScrollBarSize - 4) / k
                : first;
    // Frames are never narrower than 50 pixels, however small the control is.
    width = std::max(width, 50);
    // Dividing by the factor undoes the scaling at the end; at factor 1.5, 385 becomes 256 and
    // scales back to 384, so truncation can lose a pixel.
    width = int(std::trunc(width / factor));
  }
  // Without a fixed height the frame is 4:3, rounded to nearest: width 256 gives 192.
  const int height = s.ThumbHeight > 0 ? s.ThumbHeight : int(std::nearbyint(width * 0.75));
  TPoint frame{int(std::trunc(width * factor)), int(std::trunc(height * factor))};
  int info = 0;
  // Only these three styles reserve an info column, and its width is counted into the frame width.
  if (s.Style == vxmsFlatAndWide || s.Style == vxmsFilenames || s.Style == vxmsColumns) {
    int wanted;
    // An explicit width wins; otherwise vxmsColumns sums its column widths (negatives count as 0)
    // when it has more than one, else takes the rest of the client width; vxmsFilenames wants
    // twelve frame heights and vxmsFlatAndWide three frame widths.
    if (s.InfoColumnWidth >= 0)
      wanted = s.InfoColumnWidth;
    else if (s.Style == vxmsColumns && s.ColumnWidths.size() > 1)
      wanted = std::accumulate(s.ColumnWidths.begin(), s.ColumnWidths.end(), 0,
                               [](int sum, int w) { return sum + std::max(w, 0); });
    else if (s.Style == vxmsColumns)
      wanted = clientWidth - frame.X;
    else
      wanted = s.Style == vxmsFilenames ? 12 * frame.Y : 3 * frame.X;
    // The wish is capped to what is left beside the frame and both margins, and floored at 0:
    // client 800, frame 100 and margin 4 allow at most 692, so FlatAndWide's 300 stays.
    info = std::max(0, std::min(wanted, clientWidth - frame.X - 2 * HorizontalMargin(s)));
  }
  frame.X += info;
  if (infoWidth) *infoWidth = info;
  return frame;
}

TVXMGaps ResolveGaps(const TVXMLayoutSettings& s, bool infoColumn) {
  auto firstNonNegative = [](std::initializer_list<int> values) {
    for (int v : values)
      if (v >= 0) return v;
    return 0;
  };
  TVXMGaps g;
  // An unset (negative) left or right gap takes the first gap that is set, checking left, upper,
  // bottom and right in that order; with the defaults (right -1, the rest 0) the right gap becomes
  // 0.
  const int horizontal =
      firstNonNegative({s.LeftGap, s.UpperGap, s.LeftGap, s.BottomGap, s.RightGap});
  const int vertical = firstNonNegative({s.UpperGap, s.LeftGap, s.BottomGap, s.RightGap});
  g.Left = s.LeftGap >= 0 ? s.LeftGap : horizontal;
  g.Right = s.RightGap >= 0 ? s.RightGap : horizontal;
  g.Upper = s.UpperGap >= 0 ? s.UpperGap : vertical;
  g.Bottom = s.BottomGap >= 0 ? s.BottomGap : vertical;
  // Beside an info column no text heights are added, and the vertical room is split evenly,
  // rounding down: gaps 5 and 8 become 6 and 6.
  if (infoColumn) {
    const int average = (g.Upper + g.Bottom) / 2;
    g.Upper = average;
    g.Bottom = average;
    return g;
  }
  // The top text only widens an upper gap of 12 or less; larger gaps keep their size.
  if (g.Upper <= 12) g.Upper += s.TopTextHeight;
  g.Bottom += s.InfoTextHeight;
  // The bottom text is added only when the gap without the info text was 12 or less: bottom 0 with
  // info text 14 becomes 14, and then gets the bottom text too.
  if (g.Bottom <= 12 + s.InfoTextHeight) g.Bottom += s.BottomTextHeight;
  return g;
}

TPoint PictureBox(const TVXMLayoutSettings& s, int frameWidth, int frameHeight, int infoWidth) {
  const TVXMGaps g = ResolveGaps(s, infoWidth > 0);
  // Each side is clamped to 1, so oversized gaps never give an empty or negative box.
  return TPoint{std::max(1, frameWidth - infoWidth - g.Left - g.Right),
                std::max(1, frameHeight - g.Upper - g.Bottom)};
}

namespace {

// One pass without the cells: everything a cell's place follows from.
TVXMLayout GridPass(const TVXMLayoutSettings& s, int clientWidth, int clientHeight, int shown,
                    int controlWidth, int controlHeight) {
  TVXMLayout l;
  l.ClientWidth = clientWidth;
  l.ClientHeight = clientHeight;
  // Automatic frame widths use the control's full area when it is given, and FrameSize itself
  // decides whether to leave room for a scroll bar.
  const TPoint frame =
      FrameSize(s, controlWidth < 0 ? clientWidth : controlWidth,
                controlHeight < 0 ? clientHeight : controlHeight, shown, &l.InfoWidth);
  l.FrameWidth = frame.X;
  l.FrameHeight = frame.Y;
  const int hm = HorizontalMargin(s);

  // Columns before padding: from GridWidth, or as many as fit.
  int columns;
  // One column for vxmsColumns and automatic widths, every entry in one row for GridWidth 0, and a
  // fixed count for a positive GridWidth; otherwise as many as fit, e.g. (800 - 4) / (100 + 4) =
  // 7.
  if (s.Style == vxmsColumns || s.ThumbWidth <= 0)
    columns = 1;
  else if (s.GridWidth == 0)
    columns = std::max(shown, 1);
  else if (s.GridWidth > 0)
    columns = s.GridWidth;
  else
    columns = std::max(1, (clientWidth - hm) / std::max(1, frame.X + s.HorizBorder));

  // Auto-padding shares the spare width among the gaps between columns.
  l.EffectiveHorizBorder = s.HorizBorder;
  if (s.AutoPadThumbnailColumns && s.Style != vxmsFilenames && columns != 1 && s.GridWidth != 0) {
    const int c = columns;
    // The spare width is shared among c + 1 gaps: with width 800, margin 4, frame 100 and border
    // 4, seven columns leave 800 - 8 - 728 = 64, adding 64 / 8 = 8 for a border of 12.
    if (c > 1 && shown >= c)
      l.EffectiveHorizBorder =
          s.HorizBorder + (clientWidth - 2 * hm - (frame.X + s.HorizBorder) * c) / (c + 1);
  }
  l.PitchWidth = frame.X + l.EffectiveHorizBorder;
  l.PitchHeight = frame.Y + s.VertBorder;
  // A fit-to-width grid counts its columns again with the padded pitch: (800 - 4) / 112 = 7.
  if (s.GridWidth == -1 && s.Style != vxmsColumns && s.ThumbWidth > 0)
    columns = std::max(1, (clientWidth - hm) / std::max(1, l.PitchWidth));
  l.Columns = columns;
  l.Rows = shown > 0 ? (shown + columns - 1) / columns : 0;

  if (s.DisplayMode == mdGrid) {
    if (s.CenterThumbnailColumn) {
      // Several columns are centred without the trailing border of the last pitch: (800 + 12 -
      // 784) / 2 = 14. The origin never comes closer to the edge than the effective border.
      const int centring =
          columns == 1
              ? (clientWidth - l.PitchWidth) / 2
              : std::max(0, (clientWidth + l.EffectiveHorizBorder - l.PitchWidth * columns) / 2);
      l.OffsetX = std::max(l.EffectiveHorizBorder, centring);
    } else if (s.RightToLeft) {
      // The grid is pushed against the right edge less OuterMargin, or to 0 when it is wider than
      // the client.
      l.OffsetX = std::max(0, clientWidth - s.OuterMargin - l.PitchWidth * columns);
    } else {
      l.OffsetX = std::max(hm, s.OuterMargin);
    }
    l.RightToLeft = s.RightToLeft;
    l.OffsetY = std::max(VerticalMargin(s), s.OuterMargin);
    if (s.Style == vxmsColumns && s.HeaderHeight > 0) {
      l.HeaderHeight = s.HeaderHeight;
      // The grid starts 4 pixels below the header, unless the vertical margin is larger.
      l.OffsetY = std::max(VerticalMargin(s), s.OuterMargin + s.HeaderHeight + 4);
    }
    // A centred single row is also centred vertically, overriding the header offset.
    if (s.CenterThumbnailColumn && s.GridWidth == 0)
      l.OffsetY = std::max(0, (clientHeight - l.PitchHeight) / 2);
  } else {
    l.OffsetX = std::max(0, (clientWidth - frame.X) / 2);
    l.OffsetY = std::max(0, (clientHeight - frame.Y) / 2);
  }

  // The content reaches to the far edge of the last column and row in use
  // (the cells' furthest corner, had every cell been placed).
  if (shown > 0) {
    // Single mode counts one cell however many are shown, as PlaceCells puts every cell at column
    // 0, row 0.
    const bool single = s.DisplayMode == mdSingle;
    const int usedColumns = single ? 1 : std::min(shown, columns);
    const int usedRows = single ? 1 : l.Rows;
    // In the example the content reaches 14 + 112 * 7 = 798, so it fits 800 with no horizontal
    // range.
    l.ContentWidth = std::max(
        0, l.OffsetX + l.PitchWidth + (l.PitchWidth > 0 ? l.PitchWidth * (usedColumns - 1) : 0));
    l.ContentHeight = std::max(
        0, l.OffsetY + l.PitchHeight + (l.PitchHeight > 0 ? l.PitchHeight * (usedRows - 1) : 0));
  }
  // Content may overhang the client by up to two outer margins before any scroll range appears.
  l.ScrollRangeX = std::max(0, l.ContentWidth - clientWidth - 2 * s.OuterMargin);
  l.ScrollRangeY = std::max(0, l.ContentHeight - clientHeight - 2 * s.OuterMargin);
  return l;
}

}   // namespace

TVXMLayout LayoutPass(const TVXMLayoutSettings& s, int clientWidth, int clientHeight, int shown,
                      int controlWidth, int controlHeight) {
  TVXMLayout l = GridPass(s, clientWidth, clientHeight, shown, controlWidth, controlHeight);
  PlaceCells(l, s.DisplayMode, shown);
  return l;
}

void PlaceCells(TVXMLayout& l, TVXMDisplayMode mode, int shown) {
  // Cells already placed are not recomputed; growing the count places only the new ones.
  const size_t first = l.Cells.size();
  l.Cells.resize(size_t(std::max(shown, 0)));
  for (size_t i = first; i < l.Cells.size(); ++i) {
    const int k = int(i);
    // Row-major order: with 7 columns entry 9 is column 2 of row 1, mirrored to column 4 right to
    // left, at x = 112 * 4 + OffsetX.
    int column = mode == mdSingle ? 0 : k % l.Columns;
    if (l.RightToLeft) column = l.Columns - 1 - column;
    const int row = mode == mdSingle ? 0 : k / l.Columns;
    l.Cells[i] = TPoint{l.PitchWidth * column + l.OffsetX, l.PitchHeight * row + l.OffsetY};
  }
}

TVXMLayout ComputeLayout(const TVXMLayoutSettings& s, int clientWidth, int clientHeight, int shown,
                         bool withCells) {
  // The first pass assumes bars only when they are always shown; each later pass uses the bars the
  // previous pass needed.
  bool vertical = s.ScrollBarsAlwaysVisible;
  bool horizontal = s.ScrollBarsAlwaysVisible;
  TVXMLayout l;
  for (int pass = 1; pass <= 9; ++pass) {
    const int w = std::max(0, clientWidth - (vertical ? s.ScrollBarSize : 0));
    const int h = std::max(0, clientHeight - (horizontal ? s.ScrollBarSize : 0));
    // The full client size goes in as the control size, so automatic frame widths do not shrink
    // with each bar found.
    l = GridPass(s, w, h, shown, clientWidth, clientHeight);
    l.Passes = pass;
    l.VertScrollBar = vertical;
    l.HorzScrollBar = horizontal;
    const bool needVertical = s.ScrollBarsAlwaysVisible || l.ScrollRangeY > 0;
    const bool needHorizontal = s.ScrollBarsAlwaysVisible || l.ScrollRangeX > 0;
    // This stops once the needed bars equal the assumed ones; if they keep flipping, the ninth
    // pass is returned as it stands.
    if (needVertical == vertical && needHorizontal == horizontal) break;
    vertical = needVertical;
    horizontal = needHorizontal;
  }
  if (withCells) PlaceCells(l, s.DisplayMode, shown);
  return l;
}

int IndexAtPoint(const TVXMLayout& l, int x, int y, int scrollX, int scrollY, bool strict) {
  const int shown = int(l.Cells.size());
  // Cells.size() is the shown count, so a layout computed without cells finds nothing; points over
  // the header, in unscrolled client coordinates, miss as well.
  if (shown == 0 || l.PitchWidth <= 0 || l.PitchHeight <= 0 || y < l.HeaderHeight) return -1;
  // Truncation toward zero: a point less than one pitch before the origin
  // counts as column or row 0.
  int column = std::min((x + scrollX - l.OffsetX) / l.PitchWidth, l.Columns - 1);
  // Points past the last column or row clamp to it, so only strict mode rejects points beyond the
  // grid.
  const int row = std::min((y + scrollY - l.OffsetY) / l.PitchHeight, l.Rows - 1);
  if (column < 0 || row < 0) return -1;
  if (l.RightToLeft) column = l.Columns - 1 - column;
  // With 7 columns, pitch 112, OffsetX 14 and x 250 unscrolled, the column is (250 - 14) / 112 =
  // 2.
  const int index = row * l.Columns + column;
  // Places past the last entry in a partly filled last row hit nothing.
  if (index >= shown) return -1;
  if (strict) {
    const TPoint cell = l.Cells[size_t(index)];
    const int cx = x + scrollX;
    const int cy = y + scrollY;
    // A strict hit needs the point inside the cell's frame, not in the border or padding of its
    // pitch.
    if (cx < cell.X || cy < cell.Y || cx >= cell.X + l.FrameWidth || cy >= cell.Y + l.FrameHeight)
      return -1;
  }
  return index;
}

double ScrollBarFactor(int clientSize, int scrollRange) {
  // Client plus range pixels are mapped onto 65535 steps: client 800 and range 200000 give 200799
  // / 65535, about 3.06. Small content keeps factor 1.
  return std::max(1.0, (clientSize + scrollRange - 1) / 65535.0);
}
