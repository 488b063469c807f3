// Layers without a view window: defaults by kind, change notification into
// the owner, special positions, the screen rectangle and cropping, and the
// effects between a layer's drawing and its compositing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "layers_support.h"
#include "vxexception.h"
#include "vxsettings.h"
#include "vxsoftshadow.h"
#include "vxxBitmaps.h"
#include "vxxLayers.h"
#include "vxxTextLayer.h"

namespace {

// An owner at a fixed zoom with layer 0 of a given size; conversions follow
// the zoom with the image drawn at (ox, oy).
class FakeOwner : public IVXLayerOwner {
 public:
  double zoom = 100;
  int ox = 0, oy = 0;
  int changed = 0;
  std::vector<std::unique_ptr<TVXLayer>> layers;

  double ZoomX() const override { return zoom; }
  double ZoomY() const override { return zoom; }
  int XBmp2Scr(int x) const override { return int(std::nearbyint(x * zoom / 100)) + ox; }
  int YBmp2Scr(int y) const override { return int(std::nearbyint(y * zoom / 100)) + oy; }
  int XScr2Bmp(int x) const override { return int((double(x) - ox) * 100 / zoom); }
  int YScr2Bmp(int y) const override { return int((double(y) - oy) * 100 / zoom); }
  int LayersCount() const override { return int(layers.size()); }
  TVXLayer* LayerAt(int i) const override { return layers[size_t(i)].get(); }
  int LayerIndexOf(const TVXLayer* l) const override {
    for (size_t i = 0; i < layers.size(); ++i)
      if (layers[i].get() == l) return int(i);
    return -1;
  }
  int LayersCurrent() const override { return 0; }
  bool AllowMultiSelect() const override { return false; }
  TColor Background() const override { return clWhite; }
  void SetLayersChanged() override { ++changed; }
  void Update() override {}
  void BeforeDrawLayer(TVXBitmap* bitmap, int index) override {
    if (onBeforeDraw) onBeforeDraw(bitmap, index);
  }
  bool HandlesBeforeDrawLayer() const override { return bool(onBeforeDraw); }
  std::function<void(TVXBitmap*, int)> onBeforeDraw;
};

TEST(TVXLayer, KindsCarryTheirDefaults) {
  struct Case {
    int kind;
    TColor border, fill;
    bool aspectLocked;
  } cases[] = {
      {vxlkImage, clNone, clWhite, false}, {vxlkShape, clBlack, clRed, false},
      {vxlkLine, clBlack, clWhite, false}, {vxlkPolyline, clBlack, clWhite, false},
      {vxlkText, clNone, clNone, false},   {vxlkAngle, clBlack, clWhite, true},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TVXLayer> layer = CreateLayer(c.kind, nullptr);
    EXPECT_EQ(int(layer->Kind()), c.kind);
    EXPECT_EQ(layer->BorderColor(), c.border) << c.kind;
    EXPECT_EQ(layer->FillColor(), c.fill) << c.kind;
    EXPECT_EQ(layer->AspectRatioLocked(), c.aspectLocked) << c.kind;
    EXPECT_EQ(layer->Transparency(), 255);
    EXPECT_EQ(layer->Opacity(), 1.0);
    EXPECT_EQ(layer->Flip(), 2);
    EXPECT_TRUE(layer->Visible());
    EXPECT_FALSE(layer->Modified()) << "construction does not mark the layer modified";
    EXPECT_EQ(layer->LayerIndex(), -1);
  }
  EXPECT_NE(CreateLayer(vxlkText, nullptr)->Guid(), CreateLayer(vxlkText, nullptr)->Guid());
  try {
    CreateLayer(6, nullptr);
    FAIL();
  } catch (const EVXException& e) {
    EXPECT_STREQ(e.what(), "Layer insertion error - Invalid Type: 6");
  }
}

TEST(TVXLayer, ChangesNotifyTheOwnerAndPositionsOnlyWhenTheyMoveAPixel) {
  FakeOwner owner;
  owner.layers.push_back(std::make_unique<TVXImageLayer>(&owner));
  auto text = std::make_unique<TVXTextLayer>(&owner);
  TVXLayer& t = *text;
  owner.layers.push_back(std::move(text));
  owner.changed = 0;
  t.SetOpacity(0.5);
  t.SetOpacity(0.5);
  EXPECT_EQ(owner.changed, 2) << "no comparison before storing";
  EXPECT_TRUE(t.Modified());
  t.SetPosX(10.2);
  EXPECT_EQ(owner.changed, 3);
  t.SetPosX(10.4);
  EXPECT_EQ(owner.changed, 3) << "less than half a pixel away";
  EXPECT_DOUBLE_EQ(t.PosXD(), 10.4);
  EXPECT_EQ(t.PosX(), 10);
  t.SetWidth(99.6);
  EXPECT_EQ(t.Width(), 100);
  t.SetHeight(0.2);
  EXPECT_EQ(t.Height(), 1);
}

TEST(TVXLayer, SpecialPositionsPlaceAgainstLayerZero) {
  FakeOwner owner;
  auto base = std::make_unique<TVXImageLayer>(&owner);
  base->Bitmap()->Allocate(200, 100, vx24RGB);
  owner.layers.push_back(std::move(base));
  auto shape = std::make_unique<TVXShapeLayer>(&owner);
  TVXLayer& s = *shape;
  owner.layers.push_back(std::move(shape));
  s.SetWidth(50);
  s.SetHeight(30);
  struct Case {
    int32_t value;
    int x, y;
  } cases[] = {{kLayerPosLeft, 0, 0},
               {kLayerPosCenter, (200 - 50) / 2, (100 - 30) / 2},
               {kLayerPosRight, 150, 70}};
  for (const Case& c : cases) {
    s.SetPosX(c.value);
    s.SetPosY(c.value);
    EXPECT_EQ(s.PosX(), c.x);
    EXPECT_EQ(s.PosY(), c.y);
  }
  s.SetPosX(2147483640.0);
  EXPECT_EQ(s.PosX(), 150) << "other values above the floor are ignored";
  TVXShapeLayer alone(nullptr);
  alone.SetPosX(kLayerPosCenter);
  EXPECT_EQ(alone.PosX(), 0);
}

// Layer 0 an image of 200 x 100 placed on the screen, and a shape layer
// above it, returned.
TVXLayer& ShapeOverImage(FakeOwner& owner) {
  auto base = std::make_unique<TVXImageLayer>(&owner);
  base->Bitmap()->Allocate(200, 100, vx24RGB);
  owner.layers.push_back(std::move(base));
  owner.layers[0]->CalcLayerRect();
  owner.layers.push_back(std::make_unique<TVXShapeLayer>(&owner));
  return *owner.layers.back();
}

TEST(TVXLayer, TheScreenRectangleFollowsTheZoomAndCroppingCutsTheSource) {
  FakeOwner owner;
  owner.zoom = 50;
  owner.ox = 10;
  TVXLayer& s = ShapeOverImage(owner);
  s.SetPosX(-40);
  s.SetPosY(20);
  s.SetWidth(80);
  s.SetHeight(40);
  const TRect r = s.CalcLayerRect();
  EXPECT_EQ(
      r, (TRect{owner.XBmp2Scr(-40), owner.YBmp2Scr(20), owner.XBmp2Scr(40), owner.YBmp2Scr(60)}));
  s.SetCropped(true);
  const TVXLayer::TDrawRects d = s.CalcDrawRects(40, 20);
  // 40 image pixels hang over the left edge: the source moves by 40 * 40 / 80.
  EXPECT_EQ(d.Source.Left, 40 * 40 / 80);
  EXPECT_EQ(d.Dest.Left, owner.layers[0]->LayerRect().Left);
  EXPECT_EQ(d.Dest.Right, r.Right);
}

// Positions at the ends of the int range and far beyond it: the integer
// position is held to the range, the screen rectangle never turns inside
// out, and a cropped layer never takes its source from outside its drawing.
TEST(TVXLayer, PositionsBeyondTheIntRangeStayWithinIt) {
  constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  struct Case {
    double x, y;
    int posX, posY;
  } cases[] = {{2147483600, 2147483600, 2147483600, 2147483600},
               {-1e12, -1e12, kMin, kMin},
               {-std::numeric_limits<double>::infinity(), 5, kMin, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    FakeOwner owner;
    TVXLayer& s = ShapeOverImage(owner);
    s.SetWidth(100);
    s.SetHeight(60);
    s.SetPosX(c.x);
    s.SetPosY(c.y);
    EXPECT_EQ(s.PosX(), c.posX);
    EXPECT_EQ(s.PosY(), c.posY);
    const TRect r = s.CalcLayerRect();
    EXPECT_EQ(r.Left, c.posX);
    EXPECT_EQ(r.Top, c.posY);
    EXPECT_EQ(int64_t(r.Right), std::min<int64_t>(int64_t(c.posX) + 100, kMax));
    EXPECT_EQ(int64_t(r.Bottom), std::min<int64_t>(int64_t(c.posY) + 60, kMax));
    s.SetCropped(true);
    const TVXLayer::TDrawRects d = s.CalcDrawRects(100, 60);
    EXPECT_GE(d.Source.Left, 0);
    EXPECT_LE(d.Source.Left, 100);
    EXPECT_GE(d.Source.Top, 0);
    EXPECT_LE(d.Source.Top, 60);
  }
}

// ---- effects ------------------------------------------------------------------

constexpr uint32_t kScene = 0x646464;
constexpr Rgb kSceneRgb{100, 100, 100};
constexpr Rgb kBlue{0, 0, 255};

// Over a scene of kScene, one box layer of 20 × 12 image pixels at (10, 8):
// a text layer without text, filled blue, fully opaque at any zoom; or, as
// an image layer above layer 0, a blue image of that size.
struct EffectScene {
  explicit EffectScene(double zoom = 100, int w = 60, int h = 50, bool image = false) {
    owner.zoom = zoom;
    owner.layers.push_back(std::make_unique<TVXImageLayer>(&owner));
    auto text = std::make_unique<TVXTextLayer>(&owner);
    box = text.get();
    box->SetPosX(10);
    box->SetPosY(8);
    box->SetWidth(20);
    box->SetHeight(12);
    box->SetFillColor(TColor(0xFF0000));
    layer = box;
    if (image) {
      auto picture = std::make_unique<TVXBitmap>();
      MakeFilled(*picture, 20, 12, 0x0000FF);
      auto imageLayer = std::make_unique<TVXImageLayer>(&owner, std::move(picture));
      imageLayer->SetPosX(10);
      imageLayer->SetPosY(8);
      layer = imageLayer.get();
      owner.layers.push_back(std::move(imageLayer));
      unused = std::move(text);
    } else {
      owner.layers.push_back(std::move(text));
    }
    MakeFilled(dest, w, h, kScene);
  }
  void Paint(bool fast = false) {
    TVXLayerPaintContext c;
    c.Clip = TRect{0, 0, dest.Width(), dest.Height()};
    c.Fast = fast;
    layer->PaintToView(&dest, c);
  }
  FakeOwner owner;
  TVXTextLayer* box = nullptr;
  TVXLayer* layer = nullptr;
  std::unique_ptr<TVXTextLayer> unused;   // the box, kept out of the list when the image is drawn
  TVXBitmap dest;
};

// The blending row renderer: d + (F × (s − d)) shr 8 with F = trunc(opacity × min(255, alpha)).
Rgb Blend(Rgb s, Rgb d, int alpha, double opacity = 1.0) {
  const int F = int(opacity * std::min(255, alpha));
  auto ch = [F](int sv, int dv) { return dv + ((F * (sv - dv)) >> 8); };
  return Rgb{ch(s.r, d.r), ch(s.g, d.g), ch(s.b, d.b)};
}

bool Inside(int x, int y, const TRect& r) {
  return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

TEST(TVXLayerEffects, ASharpShadowLiesUnderTheBoxAtItsOffsetWithItsIntensity) {
  struct Case {
    int ox, oy, intensity;
    TColor colour;
  } cases[] = {{4, 3, 100, TColor(0x00FF00)}, {4, 3, 0, TColor(0x00FF00)}, {-2, 5, 50, clBlack}};
  for (const bool image : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(image ? "image layer" : "text box");
      EffectScene f(100, 60, 50, image);
      TVXVSoftShadow& shadow = f.layer->SoftShadow();
      shadow.SetEnabled(true);
      shadow.SetRadius(0);
      shadow.SetOffsetX(c.ox);
      shadow.SetOffsetY(c.oy);
      shadow.SetIntensity(c.intensity);
      shadow.SetColor(TColorToTRGB(c.colour));
      f.Paint();
      const TRect box{10, 8, 30, 20};
      const TRect shade{box.Left + c.ox, box.Top + c.oy, box.Right + c.ox, box.Bottom + c.oy};
      // Without blur the shadow's alpha is the box's, divided by 3 − 2 × intensity / 100.
      const double d = 3 - 2 * c.intensity / 100.0;
      const int shadowAlpha = d != 1 ? int(255 / d) : 255;
      const TRGB sc = TColorToTRGB(c.colour);
      for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x) {
          Rgb expected = kSceneRgb;
          if (Inside(x, y, box))
            expected = Blend(kBlue, kSceneRgb, 255);
          else if (Inside(x, y, shade))
            expected = Blend(Rgb{sc.r, sc.g, sc.b}, kSceneRgb, shadowAlpha);
          ASSERT_EQ(PixelAt(f.dest, x, y), expected)
              << c.ox << "," << c.oy << " at " << x << "," << y;
        }
      // The place drawn to grows by the enlargement, the picture centred in it.
      const int s = SoftShadowSize(c.ox, c.oy, 0);
      EXPECT_EQ(f.layer->LastDrawRects().Dest,
                (TRect{box.Left - s / 2, box.Top - s / 2, box.Right + s - s / 2,
                       box.Bottom + s - s / 2}));
      EXPECT_EQ(f.layer->LastDrawRects().Source, (TRect{0, 0, 20 + s, 12 + s}));
    }
}

TEST(TVXLayerEffects, ABlurredShadowFadesAwayFromTheBox) {
  EffectScene f;
  TVXVSoftShadow& shadow = f.box->SoftShadow();
  shadow.SetEnabled(true);   // radius 3, offsets 3 and 3, black
  f.Paint();
  // Right of the box, on a row well inside the shadow, darker nearer the box.
  const int y = 8 + 6 + 3;
  int previous = -1;
  for (int x = 30; x < 30 + 3 + 2 * 3; ++x) {
    const int v = PixelAt(f.dest, x, y).r;
    EXPECT_LT(v, 100) << x;
    EXPECT_GE(v, previous) << x;
    previous = v;
  }
  EXPECT_EQ(PixelAt(f.dest, 30 + 3 + 5 * 3, y), kSceneRgb) << "beyond the enlarged drawing";
  EXPECT_EQ(PixelAt(f.dest, 5, 5), kSceneRgb)
      << "up and left of the box the offset leaves no shadow";
}

TEST(TVXLayerEffects, FeatheringFadesTheEdgeByTheZoomedWidth) {
  for (const double zoom : {100.0, 200.0}) {
    EffectScene f(zoom, 80, 60);
    f.box->SetAlphaEdgeFeathering(2);
    f.Paint();
    const double s = zoom / 100;
    const int width = int(std::nearbyint(2 * s));
    const TRect r = f.box->LayerRect();
    const int y = (r.Top + r.Bottom) / 2;
    for (int x = r.Left; x < r.Right; ++x) {
      const int d = std::min(x - r.Left + 1, r.Right - x);
      const int alpha = 255 * std::min(d, width + 1) / (width + 1);
      ASSERT_EQ(PixelAt(f.dest, x, y), Blend(kBlue, kSceneRgb, alpha)) << zoom << " at " << x;
    }
    EXPECT_EQ(f.box->LastDrawRects().Dest, r) << "feathering does not grow the layer";
  }
}

TEST(TVXLayerEffects, GlowsAndShadowsAreLeftOutPastFiveHundredPercentAndWhileDrawingFast) {
  TVXGlobalSettings* settings = VXGlobalSettings();
  const uint32_t saved = settings->LayerFastDrawingEffects();
  struct Case {
    double zoom;
    bool fast;
    uint32_t fastEffects;
    bool shadowed;
  } cases[] = {
      {100, false, saved, true},
      {500, false, saved, true},
      {600, false, saved, false},
      {100, true, saved, false},   // the default set leaves shadows out while fast
      {100, true, saved & ~(1u << vxleNoSoftShadows), true},
  };
  for (const Case& c : cases) {
    settings->SetLayerFastDrawingEffects(c.fastEffects);
    EffectScene f(c.zoom, 10, 10);
    f.box->SetPosX(0);
    f.box->SetPosY(0);
    f.box->SoftShadow().SetEnabled(true);
    f.Paint(c.fast);
    const TRect r = f.box->LayerRect();
    EXPECT_EQ(f.box->LastDrawRects().Dest != r, c.shadowed) << c.zoom << " fast " << c.fast;
  }
  settings->SetLayerFastDrawingEffects(saved);
}

TEST(TVXLayerEffects, TheOutlineGlowSurroundsOnlyBorderedTextBoxes) {
  struct Case {
    TColor border;
    bool glowEnabled;
    bool grows;
  } cases[] = {{clRed, true, true}, {clNone, true, false}, {clRed, false, false}};
  for (const Case& c : cases) {
    EffectScene f;
    f.box->SetBorderColor(c.border);
    f.box->SetBorderWidth(2);
    TVXVSoftShadow& glow = f.box->InnerGlow();   // white, intensity 0
    glow.SetEnabled(c.glowEnabled);
    glow.SetRadius(2);
    f.Paint();
    const TRect box{10, 8, 30, 20};
    const int s = SoftShadowSize(0, 0, 2);
    const TRect expected = c.grows ? TRect{box.Left - s / 2, box.Top - s / 2, box.Right + s - s / 2,
                                           box.Bottom + s - s / 2}
                                   : box;
    EXPECT_EQ(f.box->LastDrawRects().Dest, expected) << c.border << " " << c.glowEnabled;
    // Next to the box the glow lightens the scene; it never darkens it.
    const Rgb beside = PixelAt(f.dest, box.Right, (box.Top + box.Bottom) / 2);
    if (c.grows) {
      EXPECT_GT(beside.r, kSceneRgb.r);
      EXPECT_GT(beside.g, kSceneRgb.g);
    } else {
      EXPECT_EQ(beside, kSceneRgb);
    }
  }
}

TEST(TVXLayerEffects, ACachedDrawingIsNotChangedByItsEffects) {
  // Without a view the layer keeps its drawing between paints.
  TVXTextLayer box(nullptr);
  box.SetWidth(12);
  box.SetHeight(10);
  box.SetFillColor(TColor(0xFF0000));
  box.SetFlip(1);
  box.SetAlphaEdgeFeathering(2);
  box.SoftShadow().SetEnabled(true);
  box.SoftShadow().SetRadius(1);
  TVXBitmap first, second;
  MakeFilled(first, 30, 30, kScene);
  MakeFilled(second, 30, 30, kScene);
  TVXLayerPaintContext c;
  c.Clip = TRect{0, 0, 30, 30};
  box.PaintToView(&first, c);
  box.PaintToView(&second, c);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      ASSERT_EQ(PixelAt(first, x, y), PixelAt(second, x, y)) << x << "," << y;
  // The copy carries the drawing's alpha: the feathered edge is neither the
  // scene nor the opaque box.
  EXPECT_NE(PixelAt(first, 0, 5), kSceneRgb);
  EXPECT_NE(PixelAt(first, 0, 5), Blend(kBlue, kSceneRgb, 255));
  ASSERT_NE(box.Bitmap(), nullptr);
  EXPECT_EQ(box.Bitmap()->Width(), 12) << "the cache keeps the layer's own size";
}

TEST(TVXLayerEffects, TheOwnerSeesTheDrawingBeforeItsEffectsAndCompositing) {
  EffectScene f;
  std::vector<int> indexes;
  f.owner.onBeforeDraw = [&](TVXBitmap* bitmap, int index) {
    indexes.push_back(index);
    // Drawn on here, the mark shows in the view; the bitmap has the layer's
    // screen size, before the shadow enlarges it.
    EXPECT_EQ(bitmap->Width(), 20);
    EXPECT_EQ(bitmap->Height(), 12);
    bitmap->SetPixels24(0, 0, TRGB{.b = 0, .g = 0, .r = 255});
  };
  f.box->SoftShadow().SetEnabled(true);
  f.Paint();
  EXPECT_EQ(indexes, std::vector<int>{1});
  EXPECT_EQ(PixelAt(f.dest, 10, 8), Blend(Rgb{255, 0, 0}, kSceneRgb, 255));
  // Measuring for automatic sizing draws nothing and tells nobody.
  f.box->SetText("grow");
  f.box->SetAutoSize(true);
  EXPECT_EQ(indexes, std::vector<int>{1});
}

TEST(TVXLayerEffects, WildEffectSettingsStayBounded) {
  struct Case {
    double offset, radius;
    int feather;
  } cases[] = {{1e12, 1e12, 2000000000},
               {std::nan(""), std::nan(""), -5},
               {-1e9, -3, 0},
               {std::numeric_limits<double>::infinity(), 0, 1}};
  for (const Case& c : cases) {
    EffectScene f(100, 40, 30);
    TVXVSoftShadow& shadow = f.box->SoftShadow();
    shadow.SetEnabled(true);
    shadow.SetOffsetX(c.offset);
    shadow.SetOffsetY(-c.offset);
    shadow.SetRadius(c.radius);
    f.box->InnerGlow().SetEnabled(true);
    f.box->InnerGlow().SetRadius(c.radius);
    f.box->SetAlphaEdgeFeathering(c.feather);
    f.Paint();
    // Offsets of at most 100 and a radius of at most 25 pixels, enlarging
    // by the shadow alone (the box has no border, so no outline glow).
    const TRect d = f.box->LastDrawRects().Dest;
    const int most = SoftShadowSize(100, 100, 25);
    EXPECT_LE(d.Right - d.Left, 20 + most) << c.offset;
    EXPECT_LE(d.Bottom - d.Top, 12 + most) << c.offset;
  }
}

TEST(TVXLayerEffects, AFlippedImageLayerDrawsMirrored) {
  FakeOwner owner;
  owner.layers.push_back(std::make_unique<TVXImageLayer>(&owner));
  auto picture = std::make_unique<TVXBitmap>();
  MakeFilled(*picture, 2, 1, 0xFF0000);
  picture->SetPixels24(1, 0, TRGB{.b = 255, .g = 0, .r = 0});
  auto layer = std::make_unique<TVXImageLayer>(&owner, std::move(picture));
  TVXImageLayer& l = *layer;
  owner.layers.push_back(std::move(layer));
  l.SetPosX(3);
  l.SetPosY(1);
  l.SetFlip(vxfdHorizontal);
  TVXBitmap dest;
  MakeFilled(dest, 8, 4, kScene);
  TVXLayerPaintContext c;
  c.Clip = TRect{0, 0, 8, 4};
  l.PaintToView(&dest, c);
  EXPECT_EQ(PixelAt(dest, 3, 1), (Rgb{0, 0, 255}));
  EXPECT_EQ(PixelAt(dest, 4, 1), (Rgb{255, 0, 0}));
  EXPECT_EQ(PixelAt(dest, 5, 1), kSceneRgb);
}

// An owner that hands every drawing to the application: its layers keep no
// drawing, so their effects are made anew at every paint.
FakeOwner& Handing(FakeOwner& owner) {
  owner.onBeforeDraw = [](TVXBitmap*, int) {};
  return owner;
}

TEST(TVXLayerEffects, TheEffectCacheFollowsSettingsChangedWithoutNotification) {
  // Each step changes the effects through their settings objects, which
  // tell the layer nothing; the effect cache must still not survive it.
  using Step = void (*)(TVXLayer&);
  const std::pair<const char*, Step> steps[] = {
      {"none", [](TVXLayer&) {}},
      {"offset", [](TVXLayer& l) { l.SoftShadow().SetOffsetX(-3); }},
      {"radius", [](TVXLayer& l) { l.SoftShadow().SetRadius(2); }},
      {"colour", [](TVXLayer& l) { l.SoftShadow().SetColor(TRGB{.b = 0, .g = 200, .r = 0}); }},
      {"glow", [](TVXLayer& l) { l.InnerGlow().SetEnabled(true); }},
      {"off", [](TVXLayer& l) { l.SoftShadow().SetEnabled(false); }},
      {"flip", [](TVXLayer& l) { l.SetFlip(0); }},
      {"feathering", [](TVXLayer& l) { l.SetAlphaEdgeFeathering(2); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    EffectScene kept, fresh;
    Handing(fresh.owner);
    for (EffectScene* f : {&kept, &fresh}) {
      f->box->SoftShadow().SetEnabled(true);
      f->box->SoftShadow().SetRadius(1);
      f->box->InnerGlow().SetIntensity(80);
      f->box->SetText("ab");
      f->Paint();
      step(*f->box);
      MakeFilled(f->dest, 60, 50, kScene);
      f->Paint();
    }
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 60; ++x)
        ASSERT_EQ(PixelAt(kept.dest, x, y), PixelAt(fresh.dest, x, y)) << x << "," << y;
    EXPECT_EQ(kept.box->LastDrawRects().Dest, fresh.box->LastDrawRects().Dest);
    EXPECT_EQ(kept.box->LastDrawRects().Source, fresh.box->LastDrawRects().Source);
  }
}

TEST(TVXLayerEffects, ALayerWithoutViewKeepsItsEffectsAndTheirPlace) {
  TVXTextLayer box(nullptr);
  box.SetWidth(12);
  box.SetHeight(10);
  box.SetFillColor(TColor(0xFF0000));
  box.SoftShadow().SetEnabled(true);
  box.SoftShadow().SetRadius(1);
  TVXLayerPaintContext c;
  c.Clip = TRect{0, 0, 30, 30};
  TVXBitmap first, second;
  MakeFilled(first, 30, 30, kScene);
  MakeFilled(second, 30, 30, kScene);
  box.PaintToView(&first, c);
  const TVXLayer::TDrawRects once = box.LastDrawRects();
  box.PaintToView(&second, c);
  // The second paint comes from the effect cache: same pixels, same place,
  // the shadow's enlargement included.
  EXPECT_EQ(box.LastDrawRects().Dest, once.Dest);
  EXPECT_EQ(box.LastDrawRects().Source, once.Source);
  EXPECT_GT(once.Source.Right, 12);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      ASSERT_EQ(PixelAt(first, x, y), PixelAt(second, x, y)) << x << "," << y;
}

}   // namespace

// ---- masks ----------------------------------------------------------------------

namespace {

// A shape layer filled with one colour and no border, as a mask over (x, y, w, h).
std::unique_ptr<TVXShapeLayer> MaskBox(FakeOwner& owner, int x, int y, int w, int h, TColor fill) {
  auto mask = std::make_unique<TVXShapeLayer>(&owner);
  mask->SetShape(vxsRectangle);
  mask->SetBorderColor(clNone);
  mask->SetFillColor(fill);
  mask->SetPosX(x);
  mask->SetPosY(y);
  mask->SetWidth(w);
  mask->SetHeight(h);
  mask->SetIsMask(true);
  return mask;
}

TEST(TVXLayerMask, AMaskGivesItsDrawingAsEightBitGray) {
  struct Case {
    TColor fill;
    bool inverted;
    int gray;
  } cases[] = {{clWhite, false, 255},
               {clWhite, true, 0},
               {clBlack, false, 0},
               {0x808080, false, 128},
               {0x808080, true, 127}};
  for (const Case& k : cases) {
    FakeOwner owner;
    std::unique_ptr<TVXShapeLayer> mask = MaskBox(owner, 0, 0, 8, 6, k.fill);
    mask->SetMaskInverted(k.inverted);
    TVXBitmap* b = mask->Bitmap();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->PixelFormat(), vx8g);
    EXPECT_EQ(b->Width(), 8);
    EXPECT_EQ(b->Height(), 6);
    EXPECT_EQ(b->Scanline(3)[4], k.gray) << std::hex << k.fill << " inverted " << k.inverted;
  }
  // An image layer as a mask: its picture in gray; the picture stays as it was.
  auto picture = std::make_unique<TVXBitmap>();
  MakeFilled(*picture, 4, 4, 0xFFFFFF);
  TVXImageLayer image(nullptr, std::move(picture));
  image.SetIsMask(true);
  image.SetMaskInverted(true);
  EXPECT_EQ(image.Bitmap()->PixelFormat(), vx8g);
  EXPECT_EQ(image.Bitmap()->Scanline(1)[1], 0);
  image.SetIsMask(false);
  EXPECT_EQ(PixelAt(*image.Bitmap(), 1, 1), (Rgb{255, 255, 255}));
}

// A blue box of 20 × 12 at (10, 8) under a mask over its left half: only
// that half shows; inverted, only the right half; the mask itself is not
// drawn. An image layer is restricted the same way.
TEST(TVXLayerMask, AMaskShowsTheLayerBelowOnlyWhereItIsLight) {
  for (const bool image : {false, true})
    for (const bool inverted : {false, true}) {
      SCOPED_TRACE(testing::Message() << "image " << image << " inverted " << inverted);
      EffectScene scene(100, 60, 50, image);
      std::unique_ptr<TVXShapeLayer> mask = MaskBox(scene.owner, 10, 8, 10, 12, clWhite);
      mask->SetMaskInverted(inverted);
      TVXLayer& m = *mask;
      scene.owner.layers.push_back(std::move(mask));
      scene.Paint();
      TVXLayerPaintContext c;
      c.Clip = TRect{0, 0, 60, 50};
      m.PaintToView(&scene.dest, c);
      const TRect shown = inverted ? TRect{20, 8, 30, 20} : TRect{10, 8, 20, 20};
      for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x)
          ASSERT_EQ(PixelAt(scene.dest, x, y),
                    Inside(x, y, shown) ? Blend(kBlue, kSceneRgb, 255) : kSceneRgb)
              << x << "," << y;
    }
}

TEST(TVXLayerMask, ChangingAMaskRedrawsTheLayerBelow) {
  FakeOwner owner;
  owner.layers.push_back(std::make_unique<TVXImageLayer>(&owner));
  auto shape = std::make_unique<TVXShapeLayer>(&owner);
  TVXLayer& below = *shape;
  below.SetWidth(10);
  below.SetHeight(10);
  owner.layers.push_back(std::move(shape));
  owner.layers.push_back(MaskBox(owner, 0, 0, 10, 10, clWhite));
  TVXLayerPaintContext c;
  ASSERT_NE(below.Bitmap(), nullptr);
  EXPECT_TRUE(below.KeptDrawingCurrent(10, 10, c));
  owner.layers[2]->SetFillColor(clBlack);
  EXPECT_FALSE(below.KeptDrawingCurrent(10, 10, c));
}

}   // namespace
