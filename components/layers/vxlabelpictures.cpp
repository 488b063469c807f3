// Kept label pictures, least recently used first out.
#include "vxlabelpictures.h"

#include <cstring>
#include <list>
#include <memory>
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

// The colour rows, 3 bytes a pixel, then the alpha rows when alpha is used.
// Shared with a restore in progress, so the copy runs outside the lock.
using Pixels = std::shared_ptr<const std::vector<uint8_t>>;

struct KeptPicture {
  TVXLabelPictureKey key;
  TVXTextBoxResult result;
  Pixels pixels;
};

std::mutex g_lock;
std::list<KeptPicture> g_pictures;   // most recently used first
size_t g_bytes = 0;
size_t g_hits = 0;

// A 24-bit picture of the key's size on drawing storage, with an 8-bit alpha
// channel of that size exactly when alpha is used.
bool Finished(const TVXLabelPictureKey& key, const TVXBitmap& b) {
  if (b.Location() != vxTBitmap || b.Width() != key.Width || b.Height() != key.Height ||
      b.PixelFormat() != vx24RGB)
    return false;
  const TVXBitmap* alpha = b.AlphaChannelOrNull();
  if (!key.UseAlpha) return alpha == nullptr;
  return alpha && alpha->Width() == key.Width && alpha->Height() == key.Height &&
         alpha->PixelFormat() == vx8g;
}

size_t PictureBytes(const TVXLabelPictureKey& key) {
  return size_t(key.Width) * size_t(key.Height) * (key.UseAlpha ? 4 : 3);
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

bool RestoreLabelPicture(const TVXLabelPictureKey& key, TVXBitmap& recycled, TVXBitmap& target,
                         TVXTextBoxResult& result) {
  if (!KeepsLabelPicture(key)) return false;
  Pixels pixels;
  TVXTextBoxResult kept;
  {
    const std::lock_guard<std::mutex> lock(g_lock);
    for (auto it = g_pictures.begin(); it != g_pictures.end(); ++it)
      if (it->key == key) {
        pixels = it->pixels;
        kept = it->result;
        g_pictures.splice(g_pictures.begin(), g_pictures, it);
        break;
      }
  }
  if (!pixels) return false;
  // Made as the drawing makes its finished picture: 24 bits on drawing
  // storage, its alpha channel the bitmap's own.
  TVXBitmap* out = &recycled;
  if (!key.UseAlpha || !Finished(key, recycled)) {
    target.FreeImage(true);
    target.SetLocation(vxTBitmap);
    if (!target.Allocate(key.Width, key.Height, vx24RGB)) return false;
    out = &target;
  }
  TVXBitmap* alpha = key.UseAlpha ? out->AlphaChannel() : nullptr;
  if (key.UseAlpha && !Finished(key, *out)) return false;
  const size_t w = size_t(key.Width);
  const uint8_t* from = pixels->data();
  for (int y = 0; y < key.Height; ++y, from += 3 * w) {
    uint8_t* row = out->Scanline(y);
    if (!row) return false;
    std::memcpy(row, from, 3 * w);
  }
  if (alpha) {
    for (int y = 0; y < key.Height; ++y, from += w) {
      uint8_t* row = alpha->Scanline(y);
      if (!row) return false;
      std::memcpy(row, from, w);
    }
    alpha->SetFull(false);
  }
  if (out != &target) out->MoveStorageTo(&target);
  result = kept;
  const std::lock_guard<std::mutex> lock(g_lock);
  ++g_hits;
  return true;
}

void KeepLabelPicture(const TVXLabelPictureKey& key, TVXBitmap& target,
                      const TVXTextBoxResult& result) {
  if (!KeepsLabelPicture(key) || !Finished(key, target)) return;
  const size_t bytes = PictureBytes(key);
  if (bytes > kMaxBytesPerPicture) return;
  auto pixels = std::make_shared<std::vector<uint8_t>>(bytes);
  const size_t w = size_t(key.Width);
  uint8_t* to = pixels->data();
  for (int y = 0; y < key.Height; ++y, to += 3 * w) {
    const uint8_t* row = target.Scanline(y);
    if (!row) return;
    std::memcpy(to, row, 3 * w);
  }
  if (key.UseAlpha) {
    TVXBitmap* alpha = target.AlphaChannelOrNull();
    for (int y = 0; y < key.Height; ++y, to += w) {
      const uint8_t* row = alpha->Scanline(y);
      if (!row) return;
      std::memcpy(to, row, w);
    }
  }
  const std::lock_guard<std::mutex> lock(g_lock);
  for (auto it = g_pictures.begin(); it != g_pictures.end(); ++it)
    if (it->key == key) {
      g_bytes -= it->pixels->size();
      g_pictures.erase(it);
      break;
    }
  while (!g_pictures.empty() &&
         (g_bytes + bytes > kMaxKeptBytes || g_pictures.size() >= kMaxPictures)) {
    g_bytes -= g_pictures.back().pixels->size();
    g_pictures.pop_back();
  }
  g_bytes += bytes;
  g_pictures.push_front(KeptPicture{key, result, std::move(pixels)});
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
