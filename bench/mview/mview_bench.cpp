// Listing generated 640 x 480 PNG files in a thumbnail view with the
// thumbnail store (each file decoded once, a 120 x 120 thumbnail kept), then
// painting a screenful and scrolling through all of them; against OpenCV
// reading each file and resizing it to the same thumbnail size with area
// averaging. The count comes from VX_MVIEW_BENCH_COUNT (default 2000). The
// peak resident size is printed at the end.
//
// The first screen (the files of one screenful loaded and painted) is set
// beside Qt reading the same files and scaling them smoothly to the same
// size, twice: loaded one by one on the calling thread, and appended by name
// for the view's loader threads to read; and a paint of an already cached screen of the
// demonstration's 157 x 769 column is timed on its own (goal: 2 ms at most).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>

#include "application.h"
#include "controls.h"
#include "test_images.h"
#include "vxmview.h"

namespace fs = std::filesystem;

namespace {

int Count() {
  const char* text = std::getenv("VX_MVIEW_BENCH_COUNT");
  return text ? std::max(1, std::atoi(text)) : 2000;
}

// The whole process's processor time (every thread's) per iteration since
// `start`: on a loaded machine it says more than the wall time.
double ProcessCpuMs(std::clock_t start, int64_t iterations) {
  return double(std::clock() - start) * 1000.0 / CLOCKS_PER_SEC / double(iterations);
}

void WritePng(const std::string& name, int seed) {
  test_images::WriteFile(
      name, test_images::EncodePng({.width = 640,
                                    .height = 480,
                                    .compressionLevel = 1,
                                    .sample = [seed](int x, int y, int c) -> uint32_t {
                                      const uint8_t samples[3] = {uint8_t(x + seed),
                                                                  uint8_t(y * 2 + seed * 3),
                                                                  uint8_t((x ^ y) + seed)};
                                      return samples[c];
                                    }}));
}

const std::vector<std::string>& Files() {
  static std::vector<std::string> files = [] {
    const fs::path dir = fs::temp_directory_path() / "vx-mview-bench";
    fs::create_directories(dir);
    std::vector<std::string> names;
    for (int i = 0; i < Count(); ++i) {
      const std::string name = (dir / ("p" + std::to_string(i) + ".png")).string();
      if (!fs::exists(name)) WritePng(name, i);
      names.push_back(name);
    }
    return names;
  }();
  return files;
}

std::unique_ptr<platform::Application>& AppSlot() {
  static std::unique_ptr<platform::Application> app;
  return app;
}

platform::Application& App() {
  static int argc = 1;
  static char name[] = "bench-mview";
  static char* argv[] = {name, nullptr};
  if (!AppSlot()) AppSlot() = std::make_unique<platform::Application>(argc, argv);
  return *AppSlot();
}

void BM_MViewListPaintScroll(benchmark::State& state) {
  const auto& files = Files();
  App();
  for (auto _ : state) {
    platform::Form form;
    form.SetClientSize(820, 620);
    form.Show();
    TVantorMView view(&form);
    view.SetBounds(0, 0, 800, 600);
    view.SetStoreType(vxtThumb);
    view.SetThumbWidth(120);
    view.SetThumbHeight(120);
    view.SoftShadow().SetEnabled(true);
    for (const auto& name : files) view.MIO().LoadFromFile(name, false);
    App().ProcessMessages();
    platform::GdiBitmap screen;
    const int page = view.Layout().ClientHeight;
    for (int y = 0; y <= view.Layout().ScrollRangeY + page - 1; y += page) {
      view.SetViewY(y);
      view.GrabClient(screen);
    }
    benchmark::DoNotOptimize(screen.Bits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(files.size()));
}

// How many of the files one screen of the 800 x 600 view shows.
int ScreenCount() {
  // 124-pixel pitch: 6 columns and 5 started rows in 800 x 600.
  return std::min<int>(int(Files().size()), 6 * 5);
}

void BM_MViewFirstScreen(benchmark::State& state) {
  const auto& files = Files();
  App();
  const int n = ScreenCount();
  const std::clock_t cpuStart = std::clock();
  for (auto _ : state) {
    platform::Form form;
    form.SetClientSize(820, 620);
    form.Show();
    TVantorMView view(&form);
    view.SetBounds(0, 0, 800, 600);
    view.SetStoreType(vxtThumb);
    view.SetThumbWidth(120);
    view.SetThumbHeight(120);
    view.SoftShadow().SetEnabled(true);
    for (int i = 0; i < n; ++i) view.MIO().LoadFromFile(files[size_t(i)], false);
    platform::GdiBitmap screen;
    view.GrabClient(screen);
    benchmark::DoNotOptimize(screen.Bits());
  }
  state.counters["process_cpu_ms"] = ProcessCpuMs(cpuStart, state.iterations());
  state.SetItemsProcessed(state.iterations() * n);
}

// The road of a file browser: `range(0)` files appended by name only, so
// that the view's own loader threads read the visible ones and the GUI
// thread makes their thumbnails as the results arrive. The first screen is
// done when a paint has shown a picture in every visible entry; until then
// the GUI thread sleeps in the event loop, leaving both cores to the loaders.
void BM_MViewFirstScreenThreads(benchmark::State& state) {
  const auto& files = Files();
  App();
  const int n = std::min<int>(int(files.size()), int(state.range(0)));
  const int visible = std::min(n, ScreenCount());
  const std::clock_t cpuStart = std::clock();
  for (auto _ : state) {
    auto form = std::make_unique<platform::Form>();
    form->SetClientSize(820, 620);
    form->Show();
    auto view = std::make_unique<TVantorMView>(form.get());
    view->SetBounds(0, 0, 800, 600);
    view->SetStoreType(vxtThumb);
    view->SetThumbWidth(120);
    view->SetThumbHeight(120);
    view->SoftShadow().SetEnabled(true);
    bool done = false;
    TVantorMView& v = *view;
    view->OnPaint = [&](TVXCustomMView*) {
      done = true;
      for (int i = 0; i < visible && done; ++i) done = v.MultiBitmap().HasImage(i);
    };
    // Filled as a file browser fills it: the layout once for the whole list,
    // not once per appended entry.
    view->LockUpdate();
    for (int i = 0; i < n; ++i) {
      view->InsertImage(i);
      view->SetImageFileName(i, files[size_t(i)]);
    }
    view->UnlockUpdate();
    view->Invalidate();
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Stopping the look-ahead loads and closing the view are not timed.
    state.PauseTiming();
    view.reset();
    form.reset();
    state.ResumeTiming();
  }
  state.counters["visible"] = visible;
  state.counters["process_cpu_ms"] = ProcessCpuMs(cpuStart, state.iterations());
  state.SetItemsProcessed(state.iterations() * visible);
}

// `range(0)` entries inserted one by one at the end, each named, as an
// application fills the view without LockUpdate; against range(1) = 1, the
// same inside LockUpdate and UnlockUpdate (one layout of the whole list).
// Only the GUI thread's work of the inserts is timed: no file is read.
void BM_MViewInsertEntries(benchmark::State& state) {
  App();
  const int n = int(state.range(0));
  const bool locked = state.range(1) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto form = std::make_unique<platform::Form>();
    form->SetClientSize(820, 620);
    form->Show();
    auto view = std::make_unique<TVantorMView>(form.get());
    view->SetBounds(0, 0, 800, 600);
    view->SetThumbWidth(120);
    view->SetThumbHeight(120);
    state.ResumeTiming();
    if (locked) view->LockUpdate();
    for (int i = 0; i < n; ++i) {
      view->InsertImage(i);
      view->SetImageFileName(i, "p" + std::to_string(i) + ".png");
    }
    if (locked) view->UnlockUpdate();
    benchmark::DoNotOptimize(view->Layout().ScrollRangeY);
    state.PauseTiming();
    view.reset();
    form.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The same files read by Qt and scaled smoothly to the thumbnails' size
// (120 - 21 shadow = 99 wide, 74 high for 640 x 480).
void BM_QtFirstScreenSmooth(benchmark::State& state) {
  const auto& files = Files();
  App();
  const int n = ScreenCount();
  const std::clock_t cpuStart = std::clock();
  for (auto _ : state) {
    std::vector<QImage> thumbs;
    for (int i = 0; i < n; ++i) {
      const QImage image(QString::fromStdString(files[size_t(i)]));
      thumbs.push_back(image.scaled(99, 74, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    benchmark::DoNotOptimize(thumbs.data());
  }
  state.counters["process_cpu_ms"] = ProcessCpuMs(cpuStart, state.iterations());
  state.SetItemsProcessed(state.iterations() * n);
}

// A paint of the demonstration's column whose display pictures are cached:
// only copies into the back buffer and the blit.
void BM_MViewCachedScreenPaint157x769(benchmark::State& state) {
  const auto& files = Files();
  App();
  platform::Form form;
  form.SetClientSize(1036, 810);
  form.Show();
  TVantorMView view(&form);
  view.SetBounds(0, 41, 157, 769);
  view.SetBackground(clBtnFace);
  view.SetGridWidth(1);
  view.SetThumbWidth(120);
  view.SetThumbHeight(120);
  view.SetThumbnailOptionsEx(vxtxDefaultOptions | vxtxCenterThumbnailColumn);
  view.SetSelectionColor(clRed);
  // The demonstration's frames: filled in the background's colour, outlined
  // only when selected.
  view.SetThumbnailsBackground(clBtnFace);
  view.SetThumbnailsBackgroundSelected(clBtnFace);
  view.SetThumbnailsBorderWidth(0);
  view.SetThumbnailsBorderColor(clBlack);
  view.SoftShadow().SetEnabled(true);
  const int n = std::min<int>(int(files.size()), 20);
  for (int i = 0; i < n; ++i) view.MIO().LoadFromFile(files[size_t(i)], false);
  view.SetSelectedIndex(1);
  App().ProcessMessages();
  const platform::GdiRect all{0, 0, view.ClientWidth(), view.ClientHeight()};
  view.Paint(all);   // makes and caches the display pictures
  for (auto _ : state) view.Paint(all);
  state.SetItemsProcessed(state.iterations());
}

void BM_OpenCVReadResize(benchmark::State& state) {
  const auto& files = Files();
  for (auto _ : state) {
    std::vector<cv::Mat> thumbs;
    for (const auto& name : files) {
      const cv::Mat image = cv::imread(name, cv::IMREAD_COLOR);
      cv::Mat thumb;
      cv::resize(image, thumb, cv::Size(99, 74), 0, 0, cv::INTER_AREA);
      thumbs.push_back(thumb);
    }
    benchmark::DoNotOptimize(thumbs.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(files.size()));
}

long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}   // namespace

BENCHMARK(BM_MViewListPaintScroll)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenCVReadResize)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MViewFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MViewFirstScreenThreads)
    ->Arg(30)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_MViewInsertEntries)
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_QtFirstScreenSmooth)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MViewCachedScreenPaint157x769)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The machine's load beside the figures: other work on it slows them.
  std::fflush(stdout);
  if (std::system("uptime") != 0) std::printf("uptime not available\n");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("peak resident size: %ld KiB\n", PeakResidentKiB());
  std::fflush(stdout);
  // The application goes before the window system's own statics.
  AppSlot().reset();
  return 0;
}
