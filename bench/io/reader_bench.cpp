// Decoding a 4000 x 3000 JPEG and PNG, made when the benchmark starts: the
// readers on a memory stream and TVantorIO on a file, each against the
// simplest decode loop of the library underneath (libjpeg-turbo, libpng) on
// the same bytes. Every decode writes into a target kept from one iteration
// to the next, as a view's bitmap is. The ratios to the library loops are
// printed at the end; the aim is at most 1.1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "files.h"
#include "ioparams.h"
#include "progress.h"
#include "readers.h"
#include "test_images.h"
#include "vantorio.h"
#include "vxxBitmaps.h"

namespace {

// The fixture size; each library loop sizes its target as width * height * 3 bytes, one three-byte
// pixel each, so changing these changes both the encoded scenes and the targets.
constexpr int width = 4000;
constexpr int height = 3000;

using Bytes = std::vector<uint8_t>;

// A photograph-like scene: smooth gradients, a few edges and mild noise, so
// that neither codec sees a trivial image.
void SceneRow(int y, uint8_t* rgb) {
  // Each row seeds its own noise from y, so the same row always comes out the same and every run
  // encodes one fixed image.
  uint32_t seed = 2166136261u ^ static_cast<uint32_t>(y);
  for (int x = 0; x < width; ++x) {
    seed = seed * 1664525u + 1013904223u;
    // The top three bits of the state give 0 to 7, so the noise runs from -4 to 3.
    const int noise = static_cast<int>(seed >> 29) - 4;
    // A checkerboard of 250-pixel squares for the edges: at x = 300, y = 100 the sum 1 + 0 is odd
    // and 40 is added.
    const int band = ((x / 250) + (y / 250)) % 2 ? 40 : 0;
    // Red climbs with x (x = 2000 gives 127 before noise and band), green with y and blue along
    // the diagonal; the clamps keep noise and band within a byte.
    rgb[0] = static_cast<uint8_t>(std::clamp(x * 255 / width + noise + band, 0, 255));
    rgb[1] = static_cast<uint8_t>(std::clamp(y * 255 / height + noise, 0, 255));
    rgb[2] =
        static_cast<uint8_t>(std::clamp((x + y) * 255 / (width + height) - noise + band, 0, 255));
    rgb += 3;
  }
}

// Quality 90, from the same rows as the PNG, so both formats carry one scene.
Bytes MakeJPEG() {
  return test_images::EncodeJpeg(
      {.width = width, .height = height, .quality = 90, .row = SceneRow});
}

Bytes MakePNG() {
  return test_images::EncodePng({.width = width, .height = height, .row = SceneRow});
}

// Encodes both fixtures once and writes them to the temporary folder for the file benchmarks; the
// destructor deletes those files.
struct Fixtures {
  Bytes jpeg = MakeJPEG();
  Bytes png = MakePNG();
  std::string jpegFile = platform::TempFolder() + "vantor_bench_scene.jpg";
  std::string pngFile = platform::TempFolder() + "vantor_bench_scene.png";
  Fixtures() {
    Write(jpegFile, jpeg);
    Write(pngFile, png);
  }
  ~Fixtures() {
    std::remove(jpegFile.c_str());
    std::remove(pngFile.c_str());
  }
  static void Write(const std::string& name, const Bytes& bytes) {
    FILE* file = std::fopen(name.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
};

// A function-local static: built on the first call only and destroyed at program exit, which
// removes the files.
Fixtures& Files() {
  static Fixtures fixtures;
  return fixtures;
}

// --- libjpeg-turbo's simplest loop ------------------------------------------

void DecodeJPEGWithLibjpeg(jpeg_decompress_struct& d, std::vector<uint8_t>& image) {
  // BGR output is requested before decompression starts; each scanline is written straight into
  // the caller's buffer at its own offset, so the buffer must hold output_width * output_height *
  // 3 bytes.
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  const size_t stride = static_cast<size_t>(d.output_width) * 3;
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = image.data() + stride * d.output_scanline;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
}

// The target is allocated once, outside the loop; the decompressor is created and destroyed every
// iteration, so its setup is timed as a reader's per-call setup is.
void BM_JPEG_Libjpeg(benchmark::State& state) {
  const Bytes& bytes = Files().jpeg;
  std::vector<uint8_t> image(static_cast<size_t>(width) * height * 3);
  for (auto _ : state) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr errors{};
    d.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
    DecodeJPEGWithLibjpeg(d, image);
    jpeg_destroy_decompress(&d);
    // Keeps the decoded rows from being treated as unused.
    benchmark::DoNotOptimize(image.data());
  }
}

// Opening and closing the file fall inside the timed loop, as they do in LoadFromFile.
void BM_JPEG_LibjpegFile(benchmark::State& state) {
  std::vector<uint8_t> image(static_cast<size_t>(width) * height * 3);
  for (auto _ : state) {
    FILE* file = std::fopen(Files().jpegFile.c_str(), "rb");
    jpeg_decompress_struct d{};
    jpeg_error_mgr errors{};
    d.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, file);
    DecodeJPEGWithLibjpeg(d, image);
    jpeg_destroy_decompress(&d);
    std::fclose(file);
    benchmark::DoNotOptimize(image.data());
  }
}

// bitmap and params live across iterations, so each decode refills the same target; only the
// stream over the fixture bytes and the abort flag are made anew.
void BM_JPEG_Reader(benchmark::State& state) {
  const Bytes& bytes = Files().jpeg;
  TVXBitmap bitmap;
  TIOParams params;
  for (auto _ : state) {
    TVXBufferStream stream(static_cast<const void*>(bytes.data()),
                           static_cast<int64_t>(bytes.size()));
    std::atomic<bool> aborting{false};
    TProgressRec progress;
    progress.Aborting = &aborting;
    params.ResetInfo(0);
    const int rows = ReadJPEGStream(stream, bitmap, TVXJpegReadOptions{}, progress, params);
    // A decode counts as good only when it reports all 3000 rows and was not aborted.
    if (rows != height || aborting.load()) state.SkipWithError("JPEG reader failed");
  }
}

void BM_JPEG_VantorIO(benchmark::State& state) {
  // One object for all iterations, each load replacing the last.
  TVantorIO io;
  for (auto _ : state)
    if (!io.LoadFromFile(Files().jpegFile)) state.SkipWithError("TVantorIO failed on the JPEG");
}

// --- libpng's simplest loop ---------------------------------------------------

struct MemoryReader {
  // The PNG bytes and the offset of the next read; a reader starts at 0 for each decode.
  const Bytes* bytes;
  size_t at;
};

// libpng's read callback: copies the next length bytes and advances the offset, raising a libpng
// error instead of reading past the end.
void PngRead(png_structp png, png_bytep data, size_t length) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (reader->at + length > reader->bytes->size()) png_error(png, "short read");
  std::memcpy(data, reader->bytes->data() + reader->at, length);
  reader->at += length;
}

void DecodePNGWithLibpng(png_structp png, png_infop info, std::vector<uint8_t>& image) {
  png_read_info(png, info);
  // The swap must be set before png_read_update_info so that the row size and layout reported
  // afterwards already include it.
  png_set_bgr(png);
  png_read_update_info(png, info);
  const size_t stride = png_get_rowbytes(png, info);
  const png_uint_32 rows = png_get_image_height(png, info);
  // Rows go straight into the target at the stride libpng reports; png_read_end then consumes what
  // follows the image data.
  for (png_uint_32 y = 0; y < rows; ++y) png_read_row(png, image.data() + stride * y, nullptr);
  png_read_end(png, nullptr);
}

void BM_PNG_Libpng(benchmark::State& state) {
  std::vector<uint8_t> image(static_cast<size_t>(width) * height * 3);
  for (auto _ : state) {
    // A fresh reader per iteration rewinds to the start of the same bytes.
    MemoryReader reader{&Files().png, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &reader, PngRead);
    DecodePNGWithLibpng(png, info, image);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(image.data());
  }
}

void BM_PNG_LibpngFile(benchmark::State& state) {
  std::vector<uint8_t> image(static_cast<size_t>(width) * height * 3);
  for (auto _ : state) {
    FILE* file = std::fopen(Files().pngFile.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    DecodePNGWithLibpng(png, info, image);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    benchmark::DoNotOptimize(image.data());
  }
}

void BM_PNG_Reader(benchmark::State& state) {
  const Bytes& bytes = Files().png;
  TVXBitmap bitmap;
  TIOParams params;
  for (auto _ : state) {
    TVXBufferStream stream(static_cast<const void*>(bytes.data()),
                           static_cast<int64_t>(bytes.size()));
    std::atomic<bool> aborting{false};
    TProgressRec progress;
    progress.Aborting = &aborting;
    params.ResetInfo(0);
    PngReadImage(stream, bitmap, params, false, progress);
    // PngReadImage's result is not used, so success is judged by the bitmap's height and the abort
    // flag.
    if (aborting.load() || bitmap.Height() != height) state.SkipWithError("PNG reader failed");
  }
}

void BM_PNG_VantorIO(benchmark::State& state) {
  TVantorIO io;
  for (auto _ : state)
    if (!io.LoadFromFile(Files().pngFile)) state.SkipWithError("TVantorIO failed on the PNG");
}

// Each benchmark runs for at least two seconds and reports milliseconds; main looks these names up
// when it prints the ratios.
BENCHMARK(BM_JPEG_Libjpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JPEG_Reader)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JPEG_LibjpegFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JPEG_VantorIO)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PNG_Libpng)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PNG_Reader)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PNG_LibpngFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PNG_VantorIO)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Remembers each benchmark's wall and processor time per iteration for the
// ratios; on a shared machine the processor time is the steadier of the two.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Passes the runs on to the console first, then records each by its full name; runs with no
  // iterations are left out.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.iterations > 0)
        times[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
  }
  // Full benchmark name to (wall, processor) time per iteration, in the run's unit, milliseconds
  // here.
  std::map<std::string, std::pair<double, double>> times;
};

}   // namespace

int main(int argc, char** argv) {
  Files();   // encode the fixtures before any timing
  // Takes the benchmark library's own flags out of argc and argv.
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Finds a benchmark by its plain name or by that name followed by "/" and options such as the
  // minimum time; one that did not run, for example when filtered out, gives zeros.
  auto timeOf = [&reporter](const std::string& name) {
    for (const auto& [key, time] : reporter.times)
      if (key == name || key.rfind(name + "/", 0) == 0) return time;
    return std::pair<double, double>{0.0, 0.0};
  };
  // Prints ours over theirs for wall and processor time, e.g. 55 ms against 50 ms gives 1.100; a
  // pair is skipped when a time is missing, so nothing is divided by zero.
  auto ratio = [&timeOf](const char* ours, const char* theirs) {
    const auto a = timeOf(ours);
    const auto b = timeOf(theirs);
    if (a.first <= 0 || b.first <= 0 || b.second <= 0) return;
    std::printf("%-18s / %-20s  wall %.3f  cpu %.3f\n", ours, theirs, a.first / b.first,
                a.second / b.second);
  };
  std::printf("\nTime ratios (aim: at most 1.1)\n");
  ratio("BM_JPEG_Reader", "BM_JPEG_Libjpeg");
  ratio("BM_JPEG_VantorIO", "BM_JPEG_LibjpegFile");
  ratio("BM_PNG_Reader", "BM_PNG_Libpng");
  ratio("BM_PNG_VantorIO", "BM_PNG_LibpngFile");
  benchmark::Shutdown();
  return 0;
}
