// The demonstration's thumbnail column for the view's tests.
#include "demo_column_support.h"

#include <gtest/gtest.h>

std::unique_ptr<TVantorMView> ColumnView(platform::Form* form) {
  auto view = std::make_unique<TVantorMView>(form);
  view->SetBounds(0, 41, 157, 769);
  view->SetBackground(clBtnFace);
  view->SetGridWidth(1);
  view->SetThumbWidth(120);
  view->SetThumbHeight(120);
  view->SetSelectionColor(clRed);
  view->SoftShadow().SetEnabled(true);
  return view;
}

std::unique_ptr<TVantorMView> DemoView(platform::Form* form) {
  auto view = ColumnView(form);
  view->SetThumbnailOptionsEx(vxtxCenterThumbnailColumn | vxtxShowIconForUnknownFormat |
                              vxtxShowIconWhileLoading | vxtxEnableInternalIcons |
                              vxtxStretchSmallImages | vxtxAutoPadThumbnailColumns |
                              vxtxCenterSingleFrame | vxtxShowPreviewWhileDragging);
  view->SetThumbnailsBackground(clBtnFace);
  view->SetThumbnailsBackgroundSelected(clBtnFace);
  view->SetThumbnailsBorderWidth(0);
  view->SetThumbnailsBorderColor(clBlack);
  ProcessEvents();
  return view;
}

// Each channel is cut to a byte by the uint8_t conversion, so large indices wrap. For example i =
// 0 gives (0, 200, 90), i = 3 gives (120, 110, 150), and i = 7 gives (24, 246, 230).
TRGB TemplateColour(int i) {
  return TRGB{uint8_t(40 * i), uint8_t(200 - 30 * i), uint8_t(90 + 20 * i)};
}

void AddTemplates(TVantorMView& view, int count) {
  for (int i = 0; i < count; ++i) {
    // Inserting at ImageCount() appends an empty entry. SetImage then fills that last entry from a
    // fresh local bitmap, so entry order follows i.
    view.InsertImage(view.ImageCount());
    TVXBitmap bitmap(60, 40, vx24RGB);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x) bitmap.SetPixels24(x, y, TemplateColour(i));
    view.SetImage(view.ImageCount() - 1, &bitmap);
  }
}

// Invalidating first and then running pending events makes the view paint before the grab. A
// failed GrabClient records a test failure but still returns the Screen.
Screen Grab(TVantorMView& view) {
  view.Invalidate();
  ProcessEvents();
  Screen s;
  EXPECT_TRUE(view.GrabClient(*s.bitmap));
  return s;
}

// Only strong red passes: clRed does, but kBtnFace (240, 240, 240) fails on green and blue, and
// TemplateColour(3) fails on red.
bool Reddish(TRGB c) { return c.r > 150 && c.g < 110 && c.b < 110; }
