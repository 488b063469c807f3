// The view tests' scene pattern and demonstration-sized view.
#include "view_support.h"

#include "vantorview.h"
#include "vxxBitmaps.h"

// Each channel is worked out from x and y and cut to a byte, so neighbouring pixels differ. For
// example, pixel (1, 0) gets 7, then (1 + 0) >> 2 = 0, then 1 ^ 0 = 1.
void FillScene(TVXBitmap& bitmap, int width, int height) {
  bitmap.Allocate(width, height, vx24RGB);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.Scanline(y);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = uint8_t(x * 7 + y * 3);
      // Unsigned, so that scenes wider than 46340 pixels stay defined.
      row[3 * x + 1] = uint8_t((unsigned(x) * unsigned(x) + unsigned(y) * 13u) >> 2);
      row[3 * x + 2] = uint8_t(x ^ (y * 5));
    }
  }
}

TViewFixture DemoView(int width, int height) {
  TViewFixture f;
  // The form is 40 pixels larger each way, so the whole view lies inside it.
  f.Form = ShownForm(width + 40, height + 40);
  f.View = std::make_unique<TVantorView>(f.Form.get());
  f.View->SetBounds(0, 0, width, height);
  // Lets the window system show and lay out the form before a test paints or grabs it.
  ProcessEvents();
  return f;
}

void LoadScene(TVantorView& view, int width, int height) {
  FillScene(*view.VXBitmap(), width, height);
  // Update runs only after every pixel is written, and then the change is reported with code 0.
  view.Update();
  view.ImageChange(0);
}
