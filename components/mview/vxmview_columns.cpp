// The wide styles' info column: its explicit width, the columns of
// vxmsColumns with their header at the top of the client area, and the
// column cells beside each picture.
#include <algorithm>

#include "gdi_bitmap.h"
#include "vcl_canvas.h"
#include "vxmview.h"

void TVXCustomMView::SetInfoColumnWidth(int v) {
  v = std::max(v, -1);
  if (settings_.InfoColumnWidth == v) return;
  settings_.InfoColumnWidth = v;
  // The picture box leaves the info column out, so the pictures stay.
  UpdateLayout(false);
}

void TVXCustomMView::SetColumns(const std::vector<TVXMColumn>& v) {
  columns_ = v;
  for (TVXMColumn& column : columns_) column.Width = std::max(column.Width, 0);
  headerLineHeight_ = TextHeightOf(vxdtFileName, infoTextFont_);
  UpdateLayout(false);
}

namespace {

// The left edge of each column inside the info column that starts at x;
// with a single column it takes the whole info column.
std::vector<int> ColumnEdges(const std::vector<TVXMColumn>& columns, int x, int infoWidth) {
  std::vector<int> edges{x};
  if (columns.size() == 1) {
    edges.push_back(x + infoWidth);
    return edges;
  }
  for (const TVXMColumn& column : columns) edges.push_back(edges.back() + column.Width);
  return edges;
}

}   // namespace

void TVXCustomMView::DrawColumnCells(platform::VclCanvas& canvas, int index, const TRect& frame,
                                     int boxTop, int boxBottom) {
  canvas.SetFont(infoTextFont_);
  const int infoLeft = frame.Left + layout_.FrameWidth - layout_.InfoWidth;
  const int infoRight = frame.Left + layout_.FrameWidth;
  const std::vector<int> edges = ColumnEdges(columns_, infoLeft, layout_.InfoWidth);
  for (size_t c = 0; c < columns_.size(); ++c) {
    // Cells past the info column's width are cut there.
    const int left = edges[c] + 4;
    const int right = std::min(edges[c + 1], infoRight) - 2;
    if (right <= left) break;
    const std::string text = DisplayText(index, columns_[c].Kind);
    if (text.empty()) continue;
    // One line, left-aligned, level with the middle of the picture box.
    const int height = canvas.TextHeight(text);
    const int y = boxTop + (boxBottom - boxTop - height) / 2;
    canvas.TextRect(left, y, right, y + height, left, y, text);
  }
}

void TVXCustomMView::DrawColumnsHeader(platform::GdiBitmap& target) {
  const int height = layout_.HeaderHeight;
  if (height <= 0 || layout_.Cells.empty()) return;
  const int width = ClientWidth();
  platform::VclCanvas canvas(&target);
  canvas.Brush.Style = platform::bsSolid;
  canvas.Brush.Color = clBtnFace;
  canvas.FillRect(0, 0, width, height);
  canvas.Pen.Color = clBtnShadow;
  canvas.MoveTo(0, height - 1);
  canvas.LineTo(width, height - 1);
  // The captions stand above the columns of the grid's first thumbnail
  // column, and follow it when the view scrolls sideways.
  const int infoLeft = layout_.Cells.front().X - viewX_ + layout_.FrameWidth - layout_.InfoWidth;
  const std::vector<int> edges = ColumnEdges(columns_, infoLeft, layout_.InfoWidth);
  const int infoRight = infoLeft + layout_.InfoWidth;
  canvas.SetFont(infoTextFont_);
  canvas.Brush.Style = platform::bsClear;
  for (size_t c = 0; c < columns_.size(); ++c) {
    const int left = edges[c];
    const int right = std::min(edges[c + 1], infoRight);
    if (right <= left) break;
    canvas.MoveTo(right - 1, 0);
    canvas.LineTo(right - 1, height - 1);
    const std::string& caption = columns_[c].Caption;
    if (caption.empty()) continue;
    const int y = (height - 1 - canvas.TextHeight(caption)) / 2;
    canvas.TextRect(left + 4, 0, right - 2, height - 1, left + 4, y, caption);
  }
}
