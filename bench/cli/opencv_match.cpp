// The peer of `pattern-matching-demo match`: a short OpenCV program that does
// the same job the way one would write it with OpenCV alone. It reads the
// scene and the templates (imread), scores every place (matchTemplate,
// normalised correlation coefficient, the template's alpha as the mask),
// keeps the places at or above the minimum and suppresses those overlapping
// a better one by more than half, and prints one line per match.
//
// Usage: bench_cli_opencv [--min-score S] SCENE TEMPLATE...
// Exit status 0 with matches, 1 with none, 2 on bad input.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Place {
  int x, y;
  float score;
};

std::vector<Place> Suppressed(const cv::Mat& result, cv::Size templ, double minScore) {
  std::vector<Place> candidates;
  const float threshold = float(minScore / 100.0);
  for (int y = 0; y < result.rows; ++y) {
    const float* row = result.ptr<float>(y);
    for (int x = 0; x < result.cols; ++x)
      if (std::isfinite(row[x]) && row[x] >= threshold) candidates.push_back({x, y, row[x]});
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Place& a, const Place& b) { return a.score > b.score; });
  std::vector<Place> kept;
  for (const Place& p : candidates) {
    bool free = true;
    for (const Place& k : kept) {
      const int ox = templ.width - std::abs(p.x - k.x), oy = templ.height - std::abs(p.y - k.y);
      if (ox > 0 && oy > 0 && 2 * ox * oy > templ.width * templ.height) {
        free = false;
        break;
      }
    }
    if (free) kept.push_back(p);
  }
  return kept;
}

}   // namespace

int main(int argc, char** argv) {
  double minScore = 96;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--min-score" && i + 1 < argc)
      minScore = std::atof(argv[++i]);
    else
      files.push_back(a);
  }
  if (files.size() < 2) {
    std::fprintf(stderr, "usage: %s [--min-score S] SCENE TEMPLATE...\n", argv[0]);
    return 2;
  }
  const cv::Mat scene = cv::imread(files[0], cv::IMREAD_COLOR);
  if (scene.empty()) {
    std::fprintf(stderr, "%s: cannot read\n", files[0].c_str());
    return 2;
  }
  bool found = false;
  for (size_t t = 1; t < files.size(); ++t) {
    const cv::Mat raw = cv::imread(files[t], cv::IMREAD_UNCHANGED);
    if (raw.empty() || raw.cols > scene.cols || raw.rows > scene.rows) {
      std::fprintf(stderr, "%s: cannot read or larger than the scene\n", files[t].c_str());
      return 2;
    }
    cv::Mat templ, mask, result;
    if (raw.channels() == 4) {
      cv::cvtColor(raw, templ, cv::COLOR_BGRA2BGR);
      cv::extractChannel(raw, mask, 3);
      cv::matchTemplate(scene, templ, result, cv::TM_CCOEFF_NORMED, mask);
    } else {
      templ = raw.channels() == 3 ? raw : cv::Mat();
      if (templ.empty()) cv::cvtColor(raw, templ, cv::COLOR_GRAY2BGR);
      cv::matchTemplate(scene, templ, result, cv::TM_CCOEFF_NORMED);
    }
    const std::vector<Place> kept = Suppressed(result, templ.size(), minScore);
    for (size_t i = 0; i < kept.size(); ++i)
      std::printf("%s %zu %d %d %d %d %.2f\n", files[t].c_str(), i + 1, kept[i].x, kept[i].y,
                  templ.cols, templ.rows, 100.0 * kept[i].score);
    found = found || !kept.empty();
  }
  return found ? 0 : 1;
}
