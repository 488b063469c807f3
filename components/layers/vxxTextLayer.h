// The text layer: a box of Width × Height image pixels showing a text in a
// font, with an optional border shape and fill, margins, alignment, overflow
// handling and automatic sizing. It is drawn at its screen size into a bitmap
// (see vxxTextBox.h) that the view composites at the layer's opacity.
#ifndef VXXTEXTLAYER_H
#define VXXTEXTLAYER_H

#include <cstdint>
#include <memory>
#include <string>

#include "vxrtftext.h"
#include "vxxLayers.h"
#include "vxxTextBox.h"

class TVXTextLayer : public TVXLayer {
 public:
  explicit TVXTextLayer(IVXLayerOwner* owner);
  void RestoreDefaults() override;
  // Draws for view painting (draw type 0).
  bool PaintToBitmap(TVXBitmap* target, int width, int height, bool useAlpha, bool fast) override;
  bool PaintWindowToBitmap(TVXBitmap* target, int width, int height, const TRect& window,
                           bool useAlpha, bool fast) override;
  // The same with any draw type; the result reports sizes and rectangles.
  TVXTextBoxResult PaintTextToBitmap(TVXBitmap* target, int width, int height,
                                     TVXTextDrawType drawType, bool useAlpha, bool fast,
                                     bool keepWidth = false);
  bool KeepsDrawing(int w, int h) const override;
  bool KeptDrawingCurrent(int w, int h, const TVXLayerPaintContext& context) override;
  // Draws into an external bitmap keeping its pixel format (vx24RGB when it
  // has none) and the stored text position.
  void RenderTo(TVXBitmap* target, int width, int height);

  void SetBorderColor(TColor v) override;
  void SetBorderWidth(int v) override;

  // --- font: any change redraws, and re-fits an auto-sized box ---
  const platform::TFont& Font() const { return style_.Font; }
  void SetFont(const platform::TFont& font);
  void SetFontName(const std::string& name);
  void SetFontHeight(int height);
  void SetFontColor(TColor colour);
  void SetFontStyle(uint8_t style);
  // The glyph outline and fill; its BorderWidth setter counts as a font change.
  TVXCanvasTextStyling& TextStyling() { return style_.TextStyling; }

  const std::string& Text() const { return style_.Text; }
  void SetText(const std::string& value);
  // Rich text: stored, and its plain text becomes Text. With EnableFormatting
  // the layer draws that plain text in its own font and colour, like any
  // other text: the RTF's character and paragraph formatting (fonts, sizes,
  // colours, styles, alignment) is not drawn.
  const std::string& RichText() const { return richText_; }
  void SetRichText(const std::string& value);
  bool EnableFormatting() const { return enableFormatting_; }
  void SetEnableFormatting(bool value);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  TVXShape BorderShape() const { return style_.BorderShape; }
  void SetBorderShape(TVXShape value);
  double BorderRotate() const { return style_.BorderRotate; }
  void SetBorderRotate(double value);
  uint8_t TextAlignment() const { return style_.TextAlignment; }
  void SetTextAlignment(uint8_t value);
  uint8_t TextLayout() const { return style_.TextLayout; }
  void SetTextLayout(uint8_t value);
  uint8_t TextOverflow() const { return style_.TextOverflow; }
  void SetTextOverflow(uint8_t value);
  bool WordWrap() const { return style_.WordWrap; }
  void SetWordWrap(bool value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  double HorzMargin() const { return style_.HorzMargin; }
  void SetHorzMargin(double v) { style_.HorzMargin = v; }
  double VertMargin() const { return style_.VertMargin; }
  void SetVertMargin(double v) { style_.VertMargin = v; }
  int MaxWidth() const { return maxWidth_; }
  void SetMaxWidth(int v) { maxWidth_ = v; }
  double TextOffsetX() const { return style_.TextOffsetX; }
  void SetTextOffsetX(double v) { style_.TextOffsetX = v; }
  double TextOffsetY() const { return style_.TextOffsetY; }
  void SetTextOffsetY(double v) { style_.TextOffsetY = v; }

  // Left and top of the text in layer pixels at the last measurement or
  // unscaled drawing, and the font height of that drawing (0 after measuring).
  TPoint TextPosition() const { return textPosition_; }
  int LastFontHeight() const { return lastFontHeight_; }

  // Measures the text and sets Width and Height (at least 10 × 10 unless
  // growing only).
  void SizeToFit(bool growOnly, bool keepWidth);
  // The width limit for automatic sizing with word wrap; 0 for none.
  int WrapWidth() const;

 private:
  void FontChanged();
  TVXTextBoxStyle CurrentStyle() const;
  // Everything a view paint's drawing is made from.
  struct TDrawingKey {
    TVXTextBoxStyle Style;
    double LayerWidth = 0, LayerHeight = 0;
    int W = 0, H = 0;
    bool UseAlpha = false;
    bool AntiAlias = false;
    int WrapLimit = 0;
  };
  TDrawingKey KeyFor(int w, int h, bool useAlpha, bool fast) const;
  static bool SameKey(const TDrawingKey& a, const TDrawingKey& b);
  bool AntiAliasFor(bool fast, TVXTextDrawType drawType) const;
  // What the drawing stores about itself: the text position and font height
  // of a drawing at the layer's own scale.
  void NoteDrawing(const TVXTextBoxResult& r, int w, int h, TVXTextDrawType drawType);

  TVXTextBoxStyle style_;
  std::string richText_;
  bool enableFormatting_ = false;
  bool autoSize_ = false;
  bool readOnly_ = false;
  int maxWidth_ = -1;
  TPoint textPosition_;
  int lastFontHeight_ = 0;
  // The key and result of the drawing kept in the render cache.
  std::unique_ptr<TDrawingKey> keptKey_;
  TVXTextBoxResult keptResult_;
};

#endif
