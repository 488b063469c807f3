// Greedy suppression with a grid of kept matches, so that each candidate is
// compared only with the kept ones in its neighbouring cells.
#include "suppress_overlaps.h"

#include <algorithm>
#include <cstdlib>

namespace kestrel {

bool RanksBefore(const Candidate& a, const Candidate& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.y != b.y) return a.y < b.y;
  return a.x < b.x;
}

bool OverlapsMoreThanHalf(const Candidate& a, const Candidate& b, int32_t width, int32_t height) {
  const int64_t dx = std::abs(int64_t(a.x) - b.x), dy = std::abs(int64_t(a.y) - b.y);
  if (dx >= width || dy >= height) return false;
  return 2 * (width - dx) * (height - dy) > int64_t(width) * height;
}

std::vector<Candidate> SuppressOverlaps(std::vector<Candidate> candidates, int32_t width,
                                        int32_t height) {
  std::sort(candidates.begin(), candidates.end(), RanksBefore);
  std::vector<Candidate> kept;
  if (candidates.empty()) return kept;
  int32_t maxX = 0, maxY = 0;
  for (const Candidate& c : candidates) {
    maxX = std::max(maxX, c.x);
    maxY = std::max(maxY, c.y);
  }
  // A cell is one template in size, so an overlapping kept match lies in one of
  // the nine cells around the candidate's.
  const int64_t cellsX = maxX / width + 1, cellsY = maxY / height + 1;
  std::vector<std::vector<int32_t>> grid(size_t(cellsX * cellsY));
  for (const Candidate& c : candidates) {
    const int64_t cx = c.x / width, cy = c.y / height;
    bool suppressed = false;
    for (int64_t gy = std::max<int64_t>(0, cy - 1); gy <= std::min(cellsY - 1, cy + 1) && !suppressed; ++gy)
      for (int64_t gx = std::max<int64_t>(0, cx - 1); gx <= std::min(cellsX - 1, cx + 1) && !suppressed; ++gx)
        for (int32_t k : grid[size_t(gy * cellsX + gx)])
          if (OverlapsMoreThanHalf(c, kept[size_t(k)], width, height)) {
            suppressed = true;
            break;
          }
    if (suppressed) continue;
    grid[size_t(cy * cellsX + cx)].push_back(int32_t(kept.size()));
    kept.push_back(c);
  }
  return kept;
}

}  // namespace kestrel
