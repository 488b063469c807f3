// Kept box shapes of text layers, least recently used first out.
#include "vxboxshapes.h"

#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include "vxlabelpictures.h"
#include "vxxBitmaps.h"

namespace {

// A few dozen label sizes at a time, a few megabytes at most: a search's
// labels share a handful of sizes, and a box too large to keep many of is
// cheap to stroke compared with its pixels anyway.
constexpr size_t kMaxKeptBytes = size_t(8) << 20;
constexpr size_t kMaxBytesPerShape = size_t(1) << 20;
constexpr size_t kMaxShapes = 64;

struct KeptShape {
  TVXBoxShapeKey key;
  int bytesPerRow = 0;
  std::vector<uint8_t> pixels;
};

std::mutex g_lock;
std::list<KeptShape> g_shapes;   // most recently used first
size_t g_bytes = 0;

int BytesPerRow(const TVXBitmap& b) {
  const TVXPixelFormat f = b.PixelFormat();
  return f == vx32RGB ? 4 * b.Width() : f == vx24RGB ? 3 * b.Width() : 0;
}

}   // namespace

bool RestoreBoxShape(const TVXBoxShapeKey& key, TVXBitmap& target) {
  if (target.Width() != key.Width || target.Height() != key.Height) return false;
  const int rowBytes = BytesPerRow(target);
  if (rowBytes <= 0) return false;
  const std::lock_guard<std::mutex> lock(g_lock);
  for (auto it = g_shapes.begin(); it != g_shapes.end(); ++it) {
    if (!(it->key == key) || it->bytesPerRow != rowBytes) continue;
    for (int y = 0; y < key.Height; ++y) {
      uint8_t* row = target.Scanline(y);
      if (!row) return false;
      std::memcpy(row, it->pixels.data() + size_t(y) * size_t(rowBytes), size_t(rowBytes));
    }
    g_shapes.splice(g_shapes.begin(), g_shapes, it);
    return true;
  }
  return false;
}

void KeepBoxShape(const TVXBoxShapeKey& key, TVXBitmap& target) {
  if (target.Width() != key.Width || target.Height() != key.Height) return;
  const int rowBytes = BytesPerRow(target);
  if (rowBytes <= 0) return;
  const size_t bytes = size_t(rowBytes) * size_t(key.Height);
  if (bytes > kMaxBytesPerShape) return;
  KeptShape shape{key, rowBytes, std::vector<uint8_t>(bytes)};
  for (int y = 0; y < key.Height; ++y) {
    const uint8_t* row = target.Scanline(y);
    if (!row) return;
    std::memcpy(shape.pixels.data() + size_t(y) * size_t(rowBytes), row, size_t(rowBytes));
  }
  const std::lock_guard<std::mutex> lock(g_lock);
  for (auto it = g_shapes.begin(); it != g_shapes.end(); ++it)
    if (it->key == key) {
      g_bytes -= it->pixels.size();
      g_shapes.erase(it);
      break;
    }
  while (!g_shapes.empty() && (g_bytes + bytes > kMaxKeptBytes || g_shapes.size() >= kMaxShapes)) {
    g_bytes -= g_shapes.back().pixels.size();
    g_shapes.pop_back();
  }
  g_bytes += bytes;
  g_shapes.push_front(std::move(shape));
}

void ForgetBoxShapes() {
  {
    const std::lock_guard<std::mutex> lock(g_lock);
    g_shapes.clear();
    g_bytes = 0;
  }
  // A kept label picture holds its box: with the shapes gone, the next
  // label is drawn through them again rather than copied whole.
  ForgetLabelPictures();
}
