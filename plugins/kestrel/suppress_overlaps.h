// Non-maximum suppression and the order of the reported matches.
#ifndef KESTREL_SUPPRESS_OVERLAPS_H
#define KESTREL_SUPPRESS_OVERLAPS_H

#include <cstdint>
#include <functional>
#include <vector>

namespace kestrel {

struct Candidate {
  int32_t x;
  int32_t y;
  double score;
};

// A position that may reach the minimum: its exact score lies in [low, high]
// (low == high when it is known).
struct BoundedCandidate {
  int32_t x;
  int32_t y;
  double low;
  double high;
};

// True when a ranks before b: higher score, then smaller y, then smaller x.
bool RanksBefore(const Candidate& a, const Candidate& b);

// True when two template-sized rectangles at these positions share more than
// half of the template's area.
bool OverlapsMoreThanHalf(const Candidate& a, const Candidate& b, int32_t width, int32_t height);

// The matches by exact scores: every position whose exact score reaches
// `minScore`, in rank order, kept unless a kept one of higher rank overlaps it
// by more than half. Exact scores come from `exact(x, y)`, asked (in parallel
// batches) only for positions whose bounds leave their rank or their reaching
// the minimum open and that no kept match suppresses already. `workPerScore`
// (multiply-adds of one exact score) sizes the batches.
std::vector<Candidate> SuppressByExactScores(std::vector<BoundedCandidate> candidates,
                                             int32_t width, int32_t height, double minScore,
                                             double workPerScore,
                                             const std::function<double(int32_t, int32_t)>& exact);

// As above, for positions held in several lists (one per band of rows, as
// the bounds produce them), read where they lie rather than gathered first.
std::vector<Candidate> SuppressByExactScores(std::vector<std::vector<BoundedCandidate>> lists,
                                             int32_t width, int32_t height, double minScore,
                                             double workPerScore,
                                             const std::function<double(int32_t, int32_t)>& exact);

}   // namespace kestrel

#endif
