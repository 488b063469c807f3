// Emoji sprites for the demo scene.
#include "emoji_sprites.h"

#include <QFont>
#include <QFontDatabase>
#include <QPainter>

#include <algorithm>
#include <stdexcept>

namespace demo_images {

// Registers the font file with Qt, then takes the first family name it reports; both a negative id
// and an empty family list end in the same exception.
QString LoadEmojiFont(const QString& fontFile) {
  const int id = QFontDatabase::addApplicationFont(fontFile);
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (id < 0 || families.isEmpty())
    throw std::runtime_error("Qt cannot load the font " + fontFile.toStdString());
  return families.first();
}

QImage RenderEmoji(const QString& family, const QString& text, int pixelSize) {
  QFont font(family);
  font.setPixelSize(pixelSize);
  // Generous room around the baseline: colour glyphs overhang their advance and ascent.
  QImage canvas(pixelSize * 3, pixelSize * 3, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    QPainter painter(&canvas);
    painter.setFont(font);
    // The baseline sits two pixelSize below the top and the pen starts one pixelSize in. For
    // pixelSize 100 the canvas is 300 by 300, drawing starts at (100, 200), and overhangs on every
    // side still land inside the canvas.
    painter.drawText(pixelSize, pixelSize * 2, text);
  }
  // The bounds start inverted so that the first covered pixel sets all four; right stays -1 only
  // when no pixel has alpha above zero.
  int left = canvas.width(), top = canvas.height(), right = -1, bottom = -1;
  for (int y = 0; y < canvas.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
    for (int x = 0; x < canvas.width(); ++x)
      if (qAlpha(row[x]) > 0) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  }
  if (right < 0) throw std::runtime_error("the emoji font draws nothing for " + text.toStdString());
  // The bounds are inclusive: left 98 and right 201 give a sprite 104 columns wide.
  return canvas.copy(left, top, right - left + 1, bottom - top + 1);
}

bool IsColourGlyph(const QImage& sprite) {
  // Only pixels with alpha of at least 200 count, and a pixel is saturated when its largest
  // channel exceeds its smallest by more than 40. More than a fifth must be saturated: 1000 opaque
  // pixels with 201 saturated passes (1005 > 1000), while 200 fails.
  long opaque = 0, coloured = 0;
  for (int y = 0; y < sprite.height(); ++y)
    for (int x = 0; x < sprite.width(); ++x) {
      const QRgb p = sprite.pixel(x, y);
      if (qAlpha(p) < 200) continue;
      ++opaque;
      const int high = std::max({qRed(p), qGreen(p), qBlue(p)});
      const int low = std::min({qRed(p), qGreen(p), qBlue(p)});
      if (high - low > 40) ++coloured;
    }
  return opaque > 0 && coloured * 5 > opaque;   // the demo's emoji are 30-75 % saturated
}

}   // namespace demo_images
