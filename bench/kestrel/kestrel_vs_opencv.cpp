// Times the plug-in's template matching against OpenCV's matchTemplate
// (TM_CCOEFF_NORMED) for each demo template in the demo scene, with and
// without a mask, and compares their scores.
//
// Usage: bench_kestrel [image folder] [repetitions]
// Templates with an alpha channel use it as the mask; the others get an
// elliptic mask for the masked run. Without the demo images, synthetic ones
// of the same sizes stand in. The main figures are for matches after the
// first in the scene (as in the program, where the user picks one template
// after another), which reuse the kept scene's transforms; "new scene" is
// the first match in a scene.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "kestrel_interface.h"
#include "kestrel_match.h"
#include "library.h"
#include "scene_cache.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Template {
  std::string name;
  cv::Mat colour;   // 8-bit, three channels, blue green red
  cv::Mat mask;     // 8-bit, one channel
  bool alpha = false;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

cv::Mat EllipseMask(cv::Size size) {
  cv::Mat m(size, CV_8UC1, cv::Scalar(0));
  cv::ellipse(m, {size.width / 2, size.height / 2}, {size.width / 2 - 1, size.height / 2 - 1}, 0, 0,
              360, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
  return m;
}

// The program's road: copies of scene and template, the mask wrapped, one match.
Matches MatchWithKestrel(TKestrelLibrary* root, const cv::Mat& scene, const Template& t,
                         bool masked, double minScore) {
  return MatchWithKestrel(root, scene, t.colour, masked ? &t.mask : nullptr, minScore);
}

cv::Mat MatchWithOpenCv(const cv::Mat& scene, const Template& t, bool masked) {
  cv::Mat result;
  if (masked)
    cv::matchTemplate(scene, t.colour, result, cv::TM_CCOEFF_NORMED, t.mask);
  else
    cv::matchTemplate(scene, t.colour, result, cv::TM_CCOEFF_NORMED);
  return result;
}

// OpenCV's positions at or above the minimum after the same greedy suppression.
int OpenCvMatchCount(const cv::Mat& result, cv::Size templ, double minScore) {
  struct P {
    int x, y;
    float s;
  };
  std::vector<P> c;
  for (int y = 0; y < result.rows; ++y)
    for (int x = 0; x < result.cols; ++x) {
      const float s = result.at<float>(y, x) * 100.0f;
      if (std::isfinite(s) && s >= minScore) c.push_back({x, y, s});
    }
  std::sort(c.begin(), c.end(), [](const P& a, const P& b) { return a.s > b.s; });
  std::vector<P> kept;
  for (const P& p : c) {
    bool ok = true;
    for (const P& k : kept) {
      const int ox = templ.width - std::abs(p.x - k.x), oy = templ.height - std::abs(p.y - k.y);
      if (ox > 0 && oy > 0 && 2 * ox * oy > templ.width * templ.height) ok = false;
    }
    if (ok) kept.push_back(p);
  }
  return int(kept.size());
}

double LargestDifference(const Matches& ours, const cv::Mat& theirs) {
  double worst = 0;
  for (size_t i = 0; i < ours.rects.size(); ++i) {
    const float v = theirs.at<float>(ours.rects[i].y, ours.rects[i].x);
    if (std::isfinite(v)) worst = std::max(worst, std::fabs(ours.scores[i] - 100.0 * v));
  }
  return worst;
}

}   // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : KESTREL_DEMO_IMAGES;
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  cv::setNumThreads(2);

  cv::Mat scene = cv::imread(folder + "/test.jpeg", cv::IMREAD_COLOR);
  std::vector<Template> templates;
  const char* names[] = {"mbike.png", "bike.png", "taxi.png", "boy.png", "plane.png"};
  const bool synthetic = scene.empty();
  if (synthetic) {
    std::printf("demo images not found in %s: synthetic scene and templates\n", folder.c_str());
    scene.create(700, 1000, CV_8UC3);
    cv::randu(scene, 0, 255);
    cv::GaussianBlur(scene, scene, {9, 9}, 3);
    const cv::Rect places[] = {{262, 501, 111, 71},
                               {300, 604, 113, 82},
                               {40, 485, 120, 87},
                               {170, 298, 67, 76},
                               {70, 22, 105, 103}};
    for (int i = 0; i < 5; ++i) {
      Template t{names[i], scene(places[i]).clone(), EllipseMask(places[i].size()), i % 2 == 0};
      templates.push_back(t);
    }
  } else {
    for (const char* name : names) {
      cv::Mat raw = cv::imread(folder + "/" + name, cv::IMREAD_UNCHANGED);
      if (raw.empty()) continue;
      Template t;
      t.name = name;
      if (raw.channels() == 4) {
        cv::cvtColor(raw, t.colour, cv::COLOR_BGRA2BGR);
        cv::extractChannel(raw, t.mask, 3);
        t.alpha = true;
      } else {
        t.colour = raw;
        t.mask = EllipseMask(raw.size());
      }
      templates.push_back(t);
    }
  }

  TKestrelLibrary* root = kestrel::CreateLibrary();
  std::printf(
      "scene %dx%d, %d repetitions, medians in ms (wall clock, then processor time), "
      "minimum score 96\n",
      scene.cols, scene.rows, repetitions);
  std::printf("%-10s %-9s %-8s %9s %9s %7s %9s %9s %7s %9s %7s %9s %7s %9s %8s %4s\n", "template",
              "size", "mask", "kestrel", "opencv", "ratio", "cpu kst", "cpu cv", "ratio",
              "new scene", "ratio", "cpu new", "ratio", "max diff", "matches", "cv");
  double worstRatio = 0, worstDiff = 0;
  if (!templates.empty()) {
    // What the user's first selection costs: FFT plans for the scene's size
    // are made then, along with the scene's transforms.
    auto t0 = Clock::now();
    MatchWithKestrel(root, scene, templates.front(), false, 96.0);
    std::printf("first match in the process, plans included: %.2f ms (%s, no mask)\n",
                std::chrono::duration<double, std::milli>(Clock::now() - t0).count(),
                templates.front().name.c_str());
  }
  for (const Template& t : templates) {
    for (bool masked : {false, true}) {
      // Warm up: plans, scratch memory, OpenCV's own caches.
      MatchWithKestrel(root, scene, t, masked, 96.0);
      MatchWithOpenCv(scene, t, masked);
      std::vector<double> ours, theirs, oursCpu, theirsCpu;
      Matches found;
      cv::Mat result;
      for (int r = 0; r < repetitions; ++r) {
        // Processor time of all threads as well: on a shared machine it
        // varies less than the wall clock.
        const std::clock_t c0 = std::clock();
        auto t0 = Clock::now();
        found = MatchWithKestrel(root, scene, t, masked, 96.0);
        auto t1 = Clock::now();
        const std::clock_t c1 = std::clock();
        result = MatchWithOpenCv(scene, t, masked);
        auto t2 = Clock::now();
        const std::clock_t c2 = std::clock();
        oursCpu.push_back(1000.0 * double(c1 - c0) / CLOCKS_PER_SEC);
        theirsCpu.push_back(1000.0 * double(c2 - c1) / CLOCKS_PER_SEC);
        ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        theirs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
      }
      // A first match in a scene, without the transforms of the kept scene.
      std::vector<double> cold, coldCpu;
      for (int r = 0; r < std::max(3, repetitions / 3); ++r) {
        kestrel::ForgetScene();
        const std::clock_t c0 = std::clock();
        auto t0 = Clock::now();
        MatchWithKestrel(root, scene, t, masked, 96.0);
        cold.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        coldCpu.push_back(1000.0 * double(std::clock() - c0) / CLOCKS_PER_SEC);
      }
      // Scores compared at the matches and at the best positions of a low minimum.
      double diff = LargestDifference(found, result);
      diff =
          std::max(diff, LargestDifference(MatchWithKestrel(root, scene, t, masked, 30.0), result));
      const double ratio = Median(ours) / Median(theirs);
      worstRatio = std::max(worstRatio, ratio);
      worstDiff = std::max(worstDiff, diff);
      const std::string size = std::to_string(t.colour.cols) + "x" + std::to_string(t.colour.rows);
      std::printf(
          "%-10s %-9s %-8s %9.2f %9.2f %7.3f %9.2f %9.2f %7.3f %9.2f %7.3f %9.2f %7.3f "
          "%9.5f %8zu %4d\n",
          t.name.c_str(), size.c_str(), masked ? (t.alpha ? "alpha" : "ellipse") : "none",
          Median(ours), Median(theirs), ratio, Median(oursCpu), Median(theirsCpu),
          Median(oursCpu) / Median(theirsCpu), Median(cold), Median(cold) / Median(theirs),
          Median(coldCpu), Median(coldCpu) / Median(theirsCpu), diff, found.rects.size(),
          OpenCvMatchCount(result, t.colour.size(), 96.0));
    }
  }
  std::printf("largest time ratio %.3f, largest score difference %.5f percentage points\n",
              worstRatio, worstDiff);
  root->Release();
  return 0;
}
