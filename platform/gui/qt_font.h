// Fonts and colours of the platform's drawing code in Qt terms; for the
// platform's own drawing files only.
#ifndef PLATFORM_GUI_QT_FONT_H
#define PLATFORM_GUI_QT_FONT_H

#include <QColor>
#include <QFont>
#include <QString>

#include "controls.h"

namespace platform {

// A window-system font as Qt draws it. A negative height is the character
// (em) height in pixels; a positive one the cell height (ascent plus
// descent), met exactly by scaling the em size by the face's own ratio. 0
// asks for the default height. Heights are bounded to keep glyph caches sane.
QFont MakeQFont(const TFont& font, bool antialias = true);
// The em size in pixels that MakeQFont gives a height.
double EmPixelsFor(const TFont& font);
// Qt loads faces at whole pixel sizes only. A font whose exact em is
// fractional is loaded at the nearest whole size and drawn and measured
// scaled by Scale; Scale is exactly 1 for a negative (character) height.
struct TScaledQFont {
  QFont Font;
  double Scale = 1.0;
};
// The exact em in pixels: -height for a negative height; for a positive
// height the em whose cell (the face's ascent plus descent, in its own
// units per em) is the height.
double ExactEmPixelsFor(const TFont& font);
TScaledQFont MakeScaledQFont(const TFont& font, bool antialias = true);
// 0x00BBGGRR (system colours resolved) as a Qt colour with the given alpha.
QColor ColorRefToQColor(uint32_t color, int alpha = 255);
// Text as Qt holds it: invalid UTF-8 becomes replacement characters and line
// breaks become Qt's line separators.
QString TextToQString(const char* text, int length);

}   // namespace platform

#endif
