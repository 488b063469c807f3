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
#include "scene_cache.h"

namespace {

double CpuMilliseconds(std::clock_t a, std::clock_t b) {
  return 1000.0 * double(b - a) / CLOCKS_PER_SEC;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// As the grid's: the photograph's middle cut to the scene's proportions and scaled.
cv::Mat SceneOf(const cv::Mat& photograph, cv::Size size) {
  const double aspect = double(size.width) / size.height;
  cv::Rect cut(0, 0, photograph.cols, photograph.rows);
  if (double(photograph.cols) / photograph.rows > aspect)
    cut.width = int(std::lround(photograph.rows * aspect));
  else
    cut.height = int(std::lround(photograph.cols / aspect));
  cut.x = (photograph.cols - cut.width) / 2;
  cut.y = (photograph.rows - cut.height) / 2;
  cv::Mat scene;
  cv::resize(photograph(cut), scene, size, 0, 0,
             size.width < cut.width ? cv::INTER_AREA : cv::INTER_CUBIC);
  return scene;
}

// As the grid's: a filled circle, or one with a soft rim.
cv::Mat MaskOf(bool soft, int side) {
  cv::Mat m(side, side, CV_8UC1, cv::Scalar(0));
  const double r = side / 2.0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double d = std::hypot(x + 0.5 - r, y + 0.5 - r) / r;
      const double v = soft ? std::clamp((1.0 - d) * 4.0, 0.0, 1.0) : (d <= 1.0 ? 1.0 : 0.0);
      m.at<uchar>(y, x) = uchar(std::lround(255 * v));
    }
  return m;
}

}   // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int largestWidth = argc > 2 ? std::atoi(argv[2]) : 2000;
  const int onlySide = argc > 3 ? std::atoi(argv[3]) : 0;
  const int smallestWidth = argc > 4 ? std::atoi(argv[4]) : 0;
  const char* photographPath =
      argc > 5 ? argv[5] : "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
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
      const cv::Mat binary = MaskOf(false, side), soft = MaskOf(true, side);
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
