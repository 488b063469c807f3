// Twenty match labels (red 2-pixel frame, bold red "#n 97%" centred at the
// top, 66 % opacity) over a 1600 x 1200 scene fitted into a 1000 x 750 back
// buffer with the fast linear filter: the scene alone, the scene with the
// labels (kept from the last paint, all drawn anew after a change, and
// copied from the kept label pictures after a change), and
// OpenCV drawing the same frames and texts with a weighted blend.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "application.h"
#include "demo_label.h"
#include "vxlabelpictures.h"
#include "vxxBitmaps.h"
#include "vxxTextLayer.h"
#include "zoom_owner.h"

namespace {

constexpr int kSceneW = 1600, kSceneH = 1200, kViewW = 1000, kViewH = 750;
constexpr double kZoom = 100.0 * kViewW / kSceneW;

// "#n 97%", built up in steps: GCC 12 misreads "#" + std::to_string(n) at -O3
// as an overlapping copy (-Wrestrict).
std::string Label(int n) {
  std::string text = "#";
  text += std::to_string(n);
  text += " 97%";
  return text;
}

class BenchOwner : public TZoomOwner {
 public:
  BenchOwner() : TZoomOwner(kZoom) {}
  TVXTextLayer* AddLabel(int index, int x, int y) {
    TVXTextLayer* l = AddText();
    l->SetPosX(x);
    l->SetPosY(y);
    l->SetWidth(120);
    l->SetHeight(90);
    MakeDemoLabel(*l, Label(index));
    return l;
  }
};

struct Fixture {
  Fixture() {
    scene.SetLocation(vxMemory);
    scene.Allocate(kSceneW, kSceneH, vx24RGB);
    for (int y = 0; y < kSceneH; ++y) {
      uint8_t* row = scene.Scanline(y);
      for (int x = 0; x < kSceneW; ++x) {
        row[3 * x] = uint8_t(x * 7 + y);
        row[3 * x + 1] = uint8_t(x ^ y);
        row[3 * x + 2] = uint8_t(y * 3);
      }
    }
    back.SetLocation(vxMemory);
    back.Allocate(kViewW, kViewH, vx24RGB);
    for (int i = 0; i < 20; ++i)
      labels.push_back(owner.AddLabel(i + 1, 60 + (i % 5) * 300, 80 + (i / 5) * 280));
    context.Clip = TRect{0, 0, kViewW, kViewH};
    context.EnableAlpha = true;
  }
  void DrawScene() {
    TVXStretchDrawParams p;
    p.Filter = rfFastLinear;
    scene.StretchDrawTo(&back, TRect{0, 0, kViewW, kViewH}, TRect{0, 0, kSceneW, kSceneH}, p);
  }
  // The scene, then every label told it changed and drawn over it.
  void DrawSceneWithChangedLabels() {
    DrawScene();
    for (TVXTextLayer* l : labels) {
      l->LayerChanged(true, false);
      l->PaintToView(&back, context);
    }
    benchmark::DoNotOptimize(back.Scanline(0));
  }
  TVXBitmap scene, back;
  BenchOwner owner;
  std::vector<TVXTextLayer*> labels;
  TVXLayerPaintContext context;
};

Fixture& Shared() {
  static int argc = 1;
  static char name[] = "bench_layers_labels";
  static char* argv[] = {name, nullptr};
  static platform::Application app(argc, argv);
  static Fixture f;
  return f;
}

void BM_SceneAlone(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    f.DrawScene();
    benchmark::DoNotOptimize(f.back.Scanline(0));
  }
}
BENCHMARK(BM_SceneAlone)->Unit(benchmark::kMillisecond);

void BM_SceneWith20Labels(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    f.DrawScene();
    for (TVXTextLayer* l : f.labels) l->PaintToView(&f.back, f.context);
    benchmark::DoNotOptimize(f.back.Scanline(0));
  }
}
BENCHMARK(BM_SceneWith20Labels)->Unit(benchmark::kMillisecond);

void BM_20LabelsAlone(benchmark::State& state) {
  Fixture& f = Shared();
  f.DrawScene();
  for (auto _ : state) {
    for (TVXTextLayer* l : f.labels) l->PaintToView(&f.back, f.context);
    benchmark::DoNotOptimize(f.back.Scanline(0));
  }
}
BENCHMARK(BM_20LabelsAlone)->Unit(benchmark::kMillisecond);

// The same after every label changed (a zoom step, other texts): each one
// is drawn anew, neither from its kept drawing nor from the kept pictures.
void BM_SceneWith20ChangedLabels(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    ForgetLabelPictures();
    f.DrawSceneWithChangedLabels();
  }
}
BENCHMARK(BM_SceneWith20ChangedLabels)->Unit(benchmark::kMillisecond);

// Changed labels whose pictures were drawn before (the same search again):
// each one is copied from the kept label pictures.
void BM_SceneWith20ChangedLabelsFromKeptPictures(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) f.DrawSceneWithChangedLabels();
}
BENCHMARK(BM_SceneWith20ChangedLabelsFromKeptPictures)->Unit(benchmark::kMillisecond);

void BM_OpenCVSceneWith20Labels(benchmark::State& state) {
  cv::Mat scene(kSceneH, kSceneW, CV_8UC3);
  cv::randu(scene, 0, 255);
  cv::Mat back(kViewH, kViewW, CV_8UC3), overlay;
  for (auto _ : state) {
    cv::resize(scene, back, back.size(), 0, 0, cv::INTER_AREA);
    back.copyTo(overlay);
    for (int i = 0; i < 20; ++i) {
      const int x = int((60 + (i % 5) * 300) * kZoom / 100),
                y = int((80 + (i / 5) * 280) * kZoom / 100);
      const int w = int(120 * kZoom / 100), h = int(90 * kZoom / 100);
      cv::rectangle(overlay, cv::Rect(x, y, w, h), cv::Scalar(0, 0, 255), 1);
      cv::putText(overlay, Label(i + 1), cv::Point(x + 4, y + 16), cv::FONT_HERSHEY_SIMPLEX, 0.45,
                  cv::Scalar(0, 0, 255), 1, cv::LINE_AA);
    }
    cv::addWeighted(overlay, 0.66, back, 0.34, 0, back);
    benchmark::DoNotOptimize(back.data);
  }
}
BENCHMARK(BM_OpenCVSceneWith20Labels)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
