// Repainting the image view: the 1000 x 700 demonstration scene (and a
// 6000 x 4000 image) fitted into the 879 x 769 view with rfFastLinear, the
// back buffer redrawn at every iteration, against QPainter::drawImage with
// smooth transformation into the same rectangle and OpenCV's INTER_AREA
// resize. The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>

#include "application.h"
#include "controls.h"
#include "vantorview.h"
#include "vxxBitmaps.h"

namespace {

// One per width, holding the view with its parent form and the same pixels twice: `mat` keeps the
// view's 24-bit rows byte for byte, and `image` repacks them as RGB32. Members are destroyed in
// reverse order, so the view goes before its form.
struct Scene {
  std::unique_ptr<platform::Form> form;
  std::unique_ptr<TVantorView> view;
  cv::Mat mat;
  QImage image;
};

// Made on first use and never deleted; argc and argv are static so that they outlive the
// application given them.
platform::Application& App() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static auto* app = new platform::Application(argc, argv);
  return *app;
}

// A repeatable pattern in place of a photograph: steps of 16 columns and 12 rows, a channel offset
// of 60, and 0 to 31 of noise from the top five bits of a hash. For example, x = 32, y = 24, c = 1
// gives 2 + 2 + 60 = 64 before the noise.
uint8_t Sample(int x, int y, int c) {
  const uint32_t noise =
      (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(c) * 97u) >> 27;
  return uint8_t((x / 16 + y / 12 + c * 60 + int(noise)) & 0xFF);
}

std::map<int, std::unique_ptr<Scene>>& Scenes() {
  static std::map<int, std::unique_ptr<Scene>> scenes;
  return scenes;
}

// The view with the scene loaded and fitted; the peers get the same pixels.
Scene& SceneOf(int width) {
  // Built once per width and then reused by each benchmark of that width.
  auto& slot = Scenes()[width];
  if (slot) return *slot;
  App();
  slot = std::make_unique<Scene>();
  Scene& s = *slot;
  s.form = std::make_unique<platform::Form>();
  s.form->SetClientSize(900, 800);
  s.form->Show();
  App().ProcessMessages();
  s.view = std::make_unique<TVantorView>(s.form.get());
  s.view->SetBounds(0, 0, 879, 769);
  s.view->SetAutoShrink(true);
  s.view->SetZoomFilter(rfFastLinear);
  TVXBitmap& b = *s.view->VXBitmap();
  // Only the 1000-wide run loads the demo scene, converted to 24-bit so that the copies below can
  // read three bytes per pixel; if the load fails or the width differs, the pattern is drawn
  // instead, at 6000 x 4000 for the larger run.
  if (width == 1000 && s.view->IO().LoadFromFile(VANTOR_SCENE) && b.Width() == 1000) {
    b.SetPixelFormat(vx24RGB);
  } else {
    const int height = width * 2 / 3;
    b.Allocate(width, height, vx24RGB);
    for (int y = 0; y < height; ++y) {
      uint8_t* row = b.Scanline(y);
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) row[3 * x + c] = Sample(x, y, c);
    }
  }
  // The view must have painted at its client size before timing starts, or VantorRedraw skips with
  // an error.
  s.view->Update();
  App().ProcessMessages();
  s.view->UpdateWindow();
  s.mat = cv::Mat(b.Height(), b.Width(), CV_8UC3);
  s.image = QImage(b.Width(), b.Height(), QImage::Format_RGB32);
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* in = b.Scanline(y);
    std::memcpy(s.mat.ptr(y), in, size_t(b.Width()) * 3);
    auto* out = reinterpret_cast<uint32_t*>(s.image.scanLine(y));
    for (int x = 0; x < b.Width(); ++x)
      out[x] = 0xFF000000u | in[3 * x + 2] << 16 | in[3 * x + 1] << 8 | in[3 * x];
  }
  return s;
}

void VantorRedraw(benchmark::State& state) {
  Scene& s = SceneOf(int(state.range(0)));
  TVantorView& v = *s.view;
  const TRect client{0, 0, v.ClientWidth(), v.ClientHeight()};
  if (v.BackBuffer()->Width() != client.Right) state.SkipWithError("the view has not painted");
  for (auto _ : state) {
    // The whole client area is drawn at every iteration; touching a middle row keeps the work from
    // being dropped.
    v.DrawLayers(v.BackBuffer(), client, true, true);
    benchmark::DoNotOptimize(v.BackBuffer()->Scanline(client.Bottom / 2));
  }
  // The label records the fitted size that the peers also target.
  state.SetLabel(std::to_string(v.VisibleScreenWidth()) + "x" +
                 std::to_string(v.VisibleScreenHeight()));
}

// Unlike VantorRedraw, this includes the invalidation and the window system's paint.
void VantorRepaint(benchmark::State& state) {
  Scene& s = SceneOf(int(state.range(0)));
  TVantorView& v = *s.view;
  for (auto _ : state) {
    v.Update();
    v.UpdateWindow();
  }
}

void QtDrawImage(benchmark::State& state) {
  Scene& s = SceneOf(int(state.range(0)));
  TVantorView& v = *s.view;
  QImage target(v.ClientWidth(), v.ClientHeight(), QImage::Format_RGB32);
  // The same offset and size as the view's fitted picture, on a light gray background, so that Qt
  // does the view's full job.
  const QRect rect(v.DrawOffsetX(), v.DrawOffsetY(), v.VisibleScreenWidth(),
                   v.VisibleScreenHeight());
  for (auto _ : state) {
    QPainter p(&target);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(target.rect(), QColor(240, 240, 240));
    p.drawImage(rect, s.image);
    p.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}

void OpenCVArea(benchmark::State& state) {
  Scene& s = SceneOf(int(state.range(0)));
  TVantorView& v = *s.view;
  cv::Mat out;
  for (auto _ : state) {
    // Only the resize to the fitted size is timed, with no background or placement.
    cv::resize(s.mat, out, cv::Size(v.VisibleScreenWidth(), v.VisibleScreenHeight()), 0, 0,
               cv::INTER_AREA);
    benchmark::DoNotOptimize(out.data);
  }
}

BENCHMARK(VantorRedraw)->Arg(1000)->Arg(6000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(VantorRepaint)->Arg(1000)->Arg(6000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QtDrawImage)->Arg(1000)->Arg(6000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCVArea)->Arg(1000)->Arg(6000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each run's adjusted real time by name. UseRealTime adds the "/real_time" suffix that main
// looks up.
class TimesReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  std::map<std::string, double> times;
};

}   // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A missing run reads as 0, so a size is printed only when all three of its runs have a time.
  auto t = [&](const std::string& name) {
    auto it = reporter.times.find(name + "/real_time");
    return it == reporter.times.end() ? 0.0 : it->second;
  };
  std::printf(
      "\nFitted into 879 x 769 with rfFastLinear: ratio ours / theirs (below 1 = faster)\n");
  for (const char* size : {"1000", "6000"}) {
    const double ours = t(std::string("VantorRedraw/") + size);
    const double qt = t(std::string("QtDrawImage/") + size),
                 cv = t(std::string("OpenCVArea/") + size);
    if (ours > 0 && qt > 0 && cv > 0)
      std::printf(
          "  %s wide: redraw %.2f ms, Qt %.2f ms (ratio %.2f), OpenCV %.2f ms (ratio %.2f)\n", size,
          ours, qt, ours / qt, cv, ours / cv);
  }
  // The windows go while the window system is still there.
  Scenes().clear();
  benchmark::Shutdown();
  return 0;
}
