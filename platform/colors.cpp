// The system colour table: the classic desktop scheme, fixed so that drawing
// is the same on every machine.
#include "colors.h"

namespace platform {

namespace {
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

constexpr uint32_t kSystemColors[] = {
    Rgb(200, 200, 200),   // 0 scroll bar
    Rgb(0, 0, 0),         // 1 background
    Rgb(153, 180, 209),   // 2 active caption
    Rgb(191, 205, 219),   // 3 inactive caption
    Rgb(240, 240, 240),   // 4 menu
    Rgb(255, 255, 255),   // 5 window
    Rgb(100, 100, 100),   // 6 window frame
    Rgb(0, 0, 0),         // 7 menu text
    Rgb(0, 0, 0),         // 8 window text
    Rgb(0, 0, 0),         // 9 caption text
    Rgb(180, 180, 180),   // 10 active border
    Rgb(244, 247, 252),   // 11 inactive border
    Rgb(171, 171, 171),   // 12 application workspace
    Rgb(0, 120, 215),     // 13 highlight
    Rgb(255, 255, 255),   // 14 highlight text
    Rgb(240, 240, 240),   // 15 button face
    Rgb(160, 160, 160),   // 16 button shadow
    Rgb(109, 109, 109),   // 17 gray text
    Rgb(0, 0, 0),         // 18 button text
    Rgb(0, 0, 0),         // 19 inactive caption text
    Rgb(255, 255, 255),   // 20 button highlight
    Rgb(105, 105, 105),   // 21 3D dark shadow
    Rgb(227, 227, 227),   // 22 3D light
    Rgb(0, 0, 0),         // 23 info text
    Rgb(255, 255, 225),   // 24 info background
};
}   // namespace

uint32_t ResolveColor(uint32_t color) {
  if ((color & 0xFF000000u) != 0xFF000000u) return color & 0x00FFFFFFu;
  const uint32_t index = color & 0xFFu;
  return index < sizeof kSystemColors / sizeof kSystemColors[0] ? kSystemColors[index] : 0;
}

}   // namespace platform
