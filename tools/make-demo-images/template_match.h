// Exact template scores for the demo images: zero-mean normalised cross-correlation
// over the three colour channels, weighted by the template's alpha when it has one,
// and the greedy non-maximum suppression that turns a score map into matches.
#pragma once

#include <cstdint>
#include <vector>

namespace demo_images {

// An 8-bit RGB image, rows top-down, with an optional 8-bit alpha plane.
struct MatchImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;     // width * height * 3, R G B
  std::vector<std::uint8_t> alpha;   // empty, or width * height

  bool HasAlpha() const { return !alpha.empty(); }
};

// How the template and window means are taken. The demo's score is defined as the
// correlation over the three colour channels; PerChannel removes each channel's own
// mean (as OpenCV's TM_CCOEFF_NORMED does), Pooled removes one mean over all three.
// The demo images are checked under both readings so that either matcher agrees.
enum class MeanMode { PerChannel, Pooled };

struct Match {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  double score = 0.0;
};

// Scores for every placement of a template inside a scene: (scene.width - t.width + 1)
// by (scene.height - t.height + 1) values, in percent, at the template's top-left corner.
struct ScoreMap {
  int width = 0;
  int height = 0;
  int templateWidth = 0;
  int templateHeight = 0;
  std::vector<double> scores;

  double At(int x, int y) const { return scores[static_cast<std::size_t>(y) * width + x]; }
};

// Score of the template placed with its top-left corner at (x, y), summed directly.
// Each template pixel weighs alpha / 255 when the template has alpha, else 1. A window
// without variance scores 0. Throws std::invalid_argument when the placement does not
// fit or the template has no variance.
double ScoreAt(const MatchImage& scene, const MatchImage& templ, int x, int y, MeanMode mode);

// The same score for every placement, through FFT correlations. Throws
// std::invalid_argument when the template is larger than the scene or flat.
ScoreMap ComputeScoreMap(const MatchImage& scene, const MatchImage& templ, MeanMode mode);

// Placements scoring at least minScore, best first; a placement is dropped when its
// rectangle overlaps an already kept one by more than half the template's area.
std::vector<Match> FindMatches(const ScoreMap& map, double minScore);

// Intersection area of two rectangles.
long long OverlapArea(const Match& a, const Match& b);

}   // namespace demo_images
