// Taking the undo snapshot of a large scene, as the window does after every
// scene it loads: SaveUndo of a 24-bit image kept in a temporary file,
// against writing the same bytes to a new file with one plain write per row
// (the least any snapshot on disk costs).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "vantorproc.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

namespace {

TVXBitmap& SceneOf(int width) {
  static std::map<int, std::unique_ptr<TVXBitmap>> scenes;
  auto& slot = scenes[width];
  if (!slot) {
    const int height = width * 2 / 3;
    slot = std::make_unique<TVXBitmap>(width, height, vx24RGB);
    for (int y = 0; y < height; ++y) {
      uint8_t* row = slot->Scanline(y);
      for (int64_t i = 0; i < slot->RowLen(); ++i) row[i] = uint8_t(i * 7 + y);
    }
  }
  return *slot;
}

void VantorSaveUndo(benchmark::State& state) {
  TVXBitmap& scene = SceneOf(int(state.range(0)));
  TVantorProc proc;
  proc.SetAttachedVantor(nullptr);
  TVXBitmap& working = *proc.WorkingBitmap();
  working.Assign(&scene);
  for (auto _ : state) {
    if (!proc.SaveUndo(vxuImage, false)) state.SkipWithError("no snapshot");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * scene.RowLen() * scene.Height());
}

void PlainFileWrite(benchmark::State& state) {
  TVXBitmap& scene = SceneOf(int(state.range(0)));
  const std::string name =
      (std::filesystem::temp_directory_path() / "undo-bench-plain.tmp").string();
  for (auto _ : state) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    for (int y = 0; y < scene.Height(); ++y)
      out.write(reinterpret_cast<const char*>(scene.Scanline(y)), scene.RowLen());
    out.flush();
  }
  std::filesystem::remove(name);
  state.SetBytesProcessed(int64_t(state.iterations()) * scene.RowLen() * scene.Height());
}

}   // namespace

BENCHMARK(VantorSaveUndo)->Arg(3000)->Arg(12000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainFileWrite)->Arg(3000)->Arg(12000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
