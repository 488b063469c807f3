// Window-system fonts and colours for the platform's Qt drawing.
#include "qt_font.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "colors.h"

namespace platform {

namespace {
constexpr int kMaxEmPixels = 4096;
constexpr int kDefaultHeight = -12;
}  // namespace

double EmPixelsFor(const TFont& font) {
  int height = font.Height == 0 ? kDefaultHeight : font.Height;
  if (height < 0) return std::min<double>(-double(height), kMaxEmPixels);
  QFont probe(QString::fromStdString(font.Name));
  probe.setBold(font.Style & fsBold);
  probe.setItalic(font.Style & fsItalic);
  probe.setPixelSize(256);
  QFontMetricsF m(probe);
  const double cell = m.ascent() + m.descent();
  if (cell <= 0) return std::min<double>(height, kMaxEmPixels);
  return std::clamp(std::round(double(height) * 256.0 / cell), 1.0, double(kMaxEmPixels));
}

QFont MakeQFont(const TFont& font, bool antialias) {
  QFont f(QString::fromStdString(font.Name));
  f.setBold(font.Style & fsBold);
  f.setItalic(font.Style & fsItalic);
  f.setUnderline(font.Style & fsUnderline);
  f.setStrikeOut(font.Style & fsStrikeOut);
  f.setPixelSize(std::max(1, int(EmPixelsFor(font))));
  f.setStyleStrategy(antialias ? QFont::PreferAntialias : QFont::NoAntialias);
  return f;
}

QColor ColorRefToQColor(uint32_t color, int alpha) {
  const uint32_t rgb = ResolveColor(color);
  return QColor(int(rgb & 0xFF), int(rgb >> 8 & 0xFF), int(rgb >> 16 & 0xFF), std::clamp(alpha, 0, 255));
}

QString TextToQString(const char* text, int length) {
  if (!text) return {};
  if (length < 0) length = int(std::strlen(text));
  QString s = QString::fromUtf8(text, length);
  s.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
  s.replace(QChar('\n'), QChar::LineSeparator);
  s.replace(QChar('\r'), QChar::LineSeparator);
  return s;
}

}  // namespace platform
