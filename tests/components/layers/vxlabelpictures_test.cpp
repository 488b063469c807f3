// Kept label pictures: a label copied from the memo is the same bytes and the
// same result as one drawn from scratch; every input of the drawing is part
// of the key; turned labels, measuring and canvases drawn on before are
// never copied; the memory kept stays bounded.
#include "vxlabelpictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "demo_label.h"
#include "layers_support.h"
#include "vxsettings.h"
#include "vxxTextBox.h"

namespace {

// Everything PaintTextBoxToBitmap is given, and the one setting it reads.
struct Inputs {
  TVXTextBoxStyle style = DemoLabel();
  double layerWidth = 126, layerHeight = 30;
  int w = 126, h = 30;
  TVXTextDrawType drawType = vxtdDraw;
  bool useAlpha = true;
  bool antiAlias = true;
  int wrapLimit = 0;
  bool gdiPlus = true;
};

// The drawing as its user sees it: colour rows, whether it has alpha, the
// alpha rows, and the result.
struct Drawn {
  std::vector<uint8_t> bytes;
  TVXTextBoxResult result;
};

void ExpectSame(const Drawn& got, const Drawn& want) {
  EXPECT_EQ(got.bytes, want.bytes);
  const TVXTextBoxResult &a = got.result, &b = want.result;
  EXPECT_EQ(a.Size, b.Size);
  const TRect* ra[] = {&a.TextRect, &a.ContentRect};
  const TRect* rb[] = {&b.TextRect, &b.ContentRect};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ra[i]->Left, rb[i]->Left);
    EXPECT_EQ(ra[i]->Top, rb[i]->Top);
    EXPECT_EQ(ra[i]->Right, rb[i]->Right);
    EXPECT_EQ(ra[i]->Bottom, rb[i]->Bottom);
  }
  EXPECT_EQ(a.FontHeight, b.FontHeight);
  EXPECT_EQ(a.DrawnText, b.DrawnText);
}

Drawn Draw(const Inputs& in, TVXBitmap& b) {
  TVXGlobalSettings* settings = VXGlobalSettings();
  const bool oldGdiPlus = settings->UseGDIPlus();
  settings->SetUseGDIPlus(in.gdiPlus);
  Drawn d;
  d.result = PaintTextBoxToBitmap(b, in.style, in.layerWidth, in.layerHeight, in.w, in.h,
                                  in.drawType, in.useAlpha, in.antiAlias, in.wrapLimit);
  settings->SetUseGDIPlus(oldGdiPlus);
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.Scanline(y);
    d.bytes.insert(d.bytes.end(), row, row + 3 * b.Width());
  }
  d.bytes.push_back(b.HasAlphaChannel() ? 1 : 0);
  if (b.HasAlphaChannel())
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) d.bytes.push_back(uint8_t(b.Alpha(x, y)));
  return d;
}

Drawn Draw(const Inputs& in) {
  TVXBitmap b;
  return Draw(in, b);
}

// Nothing kept: the picture is drawn.
Drawn DrawFresh(const Inputs& in) {
  ForgetLabelPictures();
  Drawn d = Draw(in);
  ForgetLabelPictures();
  return d;
}

struct Case {
  const char* name;
  std::function<void(Inputs&)> change;
};

// The demonstration's label and its neighbours on both surfaces and at
// other zooms: overflow rules, word wrap, shapes, fills and text alone.
const Case kLabels[] = {
    {"demo", [](Inputs&) {}},
    {"demo without alpha", [](Inputs& in) { in.useAlpha = false; }},
    {"rendered", [](Inputs& in) { in.drawType = vxtdRender; }},
    {"zoomed out",
     [](Inputs& in) {
       in.w = 63;
       in.h = 15;
     }},
    {"zoomed in",
     [](Inputs& in) {
       in.w = 504;
       in.h = 120;
     }},
    {"shortened", [](Inputs& in) { in.style.TextOverflow = 0; }},
    {"hidden",
     [](Inputs& in) {
       in.style.TextOverflow = 2;
       in.style.Text = "a text far too long for the box";
     }},
    {"word wrap",
     [](Inputs& in) {
       in.style.WordWrap = true;
       in.style.Text += " of a long label that wraps";
       in.h = in.layerHeight = 80;
     }},
    {"round box filled",
     [](Inputs& in) {
       in.style.BorderShape = vxsRoundRect;
       in.style.FillColor = TColor(0x00FFFF);
       in.style.FillOpacity = 0.5;
     }},
    {"star gradient",
     [](Inputs& in) {
       in.style.BorderShape = vxsStar;
       in.style.FillColor = TColor(0xFF0000);
       in.style.FillColor2 = TColor(0x00FF00);
       in.style.FillGradient = gpgDiagonal;
     }},
    {"text only", [](Inputs& in) { in.style.BorderColor = clNone; }},
    {"empty text", [](Inputs& in) { in.style.Text.clear(); }},
    {"plain text", [](Inputs& in) { in.antiAlias = false; }},
};

TEST(LabelPictures, KeptPicturesAreTheSameBytesAndResultAsFreshOnes) {
  for (const Case& c : kLabels) {
    SCOPED_TRACE(c.name);
    Inputs in;
    c.change(in);
    const Drawn fresh = DrawFresh(in);
    ASSERT_FALSE(fresh.bytes.empty());
    Draw(in);
    ASSERT_EQ(LabelPictureStats().Count, 1u);
    ExpectSame(Draw(in), fresh);
    EXPECT_EQ(LabelPictureStats().Hits, 1u);
    // A view's kept drawing is drawn again into the same bitmap, whose
    // storage the next drawing with alpha takes over.
    TVXBitmap reused;
    Draw(in, reused);
    ExpectSame(Draw(in, reused), fresh);
    ForgetLabelPictures();
  }
}

// One input changed after the base label is kept: a new picture, drawn, the
// same as that label drawn with nothing kept.
const Case kKeyFields[] = {
    {"text", [](Inputs& in) { in.style.Text = "#1 98%"; }},
    {"font name", [](Inputs& in) { in.style.Font.Name = "Courier New"; }},
    {"font height", [](Inputs& in) { in.style.Font.Height = 20; }},
    {"font colour", [](Inputs& in) { in.style.Font.Color = TColor(0xFF0000); }},
    {"font style", [](Inputs& in) { in.style.Font.Style = platform::fsItalic; }},
    {"glyph outline width", [](Inputs& in) { in.style.TextStyling.SetBorderWidth(1); }},
    {"glyph outline colour",
     [](Inputs& in) { in.style.TextStyling.BorderColor = TColor(0x008000); }},
    {"glyph outline join", [](Inputs& in) { in.style.TextStyling.BorderLineJoin = 1; }},
    {"glyph fill transparency", [](Inputs& in) { in.style.TextStyling.FillTransparency1 = 128; }},
    {"glyph fill transparency 2", [](Inputs& in) { in.style.TextStyling.FillTransparency2 = 128; }},
    {"glyph fill colour 2", [](Inputs& in) { in.style.TextStyling.FillColor2 = TColor(0xFF0000); }},
    {"glyph fill gradient", [](Inputs& in) { in.style.TextStyling.FillGradient = gpgVertical; }},
    {"border colour", [](Inputs& in) { in.style.BorderColor = TColor(0xFF0000); }},
    {"border width", [](Inputs& in) { in.style.BorderWidth = 3; }},
    {"fill colour", [](Inputs& in) { in.style.FillColor = TColor(0x00FFFF); }},
    {"fill colour 2", [](Inputs& in) { in.style.FillColor2 = TColor(0x00FFFF); }},
    {"fill gradient", [](Inputs& in) { in.style.FillGradient = gpgHorizontal; }},
    {"fill opacity", [](Inputs& in) { in.style.FillOpacity = 0.5; }},
    {"border shape", [](Inputs& in) { in.style.BorderShape = vxsEllipse; }},
    {"alignment", [](Inputs& in) { in.style.TextAlignment = 1; }},
    {"layout", [](Inputs& in) { in.style.TextLayout = 2; }},
    {"overflow", [](Inputs& in) { in.style.TextOverflow = 0; }},
    {"word wrap", [](Inputs& in) { in.style.WordWrap = true; }},
    {"horizontal margin", [](Inputs& in) { in.style.HorzMargin = 0.1; }},
    {"vertical margin", [](Inputs& in) { in.style.VertMargin = 0.1; }},
    {"text offset x", [](Inputs& in) { in.style.TextOffsetX = 0.1; }},
    {"text offset y", [](Inputs& in) { in.style.TextOffsetY = 0.1; }},
    {"size flags", [](Inputs& in) { in.style.SizeFlags = vxsfFixedFont; }},
    {"layer width", [](Inputs& in) { in.layerWidth = 125.8; }},
    {"layer height", [](Inputs& in) { in.layerHeight = 29.9; }},
    {"bitmap width", [](Inputs& in) { in.w = 130; }},
    {"bitmap height", [](Inputs& in) { in.h = 31; }},
    {"draw type", [](Inputs& in) { in.drawType = vxtdRender; }},
    {"alpha use", [](Inputs& in) { in.useAlpha = false; }},
    {"antialiasing", [](Inputs& in) { in.antiAlias = false; }},
    {"wrap limit", [](Inputs& in) { in.wrapLimit = 60; }},
    {"GDI+ route", [](Inputs& in) { in.gdiPlus = false; }},
};

TEST(LabelPictures, EveryInputOfTheDrawingIsPartOfTheKey) {
  for (const Case& c : kKeyFields) {
    SCOPED_TRACE(c.name);
    Inputs changed;
    c.change(changed);
    const Drawn fresh = DrawFresh(changed);
    Draw(Inputs{});
    ASSERT_EQ(LabelPictureStats().Count, 1u);
    ExpectSame(Draw(changed), fresh);
    const TVXLabelPictureStats stats = LabelPictureStats();
    EXPECT_EQ(stats.Hits, 0u);
    EXPECT_EQ(stats.Count, 2u);
    ForgetLabelPictures();
  }
}

// Turned text and boxes, measuring and layout are drawn every time; so is a
// label drawn again on the canvas of a bitmap that keeps its format, whose
// pens and modes are whatever its last drawing left.
TEST(LabelPictures, WhatCannotBeKeyedIsNeverCopied) {
  const Case notKept[] = {
      {"turned text", [](Inputs& in) { in.style.Rotate = 30; }},
      {"turned box", [](Inputs& in) { in.style.BorderRotate = 45; }},
      {"measuring", [](Inputs& in) { in.drawType = vxtdMeasure; }},
      {"layout", [](Inputs& in) { in.drawType = vxtdLayout; }},
  };
  for (const Case& c : notKept) {
    SCOPED_TRACE(c.name);
    ForgetLabelPictures();
    Inputs in;
    c.change(in);
    const Drawn first = Draw(in);
    ExpectSame(Draw(in), first);
    EXPECT_EQ(LabelPictureStats().Count, 0u);
    EXPECT_EQ(LabelPictureStats().Hits, 0u);
  }
  ForgetLabelPictures();
  Inputs plain;
  plain.useAlpha = false;
  TVXBitmap kept;
  Draw(plain, kept);
  EXPECT_EQ(LabelPictureStats().Count, 1u);
  Draw(plain, kept);
  EXPECT_EQ(LabelPictureStats().Hits, 0u);
  ForgetLabelPictures();
}

TEST(LabelPictures, LargePicturesAreNotKeptAndTheLeastRecentlyUsedMakeRoom) {
  ForgetLabelPictures();
  // 32 bits a pixel: just over a megabyte is drawn each time.
  Inputs big;
  big.w = 513;
  big.h = 512;
  ASSERT_GT(size_t(big.w) * size_t(big.h) * 4, size_t(1) << 20);
  Draw(big);
  EXPECT_EQ(LabelPictureStats().Count, 0u);

  // Pictures of just under a megabyte: eight fit in the bytes allowed, the
  // ninth pushes out the one used longest ago.
  Inputs large;
  large.w = 512;
  large.h = 511;
  const size_t largeBytes = size_t(large.w) * size_t(large.h) * 4;
  ASSERT_LE(largeBytes, size_t(1) << 20);
  auto labelled = [&](int i) {
    Inputs in = large;
    in.style.Text = "#" + std::to_string(i);
    return in;
  };
  for (int i = 0; i < 8; ++i) Draw(labelled(i));
  EXPECT_EQ(LabelPictureStats().Count, 8u);
  EXPECT_EQ(LabelPictureStats().Bytes, 8 * largeBytes);
  Draw(labelled(0));   // used again: now the most recent
  EXPECT_EQ(LabelPictureStats().Hits, 1u);
  Draw(labelled(8));
  EXPECT_EQ(LabelPictureStats().Count, 8u);
  EXPECT_LE(LabelPictureStats().Bytes, size_t(8) << 20);
  Draw(labelled(0));
  EXPECT_EQ(LabelPictureStats().Hits, 2u);
  Draw(labelled(1));   // gave way, drawn and kept again
  EXPECT_EQ(LabelPictureStats().Hits, 2u);

  // Many small labels: only the most recent few dozen stay.
  ForgetLabelPictures();
  Inputs small;
  small.w = small.h = 16;
  small.layerWidth = small.layerHeight = 16;
  for (int i = 0; i < 100; ++i) {
    Inputs in = small;
    in.style.Text = std::to_string(i);
    Draw(in);
  }
  EXPECT_LT(LabelPictureStats().Count, 100u);
  EXPECT_EQ(LabelPictureStats().Bytes, LabelPictureStats().Count * 16 * 16 * 4);
  Inputs last = small, first = small;
  last.style.Text = "99";
  first.style.Text = "0";
  Draw(last);
  EXPECT_EQ(LabelPictureStats().Hits, 1u);
  Draw(first);
  EXPECT_EQ(LabelPictureStats().Hits, 1u);
  ForgetLabelPictures();
}

}   // namespace
