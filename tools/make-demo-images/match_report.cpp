// The check that the generator runs after writing the demo images and that the tests
// run on the committed files.
#include "match_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

#include "image_decode.h"

namespace demo_images {
namespace {

// Compares position and size only; the score is ignored.
bool SamePlace(const Match& a, const Match& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string Describe(const Match& m) {
  char text[96];
  std::snprintf(text, sizeof text, "(%d, %d) %dx%d score %.3f", m.x, m.y, m.width, m.height,
                m.score);
  return text;
}

}   // namespace

const char* MeanModeName(MeanMode mode) {
  return mode == MeanMode::PerChannel ? "per-channel means" : "pooled mean";
}

// Scores each intended rectangle and collects the matches found at or above minScore. It also
// finds the best placement that covers no intended rectangle, and sets ok only if all five
// conditions below hold.
TemplateCheck CheckTemplate(const MatchImage& scene, const MatchImage& templ,
                            const TemplateInstances& instances, MeanMode mode, double minScore) {
  TemplateCheck check;
  check.file = instances.file;
  check.mode = mode;
  const ScoreMap map = ComputeScoreMap(scene, templ, mode);
  bool sizesAgree = true;
  check.minIntended = std::numeric_limits<double>::infinity();
  for (Match rect : instances.rects) {
    // A rectangle of the wrong size, or one running past the scene's edge, gets a NaN score.
    // std::min ignores that NaN because every comparison with NaN is false, so sizesAgree alone
    // carries the failure.
    if (rect.width != templ.width || rect.height != templ.height ||
        rect.x + rect.width > scene.width || rect.y + rect.height > scene.height) {
      sizesAgree = false;
      rect.score = std::numeric_limits<double>::quiet_NaN();
    } else {
      rect.score = ScoreAt(scene, templ, rect.x, rect.y, mode);
    }
    // With no rectangles, minIntended stays at +infinity.
    check.minIntended = std::min(check.minIntended, rect.score);
    check.intended.push_back(rect);
  }
  // The map finds the candidates; the direct sums give the figures that are reported.
  check.found = FindMatches(map, minScore);
  // Each candidate is rescored with ScoreAt so the reported figures match those for the intended
  // rectangles.
  for (Match& m : check.found) m.score = ScoreAt(scene, templ, m.x, m.y, mode);

  const long long area = static_cast<long long>(templ.width) * templ.height;
  check.bestOther.score = -std::numeric_limits<double>::infinity();
  for (int y = 0; y < map.height; ++y)
    for (int x = 0; x < map.width; ++x) {
      // Takes the highest-scoring map position whose overlap with every intended rectangle is at
      // most half the template's area. For a 40x30 template (area 1200), an overlap of 600 pixels
      // counts as elsewhere and 601 counts as covering.
      const Match here{x, y, templ.width, templ.height, map.At(x, y)};
      // Positions that cannot beat the current best are skipped before the costlier overlap test.
      if (here.score <= check.bestOther.score) continue;
      const bool coversIntended =
          std::any_of(check.intended.begin(), check.intended.end(),
                      [&](const Match& r) { return 2 * OverlapArea(here, r) > area; });
      if (!coversIntended) check.bestOther = here;
    }
  // The placement is rescored directly only when the scan took one. Otherwise its score stays at
  // -infinity and passes the last condition.
  if (check.bestOther.width > 0)
    check.bestOther.score = ScoreAt(scene, templ, check.bestOther.x, check.bestOther.y, mode);

  const bool everyIntendedFound =
      std::all_of(check.intended.begin(), check.intended.end(), [&](const Match& r) {
        return std::any_of(check.found.begin(), check.found.end(),
                           [&](const Match& f) { return SamePlace(f, r); });
      });
  // Equal counts together with every intended rectangle being found means there are no unintended
  // matches.
  check.ok = sizesAgree && everyIntendedFound && check.found.size() == check.intended.size() &&
             check.minIntended >= minScore && check.bestOther.score < minScore;
  return check;
}

void PrintCheck(const TemplateCheck& check, std::ostream& out) {
  out << check.file << " [" << MeanModeName(check.mode) << "]: " << check.intended.size()
      << " intended, " << check.found.size() << " found -> " << (check.ok ? "OK" : "MISMATCH")
      << '\n';
  for (const Match& r : check.intended) {
    const bool found = std::any_of(check.found.begin(), check.found.end(),
                                   [&](const Match& f) { return SamePlace(f, r); });
    out << "  intended " << Describe(r) << (found ? "  found" : "  NOT FOUND") << '\n';
  }
  for (const Match& f : check.found) {
    const bool intended = std::any_of(check.intended.begin(), check.intended.end(),
                                      [&](const Match& r) { return SamePlace(f, r); });
    if (!intended) out << "  UNINTENDED MATCH " << Describe(f) << '\n';
  }
  char summary[128];
  // Prints inf or -inf when there were no intended rectangles or no other placement.
  std::snprintf(summary, sizeof summary, "  min intended %.3f, best elsewhere %.3f at (%d, %d)\n",
                check.minIntended, check.bestOther.score, check.bestOther.x, check.bestOther.y);
  out << summary;
}

bool VerifyDemoImages(const std::string& folder, std::ostream& out) {
  try {
    const MatchImage scene = DecodeJpeg(folder + "/test.jpeg");
    const std::vector<TemplateInstances> manifest = ReadManifest(folder + "/instances.txt");
    // An empty list fails the check, so a blank instances.txt cannot pass.
    bool ok = !manifest.empty();
    for (const TemplateInstances& instances : manifest) {
      const MatchImage templ = DecodePng(folder + "/" + instances.file);
      out << instances.file << ": " << templ.width << "x" << templ.height
          << (templ.HasAlpha() ? ", alpha as mask" : ", opaque") << '\n';
      // Each template must pass under both the per-channel mean and the pooled mean.
      for (MeanMode mode : {MeanMode::PerChannel, MeanMode::Pooled}) {
        const TemplateCheck check = CheckTemplate(scene, templ, instances, mode);
        PrintCheck(check, out);
        ok = ok && check.ok;
      }
    }
    out << (ok ? "All templates match exactly their intended instances.\n"
               : "FAILED: the matches differ from the intended instances.\n");
    return ok;
  } catch (const std::exception& e) {
    out << "FAILED: " << e.what() << '\n';
    return false;
  }
}

}   // namespace demo_images
