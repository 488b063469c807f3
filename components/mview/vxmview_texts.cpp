// The thumbnail texts: which text an entry shows above, below and beside its
// picture, the room each line takes, and drawing them into the back buffer.
#include <algorithm>
#include <cmath>

#include "gdi_bitmap.h"
#include "vcl_canvas.h"
#include "vxmview.h"

// Recomputes each text band's height from its kind and font before the relayout runs. A kind of
// vxdtNone gives a height of 0, which DrawTexts takes as no band at all.
void TVXCustomMView::TextsChanged() {
  topTextHeight_ = TextHeightOf(defaultTopText_, topTextFont_);
  bottomTextHeight_ = TextHeightOf(defaultBottomText_, bottomTextFont_);
  infoTextHeight_ = TextHeightOf(defaultInfoText_, infoTextFont_);
  headerLineHeight_ = TextHeightOf(vxdtFileName, infoTextFont_);
  // The picture box changed: pictures are made again at its new size.
  DropDisplayImages();
  UpdateLayout(false);
}

// Each expansion defines a kind setter and a font setter for one place. The kind setter returns
// early when nothing changes. The font setter has no such check, so setting an equal font still
// recomputes the heights and drops the pictures.
#define VX_MVIEW_TEXT_SETTERS(Place, field, font)                       \
  void TVXCustomMView::SetDefault##Place##Text(TVXDisplayText v) {      \
    if (field == v) return;                                             \
    field = v;                                                          \
    TextsChanged();                                                     \
  }                                                                     \
  void TVXCustomMView::Set##Place##TextFont(const platform::TFont& v) { \
    font = v;                                                           \
    TextsChanged();                                                     \
  }

VX_MVIEW_TEXT_SETTERS(Top, defaultTopText_, topTextFont_)
VX_MVIEW_TEXT_SETTERS(Bottom, defaultBottomText_, bottomTextFont_)
VX_MVIEW_TEXT_SETTERS(Info, defaultInfoText_, infoTextFont_)
#undef VX_MVIEW_TEXT_SETTERS

int TVXCustomMView::TextHeightOf(TVXDisplayText kind, const platform::TFont& font) const {
  // A place that shows nothing takes no room.
  if (kind == vxdtNone) return 0;
  // The 1 x 1 bitmap exists only to give a canvas to measure on. When it cannot be made, the
  // height is 0 and the band disappears.
  platform::GdiBitmap probe;
  if (!probe.Reset(1, 1, 24)) return 0;
  platform::VclCanvas canvas(&probe);
  canvas.SetFont(font);
  // The scale is 1: the texts keep the font the control was given.
  return int(std::nearbyint(canvas.TextHeight("Ag") + 2 + textMargin_));
}

// The place's kind decides whether anything shows there, and an entry's own text then wins over
// the text derived from its file. Any place other than top or bottom reads the info settings.
std::string TVXCustomMView::ThumbnailText(int index, TVXTextPlace place) {
  TVXImageInfo* entry = store_->Entry(index);
  if (!entry) return std::string();
  const TVXDisplayText kind = place == vxtpTop      ? defaultTopText_
                              : place == vxtpBottom ? defaultBottomText_
                                                    : defaultInfoText_;
  // With the kind set to vxdtNone, even an entry's own text stays hidden.
  if (kind == vxdtNone) return std::string();
  const std::string& own = place == vxtpTop      ? entry->TopText
                           : place == vxtpBottom ? entry->BottomText
                                                 : entry->InfoText;
  if (!own.empty()) return own;
  return DisplayText(index, kind);
}

std::string TVXCustomMView::DisplayText(int index, TVXDisplayText kind) {
  TVXImageInfo* entry = store_->Entry(index);
  if (!entry) return std::string();
  const std::string& name = entry->FileName();
  switch (kind) {
    case vxdtFileName: {
      // Either separator counts, so "C:\pics\a.jpg" and "/pics/a.jpg" both give "a.jpg". A name
      // with no separator is returned whole.
      const size_t slash = name.find_last_of("/\\");
      return slash == std::string::npos ? name : name.substr(slash + 1);
    }
    case vxdtFullPath: return name;
    case vxdtDimensions:
      // Sizes not yet known give an empty text rather than "0 x 0".
      if (entry->SourceWidth <= 0 || entry->SourceHeight <= 0) return std::string();
      return std::to_string(entry->SourceWidth) + " x " + std::to_string(entry->SourceHeight);
    // Shown numbers start at 1, so index 0 shows "1".
    case vxdtIndex: return std::to_string(index + 1);
    case vxdtNone: break;
  }
  return std::string();
}

namespace {

// One line centred in its area, or from the area's left edge when it is too
// wide, clipped to the area.
void DrawLine(platform::VclCanvas& canvas, const std::string& text, int left, int top, int right,
              int bottom) {
  if (text.empty() || right <= left || bottom <= top) return;
  const platform::TTextSize size = canvas.TextExtent(text);
  // Example: an area 100 wide with text 60 wide gives x = left + 20. Text 120 wide starts at left,
  // and TextRect clips its right end. y is centred the same way, so a line taller than its band
  // moves up by half the excess.
  const int x = size.cx < right - left ? left + (right - left - size.cx) / 2 : left;
  const int y = top + (bottom - top - size.cy) / 2;
  canvas.TextRect(left, top, right, bottom, x, y, text);
}

}   // namespace

void TVXCustomMView::DrawTexts(platform::GdiBitmap& target, int index, const TRect& frame,
                               const TVXMGaps& gaps, const TPoint& box) {
  // Column cells take the info column's place only in the columns style with columns defined. The
  // same test chooses the branch further down.
  const bool cells = layout_.InfoWidth > 0 && settings_.Style == vxmsColumns && !columns_.empty();
  // With no band and no cells, no canvas is made at all.
  if (topTextHeight_ == 0 && bottomTextHeight_ == 0 && infoTextHeight_ == 0 && !cells) return;
  platform::VclCanvas canvas(&target);
  // With a clear brush, text is drawn over what is already there without filling its box.
  canvas.Brush.Style = platform::bsClear;
  const bool fullWidth = (optionsEx_ & vxtxDrawTextFullWidth) != 0;
  const int pictureLeft = frame.Left + gaps.Left;
  // With vxtxDrawTextFullWidth, lines span from the frame's left edge to the start of the info
  // column. Otherwise they span only the picture box's width.
  const int left = fullWidth ? frame.Left : pictureLeft;
  const int right =
      fullWidth ? frame.Left + layout_.FrameWidth - layout_.InfoWidth : pictureLeft + box.X;
  const int boxTop = frame.Top + gaps.Upper;
  const int boxBottom = boxTop + box.Y;
  if (topTextHeight_ > 0) {
    canvas.SetFont(topTextFont_);
    // The top text sits in a band of topTextHeight_ directly above the picture box.
    DrawLine(canvas, ThumbnailText(index, vxtpTop), left, boxTop - topTextHeight_, right, boxTop);
  }
  // below tracks the next free line under the picture. When the info line is drawn under the
  // picture, it pushes the bottom text down by its own height.
  int below = boxBottom;
  if (layout_.InfoWidth > 0 && settings_.Style == vxmsColumns && !columns_.empty()) {
    DrawColumnCells(canvas, index, frame, boxTop, boxBottom);
  } else if (layout_.InfoWidth > 0) {
    // The info column: the info text's lines from the picture's top down.
    if (infoTextHeight_ > 0) {
      canvas.SetFont(infoTextFont_);
      // The column starts 4 pixels right of the info column's left edge and ends 2 pixels short of
      // the frame's right edge.
      const int columnLeft = frame.Left + layout_.FrameWidth - layout_.InfoWidth + 4;
      const int columnRight = frame.Left + layout_.FrameWidth - 2;
      std::string text = ThumbnailText(index, vxtpInfo);
      int y = boxTop;
      size_t start = 0;
      // The text is split on '\n' into bands of infoTextHeight_, stopping before a band would
      // cross the frame's bottom. start <= size lets the piece after the last newline be drawn.
      // "a\n\nb" draws "a" and "b" with an empty band between them, and a trailing newline ends
      // the loop once start passes the size.
      while (start <= text.size() && y + infoTextHeight_ <= frame.Top + layout_.FrameHeight) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        // Lines are left-aligned, one pixel below their band's top, and clipped to the column.
        if (!line.empty())
          canvas.TextRect(columnLeft, y, columnRight, y + infoTextHeight_, columnLeft, y + 1, line);
        y += infoTextHeight_;
        start = end + 1;
      }
    }
  } else if (infoTextHeight_ > 0) {
    canvas.SetFont(infoTextFont_);
    // Without an info column, the info text is one centred line straight under the picture.
    DrawLine(canvas, ThumbnailText(index, vxtpInfo), left, below, right, below + infoTextHeight_);
    below += infoTextHeight_;
  }
  if (bottomTextHeight_ > 0) {
    canvas.SetFont(bottomTextFont_);
    DrawLine(canvas, ThumbnailText(index, vxtpBottom), left, below, right,
             below + bottomTextHeight_);
  }
}
