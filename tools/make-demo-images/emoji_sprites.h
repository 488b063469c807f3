// Renders single emoji of a colour font through Qt into tight, premultiplied ARGB
// sprites, and tells colour glyphs from monochrome fallbacks.
#pragma once

#include <QImage>
#include <QString>

namespace demo_images {

// Registers the font file with Qt and answers its family name; throws
// std::runtime_error when Qt cannot load it.
QString LoadEmojiFont(const QString& fontFile);

// The emoji drawn at pixelSize, cropped to the pixels it covers (alpha > 0).
// Throws std::runtime_error when nothing is drawn.
QImage RenderEmoji(const QString& family, const QString& text, int pixelSize);

// True when a good share of the sprite's opaque pixels are saturated colours: a
// monochrome outline glyph from a fallback font fails this.
bool IsColourGlyph(const QImage& sprite);

}   // namespace demo_images
