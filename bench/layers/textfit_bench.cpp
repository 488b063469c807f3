// What the text layer costs where its input is extreme: a long text
// shortened to its box with "..." (1,000 and 16,890 characters), a label
// whose font is far taller than its box shrunk to fit, and a label zoomed to
// 10000 % painted into a 1000 x 750 window, of which it shows a part.
#include <benchmark/benchmark.h>

#include <string>

#include "application.h"
#include "demo_label.h"
#include "vxxBitmaps.h"
#include "vxxTextBox.h"
#include "vxxTextLayer.h"
#include "zoom_owner.h"

namespace {

void StartApplication() {
  static int argc = 1;
  static char name[] = "bench_layers_textfit";
  static char* argv[] = {name, nullptr};
  static platform::Application app(argc, argv);
}

void BM_ShortenLongText(benchmark::State& state) {
  StartApplication();
  TVXTextBoxStyle s;
  s.Font = platform::TFont{"Arial", -16, clBlack, 0};
  s.WordWrap = false;
  s.TextOverflow = 0;
  for (int i = 0; int64_t(s.Text.size()) < state.range(0); ++i)
    s.Text += "word" + std::to_string(i) + " ";
  s.Text.resize(size_t(state.range(0)));
  TVXBitmap bmp;
  for (auto _ : state) {
    const TVXTextBoxResult r =
        PaintTextBoxToBitmap(bmp, s, 300, 30, 300, 30, vxtdDraw, false, true, 0);
    benchmark::DoNotOptimize(r.DrawnText.data());
  }
}
BENCHMARK(BM_ShortenLongText)->Arg(1000)->Arg(16890)->Unit(benchmark::kMillisecond);

void BM_ShrinkHugeFont(benchmark::State& state) {
  StartApplication();
  TVXTextBoxStyle s = DemoLabel();
  s.Font.Height = int(state.range(0));
  TVXBitmap bmp;
  for (auto _ : state) {
    const TVXTextBoxResult r =
        PaintTextBoxToBitmap(bmp, s, 120, 5000, 120, 5000, vxtdDraw, true, true, 0);
    benchmark::DoNotOptimize(r.FontHeight);
  }
}
BENCHMARK(BM_ShrinkHugeFont)->Arg(-100)->Arg(INT32_MIN)->Unit(benchmark::kMillisecond);

void BM_LabelAt10000Percent(benchmark::State& state) {
  StartApplication();
  TZoomOwner owner(10000);
  TVXTextLayer& l = *owner.AddText();
  l.SetPosX(-20);
  l.SetPosY(-10);
  l.SetWidth(63);
  l.SetHeight(47);
  MakeDemoLabel(l);
  TVXBitmap back;
  back.SetLocation(vxMemory);
  back.Allocate(1000, 750, vx24RGB);
  TVXLayerPaintContext context;
  context.Clip = TRect{0, 0, 1000, 750};
  for (auto _ : state) {
    l.PaintToView(&back, context);
    benchmark::DoNotOptimize(back.Scanline(0));
  }
}
BENCHMARK(BM_LabelAt10000Percent)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
