// The scenes, templates' masks and photograph the matcher's benchmarks share.
#ifndef BENCH_KESTREL_PHOTOGRAPH_SCENES_H
#define BENCH_KESTREL_PHOTOGRAPH_SCENES_H

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

// The photograph the benchmarks search in: Debian's backgrounds carry real
// photographs up to 5640 x 3172 (tools/install-deps.sh --bench installs them).
constexpr const char* kDefaultPhotograph =
    "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

// The photograph's middle cut to the scene's proportions and scaled to its
// size: shrunk by area, or enlarged smoothly (an enlarged photograph is the
// hard case, where neighbouring positions score alike).
inline cv::Mat SceneOf(const cv::Mat& photograph, cv::Size size) {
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

enum class MaskKind { None, Binary, Soft };

// A filled circle (binary) or a circle with a soft rim.
inline cv::Mat MaskOf(MaskKind kind, int side) {
  cv::Mat m(side, side, CV_8UC1, cv::Scalar(0));
  const double r = side / 2.0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double d = std::hypot(x + 0.5 - r, y + 0.5 - r) / r;
      const double v =
          kind == MaskKind::Binary ? (d <= 1.0 ? 1.0 : 0.0) : std::clamp((1.0 - d) * 4.0, 0.0, 1.0);
      m.at<uchar>(y, x) = uchar(std::lround(255 * v));
    }
  return m;
}

#endif
