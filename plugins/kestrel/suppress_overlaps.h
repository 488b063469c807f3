// Non-maximum suppression and the order of the reported matches.
#ifndef KESTREL_SUPPRESS_OVERLAPS_H
#define KESTREL_SUPPRESS_OVERLAPS_H

#include <cstdint>
#include <vector>

namespace kestrel {

struct Candidate {
  int32_t x;
  int32_t y;
  double score;
};

// True when a ranks before b: higher score, then smaller y, then smaller x.
bool RanksBefore(const Candidate& a, const Candidate& b);

// True when two template-sized rectangles at these positions share more than
// half of the template's area.
bool OverlapsMoreThanHalf(const Candidate& a, const Candidate& b, int32_t width, int32_t height);

// Sorts the candidates by rank and keeps, in rank order, each one that does not
// overlap an already kept one by more than half the template's area.
std::vector<Candidate> SuppressOverlaps(std::vector<Candidate> candidates, int32_t width,
                                        int32_t height);

}  // namespace kestrel

#endif
