// Greedy suppression by exact scores over a map of the positions that kept
// matches suppress, so that each position costs one look-up.
#include "suppress_overlaps.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <memory>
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

namespace {

// Positions in cells of at least one template's size, so that a position is
// compared only with those in the nine cells around its own (the batch being
// scored, which changes often and stays small). The cells are a flat table
// of list heads, the positions linked through one array; cells of a few
// dozen positions a side keep the table small beside the positions for
// tiny templates.
class KeptGrid {
 public:
  KeptGrid(int32_t maxX, int32_t maxY, int32_t width, int32_t height)
      : width_(width),
        height_(height),
        cellW_(std::max(width, kMinCell)),
        cellH_(std::max(height, kMinCell)),
        cellsX_(maxX / cellW_ + 1),
        cellsY_(maxY / cellH_ + 1),
        heads_(size_t(cellsX_ * cellsY_), kNone) {}

  bool Suppresses(int32_t x, int32_t y) const {
    const Candidate c{x, y, 0};
    const int64_t cx = x / cellW_, cy = y / cellH_;
    const int64_t gx0 = std::max<int64_t>(0, cx - 1), gx1 = std::min(cellsX_ - 1, cx + 1);
    for (int64_t gy = std::max<int64_t>(0, cy - 1); gy <= std::min(cellsY_ - 1, cy + 1); ++gy)
      for (int64_t gx = gx0; gx <= gx1; ++gx)
        for (int32_t k = heads_[size_t(gy * cellsX_ + gx)]; k != kNone; k = links_[size_t(k)].next)
          if (OverlapsMoreThanHalf(c, links_[size_t(k)].at, width_, height_)) return true;
    return false;
  }
  void Keep(const Candidate& c) {
    int32_t& head = heads_[CellOf(c)];
    links_.push_back({c, head});
    head = int32_t(links_.size() - 1);
  }
  // Empties the cell that holds c (its entries stay in the array, unreachable).
  void ClearCellOf(const Candidate& c) { heads_[CellOf(c)] = kNone; }
  // Empties every cell; only valid when each kept entry's cell was cleared.
  void ForgetEntries() { links_.clear(); }

 private:
  static constexpr int32_t kNone = -1, kMinCell = 32;
  struct Link {
    Candidate at;
    int32_t next;
  };
  size_t CellOf(const Candidate& c) const {
    return size_t((c.y / cellH_) * cellsX_ + c.x / cellW_);
  }

  int32_t width_, height_, cellW_, cellH_;
  int64_t cellsX_, cellsY_;
  std::vector<int32_t> heads_;
  std::vector<Link> links_;
};

// The positions that kept matches suppress, one bit each: keeping a match
// marks its whole neighbourhood at once (a few hundred positions for small
// templates, in whole words), so that asking about a position is one load.
// Kept matches never overlap by more than half, so the marking adds up to a
// few times the positions at most. The bits lie in chunks of rows and
// columns made when a kept match first reaches them: a scene's worth of bits
// is only made where matches cover the whole scene.
class SuppressedMap {
 public:
  SuppressedMap(int32_t maxX, int32_t maxY, int32_t width, int32_t height)
      : cols_(int64_t(maxX) + 1),
        rows_(int64_t(maxY) + 1),
        chunksX_((cols_ + kChunkCols - 1) / kChunkCols),
        chunks_(size_t(chunksX_ * ((rows_ + kChunkRows - 1) / kChunkRows))) {
    // Per row distance, the farthest column distance that still overlaps by
    // more than half (-1: none); overlap only shrinks with distance.
    for (int32_t dy = 0; dy < height; ++dy) {
      int32_t reach = -1;
      while (reach + 1 < width &&
             OverlapsMoreThanHalf({0, 0, 0}, {reach + 1, dy, 0}, width, height))
        ++reach;
      if (reach < 0) break;
      reach_.push_back(reach);
    }
  }

  bool Suppresses(int32_t x, int32_t y) const {
    const uint64_t* chunk = chunks_[ChunkOf(x, y)].get();
    if (chunk == nullptr) return false;
    const int64_t cx = x % kChunkCols;
    return (chunk[(y % kChunkRows) * kChunkWords + cx / 64] >> (cx % 64)) & 1u;
  }
  void Keep(const Candidate& c) {
    const int64_t last = int64_t(reach_.size()) - 1;
    for (int64_t dy = -last; dy <= last; ++dy) {
      const int64_t y = c.y + dy;
      if (y < 0 || y >= rows_) continue;
      const int64_t reach = reach_[size_t(std::abs(dy))];
      const int64_t x1 = std::min(cols_ - 1, c.x + reach);
      for (int64_t x0 = std::max<int64_t>(0, c.x - reach); x0 <= x1;
           x0 = (x0 / kChunkCols + 1) * kChunkCols)
        Mark(y, x0, std::min(x1, (x0 / kChunkCols + 1) * kChunkCols - 1));
    }
  }

 private:
  static constexpr int64_t kChunkRows = 64, kChunkCols = 4096, kChunkWords = kChunkCols / 64;

  size_t ChunkOf(int64_t x, int64_t y) const {
    return size_t((y / kChunkRows) * chunksX_ + x / kChunkCols);
  }
  // Sets the bits of columns [x0, x1] of row y, within one chunk.
  void Mark(int64_t y, int64_t x0, int64_t x1) {
    std::unique_ptr<uint64_t[]>& chunk = chunks_[ChunkOf(x0, y)];
    if (!chunk) chunk = std::make_unique<uint64_t[]>(size_t(kChunkRows * kChunkWords));
    uint64_t* row = chunk.get() + (y % kChunkRows) * kChunkWords;
    x0 %= kChunkCols;
    x1 %= kChunkCols;
    const int64_t w0 = x0 / 64, w1 = x1 / 64;
    const uint64_t head = ~uint64_t(0) << (x0 % 64);
    const uint64_t tail = ~uint64_t(0) >> (63 - x1 % 64);
    if (w0 == w1) {
      row[w0] |= head & tail;
      return;
    }
    row[w0] |= head;
    for (int64_t w = w0 + 1; w < w1; ++w) row[w] = ~uint64_t(0);
    row[w1] |= tail;
  }

  int64_t cols_, rows_, chunksX_;
  std::vector<std::unique_ptr<uint64_t[]>> chunks_;
  std::vector<int32_t> reach_;
};

// A type of its own rather than a function pointer, so that the sorts inline it.
struct HighRanksBefore {
  bool operator()(const BoundedCandidate& a, const BoundedCandidate& b) const {
    if (a.high != b.high) return a.high > b.high;
    if (a.y != b.y) return a.y < b.y;
    return a.x < b.x;
  }
};

// The positions by upper bound, ranked as the scan reaches them. They are
// dealt into buckets by the value of their bound (a higher bound never goes
// into a later bucket), each a few dozen positions; a bucket is sorted only
// when the scan first reaches it, and the positions that kept matches
// suppress by then are set aside first, unsorted and taken. At a low minimum
// most of a hundred thousand positions or more lie beside a stronger match,
// so that most buckets are hardly sorted at all.
class RankedByUpperBound {
 public:
  // The positions of `lists` whose bound reaches `minScore`, dealt straight
  // from the lists into `candidates`; the lists are emptied.
  RankedByUpperBound(std::vector<std::vector<BoundedCandidate>>* lists, double minScore,
                     std::vector<BoundedCandidate>* candidates, std::vector<char>* taken)
      : candidates_(*candidates), taken_(*taken) {
    constexpr size_t kSortAllBelow = 1 << 12, kPerBucket = 16;
    auto reaches = [&](const BoundedCandidate& c) { return c.high >= minScore; };
    size_t n = 0;
    double top = -HUGE_VAL, bottom = HUGE_VAL;
    for (const std::vector<BoundedCandidate>& list : *lists)
      for (const BoundedCandidate& c : list) {
        if (!reaches(c)) continue;
        ++n;
        top = std::max(top, c.high);
        bottom = std::min(bottom, c.high);
        maxX_ = std::max(maxX_, c.x);
        maxY_ = std::max(maxY_, c.y);
      }
    if (n < kSortAllBelow || !std::isfinite(top - bottom)) {
      candidates_.clear();
      candidates_.reserve(n);
      for (std::vector<BoundedCandidate>& list : *lists) {
        for (const BoundedCandidate& c : list)
          if (reaches(c)) candidates_.push_back(c);
        std::vector<BoundedCandidate>().swap(list);
      }
      std::sort(candidates_.begin(), candidates_.end(), HighRanksBefore());
      starts_ = {0, n};
      ranked_ = 1;
      taken_.assign(n, 0);
      return;
    }
    const size_t bucketCount = n / kPerBucket;
    // Rounding is monotonic, so a higher bound never maps to a larger index.
    const double scale = top > bottom ? double(bucketCount) / (top - bottom) : 0.0;
    auto bucketOf = [&](const BoundedCandidate& c) {
      return std::min(bucketCount - 1, size_t((top - c.high) * scale));
    };
    starts_.assign(bucketCount + 1, 0);
    for (const std::vector<BoundedCandidate>& list : *lists)
      for (const BoundedCandidate& c : list)
        if (reaches(c)) ++starts_[bucketOf(c) + 1];
    for (size_t b = 0; b < bucketCount; ++b) starts_[b + 1] += starts_[b];
    candidates_.resize(n);
    std::vector<size_t> fill(starts_.begin(), starts_.end() - 1);
    for (std::vector<BoundedCandidate>& list : *lists) {
      for (const BoundedCandidate& c : list)
        if (reaches(c)) candidates_[fill[bucketOf(c)]++] = c;
      std::vector<BoundedCandidate>().swap(list);
    }
    taken_.assign(n, 0);
  }

  int32_t MaxX() const { return maxX_; }
  int32_t MaxY() const { return maxY_; }

  // Ranks the positions before `end` (those set aside are taken).
  void RankBefore(size_t end, const SuppressedMap& suppressed) {
    while (ranked_ + 1 < starts_.size() && starts_[ranked_] < end) {
      const auto first = candidates_.begin() + ptrdiff_t(starts_[ranked_]);
      const auto last = candidates_.begin() + ptrdiff_t(starts_[ranked_ + 1]);
      const auto open = std::partition(
          first, last, [&](const BoundedCandidate& c) { return !suppressed.Suppresses(c.x, c.y); });
      for (auto it = open; it != last; ++it) taken_[size_t(it - candidates_.begin())] = 1;
      std::sort(first, open, HighRanksBefore());
      ++ranked_;
    }
  }

 private:
  std::vector<BoundedCandidate>& candidates_;
  std::vector<char>& taken_;
  std::vector<size_t> starts_;    // bucket b holds [starts_[b], starts_[b + 1])
  size_t ranked_ = 0;             // buckets before this one are ranked
  int32_t maxX_ = 0, maxY_ = 0;   // the largest position, for the maps
};

struct RanksAfter {
  bool operator()(const Candidate& a, const Candidate& b) const { return RanksBefore(b, a); }
};

}   // namespace

std::vector<Candidate> SuppressByExactScores(std::vector<BoundedCandidate> candidates,
                                             int32_t width, int32_t height, double minScore,
                                             double workPerScore,
                                             const std::function<double(int32_t, int32_t)>& exact) {
  std::vector<std::vector<BoundedCandidate>> lists(1);
  lists[0] = std::move(candidates);
  return SuppressByExactScores(std::move(lists), width, height, minScore, workPerScore, exact);
}

std::vector<Candidate> SuppressByExactScores(std::vector<std::vector<BoundedCandidate>> lists,
                                             int32_t width, int32_t height, double minScore,
                                             double workPerScore,
                                             const std::function<double(int32_t, int32_t)>& exact) {
  std::vector<Candidate> kept;
  // By upper bound: when a position with a known score comes first, no other
  // can rank before it.
  std::vector<BoundedCandidate> candidates;
  std::vector<char> taken;
  RankedByUpperBound ranked(&lists, minScore, &candidates, &taken);
  if (candidates.empty()) return kept;
  const int32_t maxX = ranked.MaxX(), maxY = ranked.MaxY();
  SuppressedMap suppressed(maxX, maxY, width, height);
  // The positions of the batch being scored: a position they overlap is most
  // likely suppressed by one of them and waits for a later batch.
  KeptGrid pending(maxX, maxY, width, height);
  // Positions scored on the way, waiting for their turn by exact rank.
  std::priority_queue<Candidate, std::vector<Candidate>, RanksAfter> scored;
  // A batch is worth its threads when it holds some hundred thousand
  // multiply-adds; positions scored ahead may turn out suppressed, so batches
  // stay small otherwise.
  constexpr double kBatchWork = 4e5, kParallelWork = 1e5;
  const size_t batchLimit = size_t(
      std::clamp(kBatchWork / std::max(workPerScore, 1.0), double(4 * WorkerCount()), 4096.0));
  const size_t scanLimit = 16 * batchLimit;
  std::vector<size_t> batch;
  std::vector<double> batchScores;
  size_t next = 0;
  for (;;) {
    ranked.RankBefore(next + 1, suppressed);
    while (next < candidates.size() && taken[next]) ranked.RankBefore(++next + 1, suppressed);
    const bool haveNext = next < candidates.size();
    if (!haveNext && scored.empty()) break;
    if (!scored.empty() &&
        (!haveNext || RanksBefore(scored.top(), {candidates[next].x, candidates[next].y,
                                                 candidates[next].high}))) {
      const Candidate c = scored.top();
      scored.pop();
      if (!suppressed.Suppresses(c.x, c.y)) {
        suppressed.Keep(c);
        kept.push_back(c);
      }
      continue;
    }
    const BoundedCandidate& c = candidates[next];
    taken[next] = 1;
    // A kept match ranks before every position still open, so it suppresses
    // without the position's exact score.
    if (suppressed.Suppresses(c.x, c.y)) continue;
    if (c.low == c.high) {
      const Candidate known{c.x, c.y, c.high};
      suppressed.Keep(known);
      kept.push_back(known);
      continue;
    }
    // Score this position and the next open ones together on all cores; those
    // reaching the minimum wait for their turn.
    batch.assign(1, next);
    pending.Keep({c.x, c.y, 0});
    for (size_t k = next + 1;
         k < candidates.size() && k < next + scanLimit && batch.size() < batchLimit; ++k) {
      ranked.RankBefore(k + 1, suppressed);
      if (taken[k] || candidates[k].low == candidates[k].high) continue;
      if (suppressed.Suppresses(candidates[k].x, candidates[k].y)) {
        taken[k] = 1;   // for good: kept matches stay
        continue;
      }
      if (pending.Suppresses(candidates[k].x, candidates[k].y)) continue;
      batch.push_back(k);
      pending.Keep({candidates[k].x, candidates[k].y, 0});
    }
    for (size_t k : batch) pending.ClearCellOf({candidates[k].x, candidates[k].y, 0});
    pending.ForgetEntries();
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

}   // namespace kestrel
