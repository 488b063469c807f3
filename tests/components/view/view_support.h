// Shared fixtures of the view tests: the application object (the window
// system runs offscreen) and a form to put views in.
#ifndef VIEW_SUPPORT_H
#define VIEW_SUPPORT_H

#include <memory>

#include "application.h"
#include "controls.h"

// The process's application object, created on first use.
platform::Application& TestApplication();

// Lets the window system deliver what is queued (paints, resizes, timers).
void ProcessEvents(int milliseconds = 0);

// A shown form of the given client size.
std::unique_ptr<platform::Form> ShownForm(int width, int height);

#endif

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
