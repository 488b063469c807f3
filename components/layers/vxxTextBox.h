// The drawing of a text layer's box: the shape behind the text, the text
// placed by alignment, layout and margins, and the overflow rules that
// shorten, shrink or hide text that does not fit. Kept apart from the layer
// class so the same drawing serves view painting, rendering and measuring.
#ifndef VXXTEXTBOX_H
#define VXXTEXTBOX_H

#include <cstdint>
#include <string>

#include "controls.h"
#include "vxgdiplus.h"
#include "vxtypes.h"
#include "vxxCanvasUtils.h"

class TVXBitmap;

// 0 draw (view painting), 1 render (export and merging), 2 measure
// (automatic sizing), 3 layout only (positions, nothing drawn).
enum TVXTextDrawType : uint8_t { vxtdDraw = 0, vxtdRender = 1, vxtdMeasure = 2, vxtdLayout = 3 };

// Size flag bits of a layer.
constexpr uint8_t vxsfFixedOutline = 1;   // box outline and text inset do not follow the zoom
constexpr uint8_t vxsfFixedFont = 2;      // font and text outline do not follow the zoom
constexpr uint8_t vxsfScreenSize = 4;     // width and height are screen pixels

// What the box drawing reads of a text layer.
struct TVXTextBoxStyle {
  std::string Text;
  platform::TFont Font{"Arial", -19, clBlack, 0};   // 14 points at 96 dpi
  TVXCanvasTextStyling TextStyling;
  TColor BorderColor = clNone;
  int BorderWidth = 1;
  TColor FillColor = clNone;
  TColor FillColor2 = clNone;
  TVXGDIPlusGradient FillGradient = gpgVertical;
  double FillOpacity = 1.0;
  TVXShape BorderShape = vxsRectangle;
  uint8_t TextAlignment = 0;   // 0 left, 1 right, 2 centre, 3 justify
  uint8_t TextLayout = 0;      // 0 top, 1 bottom, 2 centre
  uint8_t TextOverflow = 0;    // 0 shorten with "...", 1 shrink the font, other: hide
  bool WordWrap = true;
  double HorzMargin = 0;
  double VertMargin = 0;
  double Rotate = 0;
  double BorderRotate = 0;
  double TextOffsetX = 0;
  double TextOffsetY = 0;
  uint8_t SizeFlags = 0;
};

// Whether two styles draw alike: every field the drawing reads, the glyph
// styling's change handler aside.
bool SameTextBoxStyle(const TVXTextBoxStyle& a, const TVXTextBoxStyle& b);

struct TVXTextBoxResult {
  TVXSize Size;            // the reported size (the measured box when measuring)
  TRect TextRect;          // where the text went, in layer pixels
  TRect ContentRect;       // the drawn part in bitmap pixels; -99999 each when nothing
  int FontHeight = 0;      // the canvas font's height after fitting
  std::string DrawnText;   // the text after the overflow rule
};

// Draws (or measures) the box of W × H bitmap pixels on the canvas; the scales
// map layer pixels to bitmap pixels, `wrapLimit` bounds measuring with word
// wrap (0: none).
TVXTextBoxResult DrawTextBox(TVXCanvas& canvas, const TVXTextBoxStyle& style, int width, int height,
                             double scaleX, double scaleY, int wrapLimit, TVXTextDrawType drawType,
                             bool antiAlias);

// The plain path of a text layer's bitmap: draws the layer of
// layerWidth × layerHeight image pixels into `target` at w × h (a size below
// 1 takes the layer's own). With use alpha the bitmap ends as vx24RGB with an
// alpha channel holding what was drawn; without, as vx24RGB without alpha.
// With a window (in pixels of the w × h drawing) the bitmap holds only that
// part of the drawing, with the same pixels there.
TVXTextBoxResult PaintTextBoxToBitmap(TVXBitmap& target, const TVXTextBoxStyle& style,
                                      double layerWidth, double layerHeight, int w, int h,
                                      TVXTextDrawType drawType, bool useAlpha, bool antiAlias,
                                      int wrapLimit, const TRect* window = nullptr);

#endif
