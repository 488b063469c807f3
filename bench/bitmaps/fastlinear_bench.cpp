// The fast linear resampler's shrink of a photograph to a thumbnail
// (640 x 480 to 99 x 74, as the thumbnail view makes them) and of a screen to
// a quarter, with the masked and 16-bit sums and with the plain per-column loops. Both
// give the same pixels; this shows what the fast sums save.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "resample_fastlinear.h"

namespace {

using vxresample::TVXFastLinearRows;

void Shrink(benchmark::State& state, TVXFastLinearRows rows) {
  const int sw = int(state.range(0)), sh = int(state.range(1));
  const int dw = int(state.range(2)), dh = int(state.range(3));
  const int channels = int(state.range(4));
  std::vector<uint8_t> source(size_t(sw) * sh * channels), target(size_t(dw) * dh * channels);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t((i * 2654435761u) >> 11);
  const TVXPixelRows src = TVXPixelRows::Memory(source.data(), int64_t(sw) * channels, sw, sh,
                                                channels, TVXSampleType::U8);
  const TVXPixelRows dst = TVXPixelRows::Memory(target.data(), int64_t(dw) * channels, dw, dh,
                                                channels, TVXSampleType::U8);
  for (auto _ : state) {
    vxresample::FastLinearRows(src, dst, nullptr, rows);
    benchmark::DoNotOptimize(target.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(source.size()));
}

void FastSums(benchmark::State& state) { Shrink(state, TVXFastLinearRows::Fastest); }
void PlainLoops(benchmark::State& state) { Shrink(state, TVXFastLinearRows::Plain); }

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({640, 480, 99, 74, 3})->Args({640, 480, 99, 74, 1})->Args({640, 480, 99, 74, 4});
  b->Args({1920, 1080, 480, 270, 3});
  b->Unit(benchmark::kMicrosecond);
}

}   // namespace

BENCHMARK(FastSums)->Apply(Sizes);
BENCHMARK(PlainLoops)->Apply(Sizes);

BENCHMARK_MAIN();
