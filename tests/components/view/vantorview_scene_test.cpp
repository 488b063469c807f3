// The kept scene: a back buffer that starts from the kept background and
// layer 0 must hold exactly the pixels of a drawing from scratch, whatever
// changed in between, and the kept picture is used only where nothing the
// scene's drawing reads has changed; the window shows what a drawing from
// nothing would.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "colors.h"
#include "vantorproc.h"
#include "vantorview.h"
#include "view_probe.h"
#include "view_support.h"
#include "vxxBitmaps.h"
#include "vxxTextLayer.h"

namespace {

std::vector<uint8_t> Pixels(TVXBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.Scanline(y);
    out.insert(out.end(), row, row + size_t(b.Width()) * 3);
  }
  return out;
}

// Redraws the back buffer the way a repaint after Update does.
std::vector<uint8_t> Repaint(TVantorView& v) {
  v.Update();
  v.PaintToCanvas(TRect{0, 0, v.ClientWidth(), v.ClientHeight()});
  return Pixels(*v.BackBuffer());
}

// Background and every layer drawn from nothing into a bitmap of its own.
std::vector<uint8_t> FromScratch(TVantorView& v) {
  TVXBitmap fresh;
  fresh.Allocate(v.ClientWidth(), v.ClientHeight(), vx24RGB);
  v.DrawLayers(&fresh, TRect{0, 0, v.ClientWidth(), v.ClientHeight()}, true, true);
  return Pixels(fresh);
}

void AddLabel(TVantorView& v, const TRect& r, const std::string& text) {
  v.LayersAdd(vxlkText, r);
  auto* label = static_cast<TVXTextLayer*>(v.CurrentLayer());
  label->SetBorderColor(clRed);
  label->SetBorderWidth(2);
  label->SetOpacity(0.66);
  label->SetText(text);
}

void ChangeOneByte(TVantorView& v, int x, int y) {
  uint8_t* p = v.VXBitmap()->Scanline(y) + 3 * x;
  p[1] = uint8_t(p[1] + 128);
}

struct TSceneCase {
  const char* Name;
  std::function<void(TVantorView&)> Setup;    // before the first drawing
  std::function<void(TVantorView&)> Change;   // between the two drawings
  bool SceneChanges;                          // the scene under the layers differs
};

// What an application's handler may draw on the view's back buffer: blue in
// the top left corner.
void DrawOnBackBuffer(TVantorView* view) {
  TVXBitmap* b = view->BackBuffer();
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) b->Scanline(y)[3 * x] = 255;
}

// The labels of a search in the middle of a large scene.
void OneLabelAt900(TVantorView& v) {
  v.LayersClear(false);
  AddLabel(v, TRect{900, 700, 1100, 850}, "#1 97%");
}

void Fitted(TVantorView& v) {
  v.SetZoomFilter(rfFastLinear);
  v.SetAutoShrink(true);
  v.Update();
}

void Zoomed(TVantorView& v) {
  v.SetZoomFilter(rfFastLinear);
  v.SetZoom(150);
}

}   // namespace

TEST(KeptScene, ReusedOnlyWhenTheSceneIsUnchangedAndAlwaysExact) {
  const std::vector<TSceneCase> cases = {
      {"labels replaced", Fitted,
       [](TVantorView& v) {
         v.LayersClear(false);
         AddLabel(v, TRect{300, 200, 420, 290}, "#1 97%");
         AddLabel(v, TRect{40, 500, 160, 590}, "#2 96%");
       },
       false},
      {"labels cleared, then the same snapshot restored", Fitted,
       [](TVantorView& v) {
         v.LayersClear(false);
         v.Proc().Undo(false);
         AddLabel(v, TRect{100, 100, 220, 190}, "#1 99%");
       },
       false},
      {"one byte of the image, told to the bitmap", Fitted,
       [](TVantorView& v) {
         ChangeOneByte(v, 500, 350);
         v.VXBitmap()->NotifyChanged();
       },
       true},
      {"one pixel set", Fitted,
       [](TVantorView& v) {
         v.VXBitmap()->SetPixels24(500, 350, TRGB{1, 2, 3});
       },
       true},
      {"one byte reported as a change", Fitted,
       [](TVantorView& v) {
         ChangeOneByte(v, 2, 3);
         v.ImageChange(2);
       },
       true},
      {"image changed, then the snapshot restored", Fitted,
       [](TVantorView& v) {
         ChangeOneByte(v, 500, 350);
         v.ImageChange(2);
         v.Proc().Undo(false);
       },
       false},
      // The stamp the undo brings back never names other pixels later.
      {"the snapshot restored, then the image changed anew", Fitted,
       [](TVantorView& v) {
         ChangeOneByte(v, 500, 350);
         v.ImageChange(2);
         Repaint(v);
         v.Proc().Undo(false);
         ChangeOneByte(v, 200, 100);
         v.ImageChange(2);
       },
       true},
      {"zoom", Fitted, [](TVantorView& v) { v.SetZoom(40); }, true},
      {"scroll", Zoomed, [](TVantorView& v) { v.SetViewXY(120, 70); }, true},
      {"resize", Fitted, [](TVantorView& v) { v.SetBounds(0, 0, 700, 640); }, true},
      {"filter", Fitted, [](TVantorView& v) { v.SetZoomFilter(rfNone); }, true},
      {"background", Fitted, [](TVantorView& v) { v.SetBackground(clWhite); }, true},
      {"background style", Fitted, [](TVantorView& v) { v.SetBackgroundStyle(vxbsDiagCross); },
       true},
      {"layer 0 opacity", Fitted, [](TVantorView& v) { v.Layers(0)->SetOpacity(0.5); }, true},
      {"layer 0 border", Fitted,
       [](TVantorView& v) {
         v.Layers(0)->SetBorderColor(TColor(0xFF0000));
         v.Layers(0)->SetBorderWidth(3);
       },
       true},
      {"layer 0 flipped", Fitted, [](TVantorView& v) { v.Layers(0)->SetFlip(vxfdHorizontal); },
       true},
      {"layer 0 soft shadow",
       [](TVantorView& v) {
         Fitted(v);
         v.Layers(0)->SetPosX(30);
       },
       [](TVantorView& v) { v.Layers(0)->SoftShadow().SetEnabled(true); }, true},
      {"layer 0 inner glow", Fitted,
       [](TVantorView& v) {
         v.Layers(0)->InnerGlow().SetIntensity(80);
         v.Layers(0)->InnerGlow().SetEnabled(true);
       },
       true},
      {"layer 0 feathering", Fitted, [](TVantorView& v) { v.Layers(0)->SetAlphaEdgeFeathering(6); },
       true},
      {"labels replaced over a large image fitted to the view",
       [](TVantorView& v) {
         LoadScene(v, 2000, 1500);
         Fitted(v);
       },
       OneLabelAt900, false},
      // The image is never copied or compared: however large, its fitted
      // picture is kept.
      {"labels replaced over a very large image fitted to the view",
       [](TVantorView& v) {
         LoadScene(v, 6000, 4000);
         Fitted(v);
       },
       OneLabelAt900, false},
      {"labels replaced over a large image seen closely",
       [](TVantorView& v) {
         LoadScene(v, 2000, 1500);
         v.SetAutoShrink(false);
         v.SetZoom(800);
       },
       OneLabelAt900, false},
      {"image replaced by one of another size", Fitted,
       [](TVantorView& v) { LoadScene(v, 640, 480); }, true},
  };
  for (const TSceneCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TViewFixture f = DemoView();
    TVantorView& v = *f.View;
    LoadScene(v, 1000, 700);
    ASSERT_TRUE(v.Proc().SaveUndo(vxuImage, false));
    c.Setup(v);
    AddLabel(v, TRect{300, 200, 420, 290}, "#1 98%");
    const std::vector<uint8_t> before = Repaint(v);

    c.Change(v);
    EXPECT_EQ(TVantorViewProbe::KeptSceneCurrent(v), !c.SceneChanges);
    const std::vector<uint8_t> after = Repaint(v);
    EXPECT_TRUE(after == FromScratch(v));
    // A changed scene shows: a stale picture would not have passed.
    if (c.SceneChanges) {
      EXPECT_FALSE(after == before);
    }
  }
}

TEST(KeptScene, NotKeptWhereTheKeyCannotSeeTheDrawing) {
  struct TCase {
    const char* Name;
    std::function<void(TVantorView&)> Setup;
  };
  const std::vector<TCase> cases = {
      {"only the image", [](TVantorView& v) { v.LayersClear(false); }},
      {"the application draws the background",
       [](TVantorView& v) {
         v.OnDrawBackground = [](TVantorView*, platform::GdiDC&, const TRect&, bool&) {};
       }},
      {"the application draws on layer 0",
       [](TVantorView& v) { v.OnDrawLayer = [](TVantorView*, TVXBitmap*, int, const TRect&) {}; }},
      {"an image with an alpha channel",
       [](TVantorView& v) { v.VXBitmap()->AlphaChannel()->SetPixels8(1, 1, 7); }},
      {"layer 0 hidden", [](TVantorView& v) { v.Layers(0)->SetVisible(false); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TViewFixture f = DemoView();
    TVantorView& v = *f.View;
    LoadScene(v, 1000, 700);
    Fitted(v);
    AddLabel(v, TRect{300, 200, 420, 290}, "#1 98%");
    c.Setup(v);
    Repaint(v);
    EXPECT_FALSE(TVantorViewProbe::KeptSceneCurrent(v));
    const std::vector<uint8_t> again = Repaint(v);
    EXPECT_TRUE(again == FromScratch(v));
  }
}

namespace {

// A 1000 x 700 scene fitted to the view with one label, painted once.
TViewFixture PaintedLabelledView() {
  TViewFixture f = DemoView();
  LoadScene(*f.View, 1000, 700);
  Fitted(*f.View);
  AddLabel(*f.View, TRect{300, 200, 420, 290}, "#1 98%");
  Repaint(*f.View);
  return f;
}

}   // namespace

TEST(KeptScene, AClippedRepaintNeitherUsesNorReplacesIt) {
  TViewFixture f = PaintedLabelledView();
  TVantorView& v = *f.View;
  ASSERT_TRUE(TVantorViewProbe::KeptSceneCurrent(v));
  // A clipped drawing of the buffer after a real change: the kept scene is
  // stale now, and what the clipped drawing made of the buffer must not
  // become the kept scene of the changed image.
  ChangeOneByte(v, 10, 10);
  v.ImageChange(2);
  v.Update();
  v.PaintToCanvas(TRect{0, 0, 50, 50});
  EXPECT_FALSE(TVantorViewProbe::KeptSceneCurrent(v));
  const std::vector<uint8_t> whole = Repaint(v);
  EXPECT_TRUE(whole == FromScratch(v));
  EXPECT_TRUE(TVantorViewProbe::KeptSceneCurrent(v));
}

// A drawing the kept scene allows does start from the kept picture: a mark
// put into it shows in the buffer, where no label lies.
TEST(KeptScene, ADrawingItAllowsStartsFromTheKeptPicture) {
  TViewFixture f = PaintedLabelledView();
  TVantorView& v = *f.View;
  const uint8_t mark[3] = {1, 254, 3};
  ASSERT_TRUE(TVantorViewProbe::MarkKeptScene(v, 40, 30, mark));
  v.LayersClear(false);
  AddLabel(v, TRect{500, 400, 620, 490}, "#1 97%");
  Repaint(v);
  EXPECT_EQ(std::memcmp(v.BackBuffer()->Scanline(30) + 40 * 3, mark, 3), 0);
}

namespace {

// Paints as the window system does after Update: through the window, once
// it is exposed (on a real X server that takes a round trip).
void PaintThroughWindow(TVantorView& v) {
  v.Update();
  for (int waited = 0; v.RedrawNeeded() && waited < 3000; waited += 5) ProcessEvents(5);
  ProcessEvents();
}

// A grabbed picture's rows top-down, three bytes a pixel, as Pixels gives them.
std::vector<uint8_t> Rows(const platform::GdiBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.Row(y), b.Row(y) + b.Width() * 3);
  return out;
}

// What a match run does: labels gone, the scene back from its snapshot,
// new labels.
std::function<void(TVantorView&)> Relabel(std::vector<TRect> labels) {
  return [labels](TVantorView& v) {
    v.LayersClear(false);
    v.Proc().Undo(false);
    for (size_t i = 0; i < labels.size(); ++i)
      AddLabel(v, labels[i], "#" + std::to_string(i + 1) + " 97%");
  };
}

struct TBufferCase {
  const char* Name;
  std::function<void(TVantorView&)> Setup;                // before the first labels
  std::vector<std::function<void(TVantorView&)>> Steps;   // each one painted
};

}   // namespace

// After any sequence of changes, each painted through the window, the back
// buffer and the window's own picture of the client (not painted again for
// the grab) hold exactly what a drawing from nothing makes of the view.
TEST(KeptScene, EveryPaintLeavesWhatADrawingFromNothingWould) {
  const TRect first{300, 200, 420, 290}, second{40, 500, 160, 590};
  const std::vector<TBufferCase> cases = {
      {"labels replaced", Fitted, {Relabel({{600, 100, 700, 180}, {50, 50, 200, 120}})}},
      {"labels replaced twice",
       Fitted,
       {Relabel({{600, 100, 700, 180}}), Relabel({{610, 110, 690, 170}, {20, 600, 90, 690}})}},
      {"labels cleared", Fitted, {[](TVantorView& v) { v.LayersClear(false); }}},
      {"labels cleared, then new ones",
       Fitted,
       {[](TVantorView& v) { v.LayersClear(false); }, Relabel({second})}},
      {"a label moved", Fitted, {[](TVantorView& v) {
         v.Layers(1)->SetPosX(500);
         v.Layers(1)->SetPosY(420);
       }}},
      {"the scene changed and undone in between",
       Fitted,
       {[](TVantorView& v) {
          ChangeOneByte(v, 500, 350);
          v.ImageChange(2);
        },
        [](TVantorView& v) { v.Proc().Undo(false); }, Relabel({second})}},
      {"scrolled", Zoomed, {[](TVantorView& v) { v.SetViewXY(120, 70); }}},
      {"scrolled, then labels replaced",
       Zoomed,
       {[](TVantorView& v) { v.SetViewXY(120, 70); }, Relabel({second, {380, 260, 470, 330}})}},
      {"zoomed", Fitted, {[](TVantorView& v) { v.SetZoom(40); }}},
      {"resized, then labels replaced",
       Fitted,
       {[](TVantorView& v) { v.SetBounds(0, 0, 700, 640); }, Relabel({second})}},
      {"a layer hidden",
       Fitted,
       {Relabel({first, second}), [](TVantorView& v) { v.Layers(2)->SetVisible(false); }}},
      {"a label grown", Fitted, {[](TVantorView& v) {
         v.Layers(1)->SetWidth(260);
         v.Layers(1)->SetHeight(200);
       }}},
      {"a label shrunk", Fitted, {[](TVantorView& v) {
         v.Layers(1)->SetWidth(30);
         v.Layers(1)->SetHeight(20);
       }}},
      {"a label partly outside the client",
       Zoomed,
       {Relabel({{560, 150, 800, 260}, {-60, -40, 80, 60}}), Relabel({first})}},
      {"boxes and grips of selected labels",
       [](TVantorView& v) {
         Fitted(v);
         v.SetLayerEditingMode(true);
       },
       {Relabel({second}), [](TVantorView& v) { v.Layers(1)->SetPosX(700); }}},
      {"the application drew on the buffer once",
       [](TVantorView& v) {
         Fitted(v);
         v.OnDrawBackBuffer = DrawOnBackBuffer;
       },
       {[](TVantorView& v) { v.OnDrawBackBuffer = nullptr; }, Relabel({second})}},
      {"the application drew on the buffer after the paint",
       [](TVantorView& v) {
         Fitted(v);
         v.OnPaint = DrawOnBackBuffer;
       },
       {[](TVantorView& v) { v.OnPaint = nullptr; }, Relabel({second})}},
  };
  for (const TBufferCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TViewFixture f = DemoView();
    TVantorView& v = *f.View;
    LoadScene(v, 1000, 700);
    ASSERT_TRUE(v.Proc().SaveUndo(vxuImage, false));
    c.Setup(v);
    AddLabel(v, first, "#1 98%");
    PaintThroughWindow(v);
    for (size_t step = 0; step < c.Steps.size(); ++step) {
      SCOPED_TRACE("step " + std::to_string(step + 1));
      c.Steps[step](v);
      PaintThroughWindow(v);
      const std::vector<uint8_t> expected = FromScratch(v);
      EXPECT_TRUE(Pixels(*v.BackBuffer()) == expected) << "back buffer";
      platform::GdiBitmap shown;
      ASSERT_TRUE(v.GrabShownClient(shown));
      EXPECT_TRUE(Rows(shown) == expected) << "the window's picture";
    }
  }
}
