// The geometry of the thumbnail grid: frame and cell sizes, columns with
// auto-padding, the grid's origin (centred or at the margins), every cell's
// place, the content size with the scroll bars it needs, and hit testing.
// Pure computation: the view feeds it its properties and client size.
#ifndef VX_MVIEW_VXMVIEW_LAYOUT_H
#define VX_MVIEW_VXMVIEW_LAYOUT_H

#include <vector>

#include "vxtypes.h"

enum TVXMStyle : uint8_t { vxmsFlat, vxmsLargeFlat, vxmsFlatAndWide, vxmsColumns, vxmsFilenames };
enum TVXMDisplayMode : uint8_t { mdGrid, mdSingle };

struct TVXMLayoutSettings {
  int ThumbWidth = 100;
  int ThumbHeight = 100;
  int HorizBorder = 4;
  int VertBorder = 4;
  int GridWidth = -1;
  int OuterMargin = 0;
  int LeftGap = 0;
  int UpperGap = 0;
  int RightGap = -1;
  int BottomGap = 0;
  TVXMStyle Style = vxmsFlat;
  TVXMDisplayMode DisplayMode = mdGrid;
  bool RightToLeft = false;              // columns counted from the right (grid only)
  bool CenterThumbnailColumn = false;    // vxtxCenterThumbnailColumn
  bool AutoPadThumbnailColumns = true;   // vxtxAutoPadThumbnailColumns
  double Zoom = 100;
  double ScreenScale = 1;   // pixels per inch / 96 with AutoScale
  int ScrollBarSize = 17;   // the system's horizontal scroll bar height
  bool ScrollBarsAlwaysVisible = false;
  int TopTextHeight = 0;
  int BottomTextHeight = 0;
  int InfoTextHeight = 0;
  int InfoColumnWidth = -1;        // explicit width of the info column; -1: from the style
  std::vector<int> ColumnWidths;   // vxmsColumns: the columns of the info column
  int HeaderHeight = 0;            // vxmsColumns: the header above the grid, 0 for none
};

struct TVXMGaps {
  int Left = 0;
  int Upper = 0;
  int Right = 0;
  int Bottom = 0;
};

struct TVXMLayout {
  int ClientWidth = 0;   // after the scroll bars took their room
  int ClientHeight = 0;
  bool VertScrollBar = false;
  bool HorzScrollBar = false;
  int FrameWidth = 0;   // W x H
  int FrameHeight = 0;
  int InfoWidth = 0;      // the info column at the right of the frame
  int HeaderHeight = 0;   // the vxmsColumns header at the top of the client area
  int EffectiveHorizBorder = 0;
  int PitchWidth = 0;
  int PitchHeight = 0;
  int Columns = 1;
  int Rows = 0;
  int OffsetX = 0;   // the grid's origin in content coordinates
  int OffsetY = 0;
  int ContentWidth = 0;
  int ContentHeight = 0;
  int ScrollRangeX = 0;
  int ScrollRangeY = 0;
  bool RightToLeft = false;    // column 0 at the right
  int Passes = 0;              // layout passes until the client size settled
  std::vector<TPoint> Cells;   // left and top of each shown entry's frame
};

// The screen scale: pixels per inch / 96 when the global AutoScale setting
// is enabled, else 1.
double ScreenScaleFor(int pixelsPerInch);

// Applies Zoom and the screen scale (products truncated).
int ScaleThumbSize(int size, const TVXMLayoutSettings& s);

// Horizontal and vertical margins: OuterMargin on both axes, else the borders.
int HorizontalMargin(const TVXMLayoutSettings& s);
int VerticalMargin(const TVXMLayoutSettings& s);

// The frame size W x H (scaled) for a client area and a count of shown
// entries; the wider styles' info column is part of W (its width in infoWidth).
TPoint FrameSize(const TVXMLayoutSettings& s, int clientWidth, int clientHeight, int shown,
                 int* infoWidth = nullptr);

// The four gaps with negative values replaced and the texts' room added;
// beside an info column the upper and bottom gaps share their room equally.
TVXMGaps ResolveGaps(const TVXMLayoutSettings& s, bool infoColumn = false);

// The picture box inside a frame of the given size less its info column
// (at least 1 x 1).
TPoint PictureBox(const TVXMLayoutSettings& s, int frameWidth, int frameHeight, int infoWidth = 0);

// One pass at a fixed client size. Automatic frame widths follow the
// control's area without scroll bars (the client size when not given).
TVXMLayout LayoutPass(const TVXMLayoutSettings& s, int clientWidth, int clientHeight, int shown,
                      int controlWidth = -1, int controlHeight = -1);

// The full layout: passes repeat while scroll bars appear or disappear (at
// most 9), each with the client size that the bars leave. Without cells the
// layout's Cells stay empty (PlaceCells adds them).
TVXMLayout ComputeLayout(const TVXMLayoutSettings& s, int clientWidth, int clientHeight, int shown,
                         bool withCells = true);

// Places the cells of positions Cells.size() to shown - 1 on the layout's
// grid (or drops those beyond shown): a cell's place depends on its
// position and the grid alone.
void PlaceCells(TVXMLayout& l, TVXMDisplayMode mode, int shown);

// The window's scroll bars count in 16 bits: a scroll position divided by
// this factor is the bar's position (at least 1).
double ScrollBarFactor(int clientSize, int scrollRange);

// The shown entry at a client point (scroll position added), or -1 (also
// over the vxmsColumns header). Strict asks for the point to lie inside the
// frame, not in the border of its cell.
int IndexAtPoint(const TVXMLayout& layout, int x, int y, int scrollX, int scrollY, bool strict);

#endif
