// The demonstration's thumbnail column for the view's tests: the view with
// the form's settings, solid templates of one colour each, and the client
// area grabbed as the window shows it.
#ifndef DEMO_COLUMN_SUPPORT_H
#define DEMO_COLUMN_SUPPORT_H

#include <memory>

#include "controls.h"
#include "gdi_bitmap.h"
#include "test_application.h"
#include "vxmview.h"

// The demonstration's thumbnail column: 157 x 769 with a 1-pixel border.
std::unique_ptr<TVantorMView> DemoView(platform::Form* form);

// A solid 60 x 40 template of one colour per index.
TRGB TemplateColour(int i);
// Appends `count` templates, TemplateColour(0) first.
void AddTemplates(TVantorMView& view, int count);

struct Screen {
  std::unique_ptr<platform::GdiBitmap> bitmap = std::make_unique<platform::GdiBitmap>();
  TRGB At(int x, int y) const {
    const uint8_t* p = bitmap->Row(y) + x * (bitmap->BitsPerPixel() / 8);
    return TRGB{p[0], p[1], p[2]};
  }
};

// The client area, painted anew.
Screen Grab(TVantorMView& view);

bool Reddish(TRGB c);

inline constexpr TRGB kBtnFace{0xF0, 0xF0, 0xF0};

#endif
