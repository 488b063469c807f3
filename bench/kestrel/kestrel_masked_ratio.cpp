// Processor time of masked colour matches against the same match without a
// mask, in the photograph scenes of the grid (bench_kestrel_grid), with the
// three calls of a cell taken in turn so that other work on a shared machine
// weighs on all of them alike. Per cell: the least and the median processor
// time of each mask over the repetitions, and masked / unmasked by each.
//
// Usage: bench_kestrel_masked_ratio [repetitions] [largest scene width]
//                                   [template side] [smallest scene width] [photograph]
//                                   [minimum score]
//   template side, smallest scene width, minimum score: only those cells
//   (0: all; the minima are 50 and 96)
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "fft_plans.h"
#include "kestrel_interface.h"
#include "kestrel_match.h"
#include "library.h"
#include "photograph_scenes.h"
#include "scene_cache.h"

namespace {

double CpuMilliseconds(std::clock_t a, std::clock_t b) {
  return 1000.0 * double(b - a) / CLOCKS_PER_SEC;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}   // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int largestWidth = argc > 2 ? std::atoi(argv[2]) : 2000;
  const int onlySide = argc > 3 ? std::atoi(argv[3]) : 0;
  const int smallestWidth = argc > 4 ? std::atoi(argv[4]) : 0;
  const char* photographPath = argc > 5 ? argv[5] : kDefaultPhotograph;
  const double onlyMinimum = argc > 6 ? std::atof(argv[6]) : 0.0;
  TKestrelLibrary* root = kestrel::CreateLibrary();
  const cv::Mat base = cv::imread(photographPath, cv::IMREAD_COLOR);
  if (base.empty()) {
    std::fprintf(stderr, "cannot read the photograph %s\n", photographPath);
    return 1;
  }
  const cv::Size sceneSizes[] = {{640, 480}, {1000, 700}, {2000, 1500}, {4000, 3000}};
  const int templateSides[] = {16, 48, 100, 200};
  const std::vector<double> minima =
      onlyMinimum != 0 ? std::vector<double>{onlyMinimum} : std::vector<double>{50, 96};
  std::printf("processor ms per call over %d calls in turn: least (median)\n", repetitions);
  std::printf("%-10s %4s %4s %16s %16s %16s %13s %13s\n", "scene", "tmpl", "min", "none", "binary",
              "soft", "binary/none", "soft/none");
  double worst = 0;
  for (const cv::Size& size : sceneSizes) {
    if (size.width > largestWidth || size.width < smallestWidth) continue;
    const cv::Mat scene = SceneOf(base, size);
    for (int side : templateSides) {
      if (onlySide != 0 && side != onlySide) continue;
      const cv::Mat templ = scene(cv::Rect(size.width / 3, size.height / 3, side, side)).clone();
      const cv::Mat binary = MaskOf(MaskKind::Binary, side), soft = MaskOf(MaskKind::Soft, side);
      const cv::Mat* masks[] = {nullptr, &binary, &soft};
      for (double minScore : minima) {
        std::vector<double> cpu[3];
        kestrel::WaitForBackgroundPlans();
        for (const cv::Mat* mask : masks) MatchWithKestrel(root, scene, templ, mask, minScore);
        kestrel::WaitForBackgroundPlans();
        for (int r = 0; r < repetitions; ++r)
          for (int k = 0; k < 3; ++k) {
            const std::clock_t c0 = std::clock();
            MatchWithKestrel(root, scene, templ, masks[k], minScore);
            cpu[k].push_back(CpuMilliseconds(c0, std::clock()));
          }
        double least[3], median[3];
        for (int k = 0; k < 3; ++k) {
          least[k] = *std::min_element(cpu[k].begin(), cpu[k].end());
          median[k] = Median(cpu[k]);
        }
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        std::printf(
            "%-10s %4d %4.0f %7.2f (%6.2f) %7.2f (%6.2f) %7.2f (%6.2f) %5.2f (%5.2f) "
            "%5.2f (%5.2f)\n",
            name.c_str(), side, minScore, least[0], median[0], least[1], median[1], least[2],
            median[2], least[1] / least[0], median[1] / median[0], least[2] / least[0],
            median[2] / median[0]);
        std::fflush(stdout);
        worst = std::max({worst, least[1] / least[0], least[2] / least[0]});
      }
    }
  }
  std::printf("largest masked / none by the least times: %.2f\n", worst);
  return 0;
}
