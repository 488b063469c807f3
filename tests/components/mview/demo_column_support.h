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

// A column of 120 x 120 thumbnails in a 157 x 769 view with a 1-pixel
// border, on clBtnFace, the selection in red, pictures with their shadow.
std::unique_ptr<TVantorMView> ColumnView(platform::Form* form);
// The demonstration's thumbnail column: the column with the demo's options,
// frames filled with clBtnFace and no outline for unselected entries.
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
