// Kept label pictures, least recently used first out.
#include "vxlabelpictures.h"

#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include "vxxBitmaps.h"

namespace {

// A search's labels come in a few texts and one or two sizes; a few dozen
// pictures cover several searches. A picture too large to keep many of is
// a label zoomed far in, whose drawing costs little beside its pixels.
constexpr size_t kMaxKeptBytes = size_t(8) << 20;
constexpr size_t kMaxBytesPerPicture = size_t(1) << 20;
constexpr size_t kMaxPictures = 64;

struct KeptPicture {
  TVXLabelPictureKey key;
  TVXTextBoxResult result;
  int bytesPerRow = 0;
  std::vector<uint8_t> pixels;
};

std::mutex g_lock;
std::list<KeptPicture> g_pictures;   // most recently used first
size_t g_bytes = 0;
size_t g_hits = 0;

int BytesPerRow(const TVXBitmap& b) {
  const TVXPixelFormat f = b.PixelFormat();
  return f == vx32RGB ? 4 * b.Width() : f == vx24RGB ? 3 * b.Width() : 0;
}

// The layout the drawing leaves before the alpha is split off.
bool Matches(const TVXLabelPictureKey& key, const TVXBitmap& b) {
  return b.Width() == key.Width && b.Height() == key.Height &&
         b.PixelFormat() == (key.UseAlpha ? vx32RGB : vx24RGB);
}

}   // namespace

bool TVXLabelPictureKey::operator==(const TVXLabelPictureKey& o) const {
  return LayerWidth == o.LayerWidth && LayerHeight == o.LayerHeight && Width == o.Width &&
         Height == o.Height && DrawType == o.DrawType && UseAlpha == o.UseAlpha &&
         AntiAlias == o.AntiAlias && WrapLimit == o.WrapLimit && GDIPlus == o.GDIPlus &&
         SameTextBoxStyle(Style, o.Style);
}

bool KeepsLabelPicture(const TVXLabelPictureKey& key) {
  return (key.DrawType == vxtdDraw || key.DrawType == vxtdRender) && key.Style.Rotate == 0 &&
         key.Style.BorderRotate == 0 && key.Width > 0 && key.Height > 0;
}

bool RestoreLabelPicture(const TVXLabelPictureKey& key, TVXBitmap& target,
                         TVXTextBoxResult& result) {
  if (!KeepsLabelPicture(key) || !Matches(key, target)) return false;
  const int rowBytes = BytesPerRow(target);
  const std::lock_guard<std::mutex> lock(g_lock);
  for (auto it = g_pictures.begin(); it != g_pictures.end(); ++it) {
    if (!(it->key == key) || it->bytesPerRow != rowBytes) continue;
    for (int y = 0; y < key.Height; ++y) {
      uint8_t* row = target.Scanline(y);
      if (!row) return false;
      std::memcpy(row, it->pixels.data() + size_t(y) * size_t(rowBytes), size_t(rowBytes));
    }
    result = it->result;
    ++g_hits;
    g_pictures.splice(g_pictures.begin(), g_pictures, it);
    return true;
  }
  return false;
}

void KeepLabelPicture(const TVXLabelPictureKey& key, TVXBitmap& target,
                      const TVXTextBoxResult& result) {
  if (!KeepsLabelPicture(key) || !Matches(key, target)) return;
  const int rowBytes = BytesPerRow(target);
  const size_t bytes = size_t(rowBytes) * size_t(key.Height);
  if (bytes > kMaxBytesPerPicture) return;
  KeptPicture picture{key, result, rowBytes, std::vector<uint8_t>(bytes)};
  for (int y = 0; y < key.Height; ++y) {
    const uint8_t* row = target.Scanline(y);
    if (!row) return;
    std::memcpy(picture.pixels.data() + size_t(y) * size_t(rowBytes), row, size_t(rowBytes));
  }
  const std::lock_guard<std::mutex> lock(g_lock);
  for (auto it = g_pictures.begin(); it != g_pictures.end(); ++it)
    if (it->key == key) {
      g_bytes -= it->pixels.size();
      g_pictures.erase(it);
      break;
    }
  while (!g_pictures.empty() &&
         (g_bytes + bytes > kMaxKeptBytes || g_pictures.size() >= kMaxPictures)) {
    g_bytes -= g_pictures.back().pixels.size();
    g_pictures.pop_back();
  }
  g_bytes += bytes;
  g_pictures.push_front(std::move(picture));
}

void ForgetLabelPictures() {
  const std::lock_guard<std::mutex> lock(g_lock);
  g_pictures.clear();
  g_bytes = 0;
  g_hits = 0;
}

TVXLabelPictureStats LabelPictureStats() {
  const std::lock_guard<std::mutex> lock(g_lock);
  return {g_pictures.size(), g_bytes, g_hits};
}
