// Window-system fonts and colours for the platform's Qt drawing.
#include "qt_font.h"

#include <QFontMetrics>
#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "colors.h"

namespace platform {

namespace {
constexpr int kMaxEmPixels = 4096;
constexpr int kDefaultHeight = -12;
}   // namespace

namespace {

QFont FaceAt(const TFont& font, int pixels) {
  QFont f(QString::fromStdString(font.Name));
  f.setBold(font.Style & fsBold);
  f.setItalic(font.Style & fsItalic);
  f.setPixelSize(pixels);
  return f;
}

int CellOf(const QFont& f) {
  const QFontMetrics m(f);
  return m.ascent() + m.descent();
}

// The em found for a cell height, per face and style: finding it loads the
// face at several sizes, which costs more than drawing a short label.
struct CellKey {
  std::string name;
  uint8_t style;
  int height;
  bool operator<(const CellKey& o) const {
    return std::tie(height, style, name) < std::tie(o.height, o.style, o.name);
  }
};
constexpr size_t kMaxRememberedCells = 4096;
std::mutex g_cellsLock;
std::map<CellKey, double> g_cells;

double EmForCell(const TFont& font, int height) {
  // The face's own cell-to-em ratio gives the em; the integer cells of the
  // sizes around it decide, so that the cell comes out at the height asked.
  const double ratio = double(CellOf(FaceAt(font, 256))) / 256.0;
  const int estimate =
      std::clamp(int(std::lround(height / (ratio > 0 ? ratio : 1.0))), 1, kMaxEmPixels);
  int best = estimate, bestError = INT32_MAX;
  for (int em = std::max(1, estimate - 2); em <= std::min(kMaxEmPixels, estimate + 2); ++em) {
    const int error = std::abs(CellOf(FaceAt(font, em)) - height);
    if (error < bestError) best = em, bestError = error;
  }
  return best;
}

}   // namespace

double EmPixelsFor(const TFont& font) {
  const int height = font.Height == 0 ? kDefaultHeight : font.Height;
  if (height < 0) return std::min<double>(-double(height), kMaxEmPixels);
  if (height >= kMaxEmPixels) return kMaxEmPixels;
  const CellKey key{font.Name, uint8_t(font.Style & (fsBold | fsItalic)), height};
  {
    const std::lock_guard<std::mutex> lock(g_cellsLock);
    const auto found = g_cells.find(key);
    if (found != g_cells.end()) return found->second;
  }
  const double em = EmForCell(font, height);
  const std::lock_guard<std::mutex> lock(g_cellsLock);
  if (g_cells.size() >= kMaxRememberedCells) g_cells.clear();
  g_cells.emplace(key, em);
  return em;
}

namespace {

// The face's cell in ems, (ascent + descent) / units per em, per face and
// style; the face is loaded once at its own units per em so that its
// metrics are its design numbers.
std::map<std::pair<std::string, uint8_t>, double> g_cellRatios;

double CellPerEm(const TFont& font) {
  const std::pair<std::string, uint8_t> key{font.Name, uint8_t(font.Style & (fsBold | fsItalic))};
  {
    const std::lock_guard<std::mutex> lock(g_cellsLock);
    const auto found = g_cellRatios.find(key);
    if (found != g_cellRatios.end()) return found->second;
  }
  QRawFont raw = QRawFont::fromFont(FaceAt(font, 256));
  double ratio = 0;
  if (raw.isValid() && raw.unitsPerEm() > 0) {
    raw.setPixelSize(raw.unitsPerEm());
    ratio = (raw.ascent() + raw.descent()) / raw.unitsPerEm();
  }
  const std::lock_guard<std::mutex> lock(g_cellsLock);
  if (g_cellRatios.size() >= kMaxRememberedCells) g_cellRatios.clear();
  g_cellRatios.emplace(key, ratio);
  return ratio;
}

}   // namespace

double ExactEmPixelsFor(const TFont& font) {
  const int height = font.Height == 0 ? kDefaultHeight : font.Height;
  if (height < 0) return std::min<double>(-double(height), kMaxEmPixels);
  const double ratio = CellPerEm(font);
  // A face without usable metrics keeps the whole-size choice.
  if (!(ratio > 0)) return EmPixelsFor(font);
  return std::clamp(height / ratio, 1.0, double(kMaxEmPixels));
}

TScaledQFont MakeScaledQFont(const TFont& font, bool antialias) {
  TScaledQFont r{MakeQFont(font, antialias), 1.0};
  const int height = font.Height == 0 ? kDefaultHeight : font.Height;
  if (height < 0) return r;
  const double em = ExactEmPixelsFor(font);
  const int whole = std::max(1, int(std::lround(em)));
  r.Font.setPixelSize(whole);
  r.Scale = em / whole;
  return r;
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
  return QColor(int(rgb & 0xFF), int(rgb >> 8 & 0xFF), int(rgb >> 16 & 0xFF),
                std::clamp(alpha, 0, 255));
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

}   // namespace platform
