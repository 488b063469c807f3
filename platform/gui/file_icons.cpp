// File-type icons through Qt's MIME database and icon theme.
#include "file_icons.h"

#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QPixmap>
#include <QString>

namespace platform {

bool GetFileTypeIcon(const std::string& fileName, int size, FileTypeIcon& icon) {
  // A size of zero or less asks for no pixels and fails at once.
  if (size <= 0) return false;
  const QMimeDatabase database;
  const QMimeType type = database.mimeTypeForFile(QString::fromStdString(fileName));
  QIcon themed = QIcon::fromTheme(type.iconName());
  // The type's own icon name is tried first, then its generic one; a theme with neither gives
  // false.
  if (themed.isNull()) themed = QIcon::fromTheme(type.genericIconName());
  if (themed.isNull()) return false;
  // The pixmap can come out smaller than size by size, so Width and Height are taken from the
  // image, not from the request.
  const QImage image = themed.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return false;
  icon.Width = image.width();
  icon.Height = image.height();
  // Rows are packed without padding: a 32 by 32 icon takes 4096 bytes.
  icon.Bgra.resize(size_t(icon.Width) * size_t(icon.Height) * 4);
  for (int y = 0; y < icon.Height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    uint8_t* out = icon.Bgra.data() + size_t(y) * size_t(icon.Width) * 4;
    for (int x = 0; x < icon.Width; ++x) {
      out[4 * x] = uint8_t(qBlue(row[x]));
      out[4 * x + 1] = uint8_t(qGreen(row[x]));
      out[4 * x + 2] = uint8_t(qRed(row[x]));
      out[4 * x + 3] = uint8_t(qAlpha(row[x]));
    }
  }
  return true;
}

}   // namespace platform
