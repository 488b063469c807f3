// Greedy suppression with a grid of kept matches, so that each candidate is
// compared only with the kept ones in its neighbouring cells.
#include "suppress_overlaps.h"

#include <algorithm>
#include <cstdlib>
#include <queue>

#include "parallel_for.h"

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

namespace {

// Kept matches in cells of one template's size, so that a position is compared
// only with the kept ones in the nine cells around its own.
class KeptGrid {
 public:
  KeptGrid(int32_t maxX, int32_t maxY, int32_t width, int32_t height)
      : width_(width), height_(height), cellsX_(maxX / width + 1), cellsY_(maxY / height + 1),
        cells_(size_t(cellsX_ * cellsY_)) {}

  bool Suppresses(int32_t x, int32_t y) const {
    const Candidate c{x, y, 0};
    const int64_t cx = x / width_, cy = y / height_;
    for (int64_t gy = std::max<int64_t>(0, cy - 1); gy <= std::min(cellsY_ - 1, cy + 1); ++gy)
      for (int64_t gx = std::max<int64_t>(0, cx - 1); gx <= std::min(cellsX_ - 1, cx + 1); ++gx)
        for (const Candidate& k : cells_[size_t(gy * cellsX_ + gx)])
          if (OverlapsMoreThanHalf(c, k, width_, height_)) return true;
    return false;
  }
  void Keep(const Candidate& c) {
    cells_[size_t((c.y / height_) * cellsX_ + c.x / width_)].push_back(c);
  }

 private:
  int32_t width_, height_;
  int64_t cellsX_, cellsY_;
  std::vector<std::vector<Candidate>> cells_;
};

struct RanksAfter {
  bool operator()(const Candidate& a, const Candidate& b) const { return RanksBefore(b, a); }
};

}  // namespace

std::vector<Candidate> SuppressByExactScores(
    std::vector<BoundedCandidate> candidates, int32_t width, int32_t height, double minScore,
    double workPerScore, const std::function<double(int32_t, int32_t)>& exact) {
  std::erase_if(candidates, [&](const BoundedCandidate& c) { return !(c.high >= minScore); });
  std::vector<Candidate> kept;
  if (candidates.empty()) return kept;
  // By upper bound: when a position with a known score comes first, no other
  // can rank before it.
  std::sort(candidates.begin(), candidates.end(),
            [](const BoundedCandidate& a, const BoundedCandidate& b) {
              return RanksBefore({a.x, a.y, a.high}, {b.x, b.y, b.high});
            });
  int32_t maxX = 0, maxY = 0;
  for (const BoundedCandidate& c : candidates) {
    maxX = std::max(maxX, c.x);
    maxY = std::max(maxY, c.y);
  }
  KeptGrid grid(maxX, maxY, width, height);
  // Positions scored on the way, waiting for their turn by exact rank.
  std::priority_queue<Candidate, std::vector<Candidate>, RanksAfter> scored;
  std::vector<char> taken(candidates.size(), 0);
  // A batch is worth its threads when it holds some hundred thousand
  // multiply-adds; positions scored ahead may turn out suppressed, so batches
  // stay small otherwise.
  constexpr double kBatchWork = 4e5, kParallelWork = 1e5;
  const size_t batchLimit = size_t(std::clamp(kBatchWork / std::max(workPerScore, 1.0),
                                              double(4 * WorkerCount()), 4096.0));
  const size_t scanLimit = 16 * batchLimit;
  std::vector<size_t> batch;
  std::vector<double> batchScores;
  size_t next = 0;
  for (;;) {
    while (next < candidates.size() && taken[next]) ++next;
    const bool haveNext = next < candidates.size();
    if (!haveNext && scored.empty()) break;
    if (!scored.empty() &&
        (!haveNext ||
         RanksBefore(scored.top(), {candidates[next].x, candidates[next].y, candidates[next].high}))) {
      const Candidate c = scored.top();
      scored.pop();
      if (!grid.Suppresses(c.x, c.y)) {
        grid.Keep(c);
        kept.push_back(c);
      }
      continue;
    }
    const BoundedCandidate& c = candidates[next];
    taken[next] = 1;
    // A kept match ranks before every position still open, so it suppresses
    // without the position's exact score.
    if (grid.Suppresses(c.x, c.y)) continue;
    if (c.low == c.high) {
      const Candidate known{c.x, c.y, c.high};
      grid.Keep(known);
      kept.push_back(known);
      continue;
    }
    // Score this position and the next open ones together on all cores; those
    // reaching the minimum wait for their turn.
    batch.assign(1, next);
    for (size_t k = next + 1;
         k < candidates.size() && k < next + scanLimit && batch.size() < batchLimit; ++k) {
      if (taken[k] || candidates[k].low == candidates[k].high) continue;
      if (grid.Suppresses(candidates[k].x, candidates[k].y))
        taken[k] = 1;   // for good: kept matches stay
      else
        batch.push_back(k);
    }
    batchScores.assign(batch.size(), 0.0);
    auto score = [&](int64_t i) {
      const BoundedCandidate& b = candidates[batch[size_t(i)]];
      batchScores[size_t(i)] = exact(b.x, b.y);
    };
    if (double(batch.size()) * workPerScore >= kParallelWork)
      ParallelFor(int64_t(batch.size()), score);
    else
      for (size_t i = 0; i < batch.size(); ++i) score(int64_t(i));
    for (size_t i = 0; i < batch.size(); ++i) {
      const BoundedCandidate& b = candidates[batch[i]];
      taken[batch[i]] = 1;
      if (batchScores[i] >= minScore) scored.push({b.x, b.y, batchScores[i]});
    }
  }
  return kept;
}

}  // namespace kestrel
