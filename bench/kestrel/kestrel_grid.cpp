// The plug-in's template matching against OpenCV's matchTemplate
// (TM_CCOEFF_NORMED, two threads) over a grid of scene sizes, template sizes,
// mask kinds, minimum scores and colours.
//
// Usage: bench_kestrel_grid [repetitions] [largest scene width] [colours]
//                           [template side] [mask] [smallest scene width]
//                           [photograph]
//   repetitions: medians of this many calls (default 5), or "quick"
//   largest scene width: leave out larger scenes (default 4000)
//   colours: "colour", "gray" or "both" (default both)
//   template side, mask ("none", "binary", "soft"), smallest scene width:
//   only those cells (default all)
//   photograph: the picture the scenes are made from
//
// The scenes are a photograph (the seventh argument, a JPEG of Debian's
// backgrounds by default) cut to 4:3 and scaled to each size. Templates are crops of the scene;
// masks are a filled circle (binary) or a circle with a soft rim. Per cell: the plug-in's median
// time for a repeated call in the same scene and for the first call in a new scene, OpenCV's median
// time (its result map only: OpenCV leaves thresholding and suppression to its caller), their
// ratios, the growth of resident memory during the plug-in's first call, and the largest difference
// of a reported score from a double-precision evaluation of the definition. Before the grid, the
// process's very first call (in the first cell) against its repeats.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "fft_plans.h"
#include "kestrel_interface.h"
#include "kestrel_match.h"
#include "library.h"
#include "photograph_scenes.h"
#include "scene_cache.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Milliseconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Processor time of all the process's threads: on a machine busy with other
// work it varies far less than the wall clock.
double CpuMilliseconds(std::clock_t a, std::clock_t b) {
  return 1000.0 * double(b - a) / CLOCKS_PER_SEC;
}

// Resident set: current and peak (kB), from the kernel's process status.
long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  return -1;
}

// Lets the peak resident set start again from the current one.
void ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

// The definition at one position in double precision: weighted Pearson
// correlation over all channels with per-channel weighted means.
double ReferenceScore(const cv::Mat& scene, const cv::Mat& templ, const cv::Mat* mask, int px,
                      int py) {
  const int ch = scene.channels(), w = templ.cols, h = templ.rows;
  double wsum = 0;
  std::vector<double> weight(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      weight[size_t(y) * w + x] = mask ? mask->at<uchar>(y, x) : 1.0;
      wsum += weight[size_t(y) * w + x];
    }
  double num = 0, vs = 0, vt = 0;
  for (int c = 0; c < ch; ++c) {
    double ms = 0, mt = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double wi = weight[size_t(y) * w + x];
        ms += wi * scene.ptr<uchar>(py + y)[(px + x) * ch + c];
        mt += wi * templ.ptr<uchar>(y)[x * ch + c];
      }
    ms /= wsum;
    mt /= wsum;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double wi = weight[size_t(y) * w + x];
        const double ds = scene.ptr<uchar>(py + y)[(px + x) * ch + c] - ms;
        const double dt = templ.ptr<uchar>(y)[x * ch + c] - mt;
        num += wi * ds * dt;
        vs += wi * ds * ds;
        vt += wi * dt * dt;
      }
  }
  return vs > 0 && vt > 0 ? 100.0 * num / std::sqrt(vs * vt) : 0.0;
}

}   // namespace

int main(int argc, char** argv) {
  // "quick": three calls a cell and scenes up to 2000 x 1500, a few minutes
  // (OpenCV's masked calls at 4000 x 3000 take half a minute each).
  const bool quick = argc > 1 && std::string(argv[1]) == "quick";
  const int repetitions = quick ? 3 : argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int largestWidth = quick ? 2000 : argc > 2 ? std::atoi(argv[2]) : 4000;
  const std::string colours = argc > 3 ? argv[3] : "both";
  const int onlySide = argc > 4 ? std::atoi(argv[4]) : 0;
  const std::string onlyMask = argc > 5 ? argv[5] : "";
  const int smallestWidth = argc > 6 ? std::atoi(argv[6]) : 0;
  cv::setNumThreads(2);

  // The program loads the library first, then a picture; the library may get
  // ready for matching meanwhile, as it does in the program.
  TKestrelLibrary* root = kestrel::CreateLibrary();
  const char* photographPath = argc > 7 ? argv[7] : kDefaultPhotograph;
  const cv::Mat base = cv::imread(photographPath, cv::IMREAD_COLOR);
  if (base.empty()) {
    std::fprintf(stderr, "cannot read the photograph %s (tools/install-deps.sh --bench)\n",
                 photographPath);
    return 1;
  }
  const cv::Size sceneSizes[] = {{640, 480}, {1000, 700}, {2000, 1500}, {4000, 3000}};
  const int templateSides[] = {16, 48, 100, 200};
  const MaskKind maskKinds[] = {MaskKind::None, MaskKind::Binary, MaskKind::Soft};
  const char* maskNames[] = {"none", "binary", "soft"};
  const double minima[] = {50, 96};

  std::printf(
      "medians of %d calls, wall clock ms; cpu ms = the plug-in's processor time; ratio = plug-in "
      "/ OpenCV; first = first call "
      "in a new scene; cpu = ratio of processor time (all threads); mem = growth of "
      "resident memory in the first call (MB), OpenCV's in its first call (cv MB)\n",
      repetitions);
  std::printf("%-10s %-6s %4s %-6s %4s %9s %9s %9s %9s %7s %7s %7s %7s %7s %8s %9s\n", "scene",
              "colour", "tmpl", "mask", "min", "kestrel", "cpu ms", "first", "opencv", "ratio",
              "first/", "cpu/", "mem MB", "cv MB", "matches", "max diff");
  // The process's first call, in the first cell of the grid, against the
  // same call repeated: plans, threads and working memory are new to it.
  for (const cv::Size& size : sceneSizes) {
    if (size.width > largestWidth || size.width < smallestWidth) continue;
    cv::Mat scene = SceneOf(base, size);
    if (colours == "gray") cv::cvtColor(scene, scene, cv::COLOR_BGR2GRAY);
    const int side = onlySide != 0 ? onlySide : templateSides[0];
    const cv::Mat templ = scene(cv::Rect(size.width / 3, size.height / 3, side, side)).clone();
    const int k = onlyMask == "binary" ? 1 : onlyMask == "soft" ? 2 : 0;
    const cv::Mat maskImage = MaskOf(maskKinds[k], side);
    const cv::Mat* mask = k == 0 ? nullptr : &maskImage;
    const long before = StatusKb("VmRSS:");
    ResetPeak();
    const auto t0 = Clock::now();
    MatchWithKestrel(root, scene, templ, mask, minima[0]);
    const double first = Milliseconds(t0, Clock::now());
    const double grown = double(StatusKb("VmHWM:") - before) / 1024.0;
    // Repeats once the planning thread is idle again: they stand for the
    // matches that follow, not for those that share the cores with it.
    kestrel::WaitForBackgroundPlans();
    std::vector<double> repeats;
    for (int r = 0; r < repetitions; ++r) {
      const auto t1 = Clock::now();
      MatchWithKestrel(root, scene, templ, mask, minima[0]);
      repeats.push_back(Milliseconds(t1, Clock::now()));
    }
    std::printf(
        "process's first call (%dx%d %s %d %s %.0f): %.2f ms, repeated %.2f ms, %.2f x; "
        "resident memory +%.1f MB\n",
        size.width, size.height, scene.channels() == 3 ? "colour" : "gray", side, maskNames[k],
        minima[0], first, Median(repeats), first / Median(repeats), grown);
    kestrel::ForgetScene();
    break;
  }
  std::vector<double> ratios, firstRatios, cpuRatios;
  double worstDiff = 0;
  for (const cv::Size& size : sceneSizes) {
    if (size.width > largestWidth || size.width < smallestWidth) continue;
    const cv::Mat colourScene = SceneOf(base, size);
    cv::Mat grayScene;
    cv::cvtColor(colourScene, grayScene, cv::COLOR_BGR2GRAY);
    for (bool colour : {true, false}) {
      if ((colour && colours == "gray") || (!colour && colours == "colour")) continue;
      const cv::Mat& scene = colour ? colourScene : grayScene;
      for (int side : templateSides) {
        if (onlySide != 0 && side != onlySide) continue;
        // A crop from a busy part of the scene, away from the borders.
        const cv::Rect place(size.width / 3, size.height / 3, side, side);
        const cv::Mat templ = scene(place).clone();
        for (int k = 0; k < 3; ++k) {
          if (!onlyMask.empty() && onlyMask != maskNames[k]) continue;
          const cv::Mat maskImage = MaskOf(maskKinds[k], side);
          const cv::Mat* mask = maskKinds[k] == MaskKind::None ? nullptr : &maskImage;
          // OpenCV once per template and mask: its time does not depend on the minimum.
          // Plans the plug-in makes on its planning thread must not share
          // the cores with OpenCV's calls.
          kestrel::WaitForBackgroundPlans();
          std::vector<double> theirs, theirsCpu;
          long theirMemory = 0;
          cv::Mat result;
          for (int r = 0; r < repetitions; ++r) {
            const long before = StatusKb("VmRSS:");
            ResetPeak();
            const std::clock_t c0 = std::clock();
            const auto t0 = Clock::now();
            if (mask)
              cv::matchTemplate(scene, templ, result, cv::TM_CCOEFF_NORMED, *mask);
            else
              cv::matchTemplate(scene, templ, result, cv::TM_CCOEFF_NORMED);
            theirs.push_back(Milliseconds(t0, Clock::now()));
            theirsCpu.push_back(CpuMilliseconds(c0, std::clock()));
            // The first call's growth, its result map included.
            if (r == 0) theirMemory = StatusKb("VmHWM:") - before;
          }
          for (double minScore : minima) {
            std::vector<double> first, ours, oursCpu;
            long memory = 0;
            for (int r = 0; r < std::max(1, repetitions / 2); ++r) {
              kestrel::ForgetScene();
              const long before = StatusKb("VmRSS:");
              ResetPeak();
              const auto t0 = Clock::now();
              MatchWithKestrel(root, scene, templ, mask, minScore);
              first.push_back(Milliseconds(t0, Clock::now()));
              memory = std::max(memory, StatusKb("VmHWM:") - before);
            }
            Matches found;
            for (int r = 0; r < repetitions; ++r) {
              const std::clock_t c0 = std::clock();
              const auto t0 = Clock::now();
              found = MatchWithKestrel(root, scene, templ, mask, minScore);
              ours.push_back(Milliseconds(t0, Clock::now()));
              oursCpu.push_back(CpuMilliseconds(c0, std::clock()));
            }
            double diff = 0;
            for (size_t i = 0; i < std::min<size_t>(found.rects.size(), 50); ++i)
              diff = std::max(diff, std::fabs(found.scores[i] - ReferenceScore(scene, templ, mask,
                                                                               found.rects[i].x,
                                                                               found.rects[i].y)));
            worstDiff = std::max(worstDiff, diff);
            const double ratio = Median(ours) / Median(theirs);
            const double firstRatio = Median(first) / Median(theirs);
            const double cpuRatio = Median(oursCpu) / Median(theirsCpu);
            ratios.push_back(ratio);
            firstRatios.push_back(firstRatio);
            cpuRatios.push_back(cpuRatio);
            const std::string sceneName =
                std::to_string(size.width) + "x" + std::to_string(size.height);
            std::printf(
                "%-10s %-6s %4d %-6s %4.0f %9.2f %9.2f %9.2f %9.2f %7.3f %7.3f %7.3f %7.1f %7.1f "
                "%8zu %9.6f\n",
                sceneName.c_str(), colour ? "colour" : "gray", side, maskNames[k], minScore,
                Median(ours), Median(oursCpu), Median(first), Median(theirs), ratio, firstRatio,
                cpuRatio, double(memory) / 1024.0, double(theirMemory) / 1024.0, found.rects.size(),
                diff);
            std::fflush(stdout);
          }
        }
      }
    }
  }
  if (!ratios.empty()) {
    std::printf(
        "cells %zu: ratio median %.3f, largest %.3f; first call median %.3f, largest %.3f; "
        "processor time median %.3f, largest %.3f; largest score difference %.6f points\n",
        ratios.size(), Median(ratios), *std::max_element(ratios.begin(), ratios.end()),
        Median(firstRatios), *std::max_element(firstRatios.begin(), firstRatios.end()),
        Median(cpuRatios), *std::max_element(cpuRatios.begin(), cpuRatios.end()), worstDiff);
  }
  root->Release();
  return 0;
}
