// Shrinking a 4000 x 3000 vx24RGB image to 1000 x 750: the bitmap model's
// rfFastLinear, rfBilinear and rfLanczos3 against Qt's smooth scaling and
// OpenCV's INTER_AREA and INTER_LINEAR (and INTER_LANCZOS4 for reference),
// all in one run, with the ratios printed at the end.
#include <benchmark/benchmark.h>

#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <opencv2/imgproc.hpp>
#include <string>

#include "vxxBitmaps.h"

namespace {

// The source is shrunk by exactly 4 in each direction, so every benchmark below does the same 4000
// x 3000 to 1000 x 750 reduction.
constexpr int kSourceWidth = 4000, kSourceHeight = 3000;
constexpr int kTargetWidth = 1000, kTargetHeight = 750;

// A photograph-like pattern: smooth gradients with fine detail on top.
uint8_t Sample(int x, int y, int c) {
  // The right shift by 27 keeps only the top 5 bits of the mixed value, so the noise lies in 0..31
  // and adds fine detail without hiding the gradient.
  uint32_t noise = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(c) * 97u) >> 27;
  // Brightness climbs one level every 16 columns and every 12 rows, with each channel offset by
  // 60; the mask wraps the sum to a byte, e.g. x 32, y 24, c 1, noise 0 gives 2 + 2 + 60 = 64.
  return uint8_t((x / 16 + y / 12 + c * 60 + int(noise)) & 0xFF);
}

TVXBitmap& Source() {
  // The image is built and filled once, on the first call, and is then shared by every benchmark
  // for the rest of the process; each benchmark calls Source before its timer starts, so the fill
  // is never timed.
  static TVXBitmap* bitmap = [] {
    auto* b = new TVXBitmap();
    b->SetLocation(vxMemory);
    // The threshold is set to the largest 64-bit value, so no image size can exceed it.
    b->SetFileStorageThreshold(INT64_MAX);
    b->Allocate(kSourceWidth, kSourceHeight, vx24RGB);
    for (int y = 0; y < kSourceHeight; ++y) {
      uint8_t* row = b->Scanline(y);
      for (int x = 0; x < kSourceWidth; ++x)
        for (int c = 0; c < 3; ++c) row[3 * x + c] = Sample(x, y, c);
    }
    return b;
  }();
  return *bitmap;
}

cv::Mat SourceMat() {
  // The rows are copied byte for byte, so OpenCV reads the same channel order as the bitmap.
  cv::Mat m(kSourceHeight, kSourceWidth, CV_8UC3);
  for (int y = 0; y < kSourceHeight; ++y)
    std::memcpy(m.ptr(y), Source().Scanline(y), size_t(kSourceWidth) * 3);
  return m;
}

QImage SourceImage(QImage::Format format) {
  QImage img(kSourceWidth, kSourceHeight, QImage::Format_RGB888);
  for (int y = 0; y < kSourceHeight; ++y) {
    const uint8_t* in = Source().Scanline(y);
    uint8_t* out = img.scanLine(y);
    for (int x = 0; x < kSourceWidth; ++x) {
      // The first and third byte of each pixel trade places while copying, and the middle byte
      // stays where it is.
      out[3 * x] = in[3 * x + 2];
      out[3 * x + 1] = in[3 * x + 1];
      out[3 * x + 2] = in[3 * x];
    }
  }
  // For Format_RGB32 the conversion makes four bytes per pixel; it happens before the timer, so
  // only the scaling is measured.
  return img.convertToFormat(format);
}

// Processor time of the whole process (every thread, the libraries' pools
// included) per iteration: unlike wall time it holds still on a machine busy
// with other work.
class ProcessTime {
 public:
  // std::clock counts processor time for the whole process, not wall time.
  explicit ProcessTime(benchmark::State& state) : state_(state), start_(std::clock()) {}
  ~ProcessTime() {
    // The destructor runs after the timed loop, turning clock ticks into milliseconds and dividing
    // by the iteration count; max with 1 prevents a division by zero when no iteration ran.
    double ms = double(std::clock() - start_) * 1000.0 / CLOCKS_PER_SEC;
    state_.counters["process_cpu_ms"] =
        ms / double(std::max<benchmark::IterationCount>(state_.iterations(), 1));
  }

 private:
  benchmark::State& state_;
  std::clock_t start_;
};

void Vantor(benchmark::State& state, TResampleFilter filter) {
  TVXBitmap& source = Source();
  // The destination is allocated once, outside the loop, so each iteration measures only the
  // resampling.
  TVXBitmap dest;
  dest.SetLocation(vxMemory);
  dest.SetFileStorageThreshold(INT64_MAX);
  dest.Allocate(kTargetWidth, kTargetHeight, vx24RGB);
  ProcessTime time(state);
  for (auto _ : state) {
    ResampleBitmap(&source, &dest, filter);
    benchmark::DoNotOptimize(dest.Scanline(0));
  }
}

void OpenCV(benchmark::State& state, int interpolation) {
  cv::Mat source = SourceMat(), dest(kTargetHeight, kTargetWidth, CV_8UC3);
  ProcessTime time(state);
  for (auto _ : state) {
    cv::resize(source, dest, cv::Size(kTargetWidth, kTargetHeight), 0, 0, interpolation);
    benchmark::DoNotOptimize(dest.data);
  }
}

void Qt(benchmark::State& state, QImage::Format format) {
  QImage source = SourceImage(format);
  ProcessTime time(state);
  for (auto _ : state) {
    // scaled returns a new image on every iteration, so Qt's timing includes allocating that
    // image.
    QImage dest =
        source.scaled(kTargetWidth, kTargetHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(dest.constBits());
  }
}

// UseRealTime appends "/real_time" to each run's name, and main looks the times up under that
// suffix.
BENCHMARK_CAPTURE(Vantor, FastLinear, rfFastLinear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Vantor, Bilinear, rfBilinear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Vantor, Lanczos3, rfLanczos3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(OpenCV, INTER_AREA, cv::INTER_AREA)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(OpenCV, INTER_LINEAR, cv::INTER_LINEAR)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(OpenCV, INTER_LANCZOS4, cv::INTER_LANCZOS4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Qt, Smooth_RGB888, QImage::Format_RGB888)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Qt, Smooth_RGB32, QImage::Format_RGB32)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Keeps every run's time per iteration for the ratio table.
class TimesReporter : public benchmark::ConsoleReporter {
 public:
  // With --benchmark_repetitions the medians stand for the benchmark;
  // otherwise its single run does.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      std::string name = run.run_name.str();
      // Of the aggregates only the median is kept; a plain run is kept only when there was a
      // single repetition.
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name != "median") continue;
      } else if (run.iterations <= 0 || run.repetitions > 1) {
        continue;
      }
      // Because every benchmark uses millisecond units, the adjusted real time is already
      // milliseconds per iteration.
      times[name] = run.GetAdjustedRealTime();
      auto cpu = run.counters.find("process_cpu_ms");
      if (cpu != run.counters.end()) cpuTimes[name] = cpu->second.value;
    }
    // The runs are still passed on, so the usual console table prints as well.
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::map<std::string, double> cpuTimes;
};

}   // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A benchmark that was filtered out or failed reads as 0, and the loop below then leaves its
  // pair out.
  auto t = [&](const std::string& name) {
    auto it = reporter.times.find(name + "/real_time");
    return it == reporter.times.end() ? 0.0 : it->second;
  };
  auto cpu = [&](const std::string& name) {
    auto it = reporter.cpuTimes.find(name + "/real_time");
    return it == reporter.cpuTimes.end() ? 0.0 : it->second;
  };
  struct Pair {
    const char* ours;
    const char* theirs;
  };
  const Pair pairs[] = {
      {"Vantor/FastLinear", "OpenCV/INTER_AREA"},   {"Vantor/FastLinear", "Qt/Smooth_RGB888"},
      {"Vantor/FastLinear", "Qt/Smooth_RGB32"},     {"Vantor/Bilinear", "OpenCV/INTER_LINEAR"},
      {"Vantor/Lanczos3", "OpenCV/INTER_LANCZOS4"}, {"Vantor/Lanczos3", "Qt/Smooth_RGB32"},
      {"Vantor/Lanczos3", "OpenCV/INTER_AREA"},
  };
  std::printf(
      "\n4000 x 3000 -> 1000 x 750, vx24RGB: ratio ours / theirs (below 1 = faster;"
      " medians when repeated)\n");
  std::printf("  %-20s %-22s %10s %10s %7s %12s %12s %7s\n", "ours", "theirs", "wall ms", "wall ms",
              "ratio", "process ms", "process ms", "ratio");
  for (const Pair& p : pairs) {
    double ours = t(p.ours), theirs = t(p.theirs);
    double oursCpu = cpu(p.ours), theirsCpu = cpu(p.theirs);
    // A row is printed only when both wall times exist; a missing process time prints a CPU ratio
    // of 0 instead of dividing by zero.
    if (ours > 0 && theirs > 0)
      std::printf("  %-20s %-22s %10.2f %10.2f %7.2f %12.2f %12.2f %7.2f\n", p.ours, p.theirs, ours,
                  theirs, ours / theirs, oursCpu, theirsCpu,
                  theirsCpu > 0 ? oursCpu / theirsCpu : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
