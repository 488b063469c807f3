// Shared fixtures of the view tests: a scene pattern and a view of the
// demonstration's size in a shown form.
#ifndef VIEW_SUPPORT_H
#define VIEW_SUPPORT_H

#include <memory>

#include "controls.h"
#include "test_application.h"

class TVXBitmap;
class TVantorView;

// Fills a vx24RGB bitmap with a pattern where neighbouring pixels differ.
void FillScene(TVXBitmap& bitmap, int width, int height);

// A view of the demonstration's size (879 x 769, one-pixel border) in a form.
struct TViewFixture {
  std::unique_ptr<platform::Form> Form;
  std::unique_ptr<TVantorView> View;
};
TViewFixture DemoView(int width = 879, int height = 769);

// Puts a scene of the given size into the view's image and runs Update.
void LoadScene(TVantorView& view, int width, int height);

#endif
