// The colour quantizer behind conversions to vx8p: exact when the image has
// few colours, median cut over a 5-bit-per-channel histogram otherwise.
#include <algorithm>
#include <array>
#include <cstring>

#include "convert_rows.h"

namespace vxconvert {
namespace {

// Red takes the top five bits of the 15-bit index. For example, b=255, g=0, r=8 give 1 << 10 | 31
// = 1055.
int Cell(uint8_t b, uint8_t g, uint8_t r) { return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); }

struct TVXBox {
  // Low starts high and High starts low, so Measure's min and max fold in from the first cell.
  std::array<int, 3> Low{31, 31, 31};
  std::array<int, 3> High{0, 0, 0};
  std::vector<int> Cells;
  uint64_t Count = 0;
};

int Channel(int cell, int c) { return (cell >> (10 - 5 * c)) & 31; }   // c: 0 red, 1 green, 2 blue

// Recomputes the bounds and pixel count from Cells. It must be rerun whenever Cells changes, as
// Build does after each split.
void Measure(TVXBox& box, const std::vector<uint32_t>& histogram) {
  box.Low = {31, 31, 31};
  box.High = {0, 0, 0};
  box.Count = 0;
  for (int cell : box.Cells) {
    for (int c = 0; c < 3; ++c) {
      box.Low[c] = std::min(box.Low[c], Channel(cell, c));
      box.High[c] = std::max(box.High[c], Channel(cell, c));
    }
    box.Count += histogram[cell];
  }
}

}   // namespace

void TVXColorQuantizer::Add(const uint8_t* row24, int width) {
  for (int x = 0; x < width; ++x) {
    uint8_t b = row24[3 * x], g = row24[3 * x + 1], r = row24[3 * x + 2];
    // Every pixel feeds the histogram. Distinct colours are tracked only until a 257th appears;
    // after that, tooMany_ stops the set from growing.
    ++histogram_[Cell(b, g, r)];
    if (!tooMany_) {
      uint32_t packed = uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16;
      exact_.emplace(packed, 0);
      if (exact_.size() > 256) tooMany_ = true;
    }
  }
}

// Every row must be passed to Add first. MapRow and IndexOf then use what Build leaves.
void TVXColorQuantizer::Build(int colours) {
  colours = std::clamp(colours, 1, 256);
  palette_.clear();
  // Exact mode applies when the image has at most `colours` distinct colours, including none,
  // which gives an empty palette.
  if (!tooMany_ && int(exact_.size()) <= colours) {
    exactMode_ = true;
    std::vector<uint32_t> packed;
    for (const auto& entry : exact_) packed.push_back(entry.first);
    // Sorting the packed values orders the palette by red, then green, then blue, so the indices
    // do not depend on hash order.
    std::sort(packed.begin(), packed.end());
    for (size_t i = 0; i < packed.size(); ++i) {
      exact_[packed[i]] = uint8_t(i);
      palette_.push_back(
          TRGB{uint8_t(packed[i]), uint8_t(packed[i] >> 8), uint8_t(packed[i] >> 16)});
    }
    return;
  }
  exactMode_ = false;
  // Clearing the set makes IndexOf use lookup_ from here on.
  exact_.clear();
  std::vector<TVXBox> boxes(1);
  for (int cell = 0; cell < 32768; ++cell)
    if (histogram_[cell]) boxes[0].Cells.push_back(cell);
  Measure(boxes[0], histogram_);
  while (int(boxes.size()) < colours) {
    // Split the box with the longest side that still has more than one cell,
    // preferring heavily populated boxes.
    int best = -1;
    uint64_t bestScore = 0;
    for (int i = 0; i < int(boxes.size()); ++i) {
      if (boxes[i].Cells.size() < 2) continue;
      int side = 0;
      for (int c = 0; c < 3; ++c) side = std::max(side, boxes[i].High[c] - boxes[i].Low[c]);
      // The score weights the longest side by the pixel count, each plus one. A box whose longest
      // side is 0 is never split.
      uint64_t score = uint64_t(side + 1) * (boxes[i].Count + 1);
      if (side > 0 && score > bestScore) best = i, bestScore = score;
    }
    // When no box can be split, the palette ends with fewer than `colours` entries.
    if (best < 0) break;
    TVXBox& box = boxes[best];
    int axis = 0;
    for (int c = 1; c < 3; ++c)
      if (box.High[c] - box.Low[c] > box.High[axis] - box.Low[axis]) axis = c;
    std::sort(box.Cells.begin(), box.Cells.end(),
              [axis](int a, int b) { return Channel(a, axis) < Channel(b, axis); });
    // Walks the cells, sorted along the axis, until half the pixels lie below. split stays in
    // 1..size-1 so both halves keep a cell; for example, counts 10, 1, 1 give half 5 and split 1.
    uint64_t half = box.Count / 2, running = 0;
    size_t split = 1;
    for (size_t i = 0; i < box.Cells.size() - 1; ++i) {
      running += histogram_[box.Cells[i]];
      split = i + 1;
      if (running >= half) break;
    }
    TVXBox upper;
    upper.Cells.assign(box.Cells.begin() + long(split), box.Cells.end());
    box.Cells.resize(split);
    Measure(box, histogram_);
    Measure(upper, histogram_);
    boxes.push_back(std::move(upper));
  }
  lookup_.assign(32768, 0);
  for (size_t i = 0; i < boxes.size(); ++i) {
    uint64_t sum[3] = {0, 0, 0}, count = 0;
    for (int cell : boxes[i].Cells) {
      uint64_t n = histogram_[cell];
      // Each cell stands for its centre, so channel 31 means 31 * 8 + 4 = 252. The palette entry
      // is the pixel-weighted mean of those centres.
      for (int c = 0; c < 3; ++c) sum[c] += n * uint64_t(Channel(cell, c) * 8 + 4);
      count += n;
      // Cells with no pixels belong to no box and keep index 0.
      lookup_[cell] = uint8_t(i);
    }
    count = std::max<uint64_t>(count, 1);
    palette_.push_back(
        TRGB{uint8_t(sum[2] / count), uint8_t(sum[1] / count), uint8_t(sum[0] / count)});
  }
}

uint8_t TVXColorQuantizer::IndexOf(uint8_t b, uint8_t g, uint8_t r) const {
  if (exactMode_) {
    auto it = exact_.find(uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16);
    // A colour Add never saw maps to index 0.
    return it == exact_.end() ? 0 : it->second;
  }
  // Before Build, lookup_ is empty and every colour gives 0.
  return lookup_.empty() ? 0 : lookup_[Cell(b, g, r)];
}

void TVXColorQuantizer::MapRow(const uint8_t* row24, uint8_t* indices, int width) const {
  for (int x = 0; x < width; ++x)
    indices[x] = IndexOf(row24[3 * x], row24[3 * x + 1], row24[3 * x + 2]);
}

}   // namespace vxconvert
