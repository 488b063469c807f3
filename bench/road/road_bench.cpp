// The demo's road, measured in one run:
//  - for each template, the time from a press on its thumbnail (sent through
//    the window system's dispatch) to the end of the view's repaint with the
//    labels, against the matcher call alone on the same images, the two
//    taken in turn so that a busy machine slows both alike;
//  - the start-up of the demo program to its first complete paint, against a
//    bare Qt program that loads and shows the same pictures (both processes
//    save their window once painted and end).
// Medians of repeated runs; ratios below 1 mean the demo is faster. The
// press is also timed with the scene drawn again at every repaint (the
// view's kept scene switched off), for the gain of keeping it.
//
// The press is timed to the end of the view's own repaint into the window;
// the window is grabbed afterwards, outside the timing, to check that the
// labels are there (with --grab the grab is timed too, as earlier rounds
// of this benchmark did). A table of the handler's steps one by one shows where
// the time goes: the back buffer's drawing as a repaint does it (from the
// kept scene where only the layers changed), the same drawing from scratch,
// and the kept scene's key alone. With --cpu the road's times are the
// process's CPU time (all threads) instead of wall time: on a machine shared with other work, wall
// times mostly measure waiting for a core. With --press-only only the
// press-to-labels table runs, for a profiler or an instruction counter;
// --runs N sets the number of timed runs (15); --only-click NAME times only
// the press on that template with the kept scene, so that a profiler sees
// nothing else.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application.h"
#include "files.h"
#include "kestrel.h"
#include "umain.h"
#include "vantorio.h"
#include "vantorproc.h"
#include "vantorview.h"
#include "view_control.h"
#include "view_probe.h"
#include "vxmview.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"
#include "vxxTextLayer.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

bool cpuTime = false;
bool timeGrab = false;
bool pressOnly = false;
const char* onlyClick = nullptr;
int onlyResult = 0;
// Timed runs of each measurement; fewer under an instruction counter.
int runs = 15;

double CpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double TimeMs(const std::function<void()>& work) {
  if (cpuTime) {
    const double start = CpuMilliseconds();
    work();
    return CpuMilliseconds() - start;
  }
  const auto start = Clock::now();
  work();
  return Milliseconds(Clock::now() - start);
}

// Runs a program to its end; its wall time in milliseconds, or -1.
double RunProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &quiet, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Milliseconds(Clock::now() - start) : -1;
}

double LoadAverage() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

// The matcher alone: the same scene and template images as the handler's,
// one timed call.
double MatcherOnceMs(TMainForm& form, int index) {
  TKestrelRef<TKestrelImage> scene;
  form.VantorView1()->VXBitmap()->GetKestrelImage(false, *scene.Out());
  TVXBitmap* t = form.VantorMView1()->GetTVXBitmap(index, false);
  TKestrelRef<TKestrelImage> templ, mask;
  t->GetKestrelImage(false, *templ.Out());
  if (t->HasAlphaChannel(false)) t->AlphaChannel()->GetKestrelImage(true, *mask.Out());
  TKestrelRef<TKestrelVectorRect> rects;
  TKestrelRef<TKestrelVectorDouble> scores;
  int32_t count = 0;
  const double ms = TimeMs([&] {
    KestrelCheck(scene.Get(), scene->MatchTemplate(templ.Get(), mask.Get(), 96.0, rects.Out(),
                                                   scores.Out(), &count));
  });
  mask.Reset();
  templ.Reset();
  form.VantorMView1()->ReleaseBitmap(index, false);
  return ms;
}

// Red pixels of the labels' colour in a grabbed window.
int RedPixels(const platform::GdiBitmap& shown) {
  int red = 0;
  for (int y = 0; y < shown.Height(); ++y) {
    const uint8_t* p = shown.Row(y);
    for (int x = 0; x < shown.Width(); ++x, p += 3) red += p[2] > 200 && p[1] < 60 && p[0] < 60;
  }
  return red;
}

// A press on the thumbnail to the end of the repaint with the labels, one
// timed run.
double PressOnceMs(TMainForm& form, int index, platform::GdiBitmap& shown) {
  const TRect r = form.VantorMView1()->ThumbnailRect(index);
  const int x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
  return TimeMs([&] {
    form.VantorMView1()->SendMouseClick(platform::mbLeft, x, y);
    if (timeGrab)
      form.VantorView1()->GrabClient(shown);
    else
      form.VantorView1()->UpdateWindow();
  });
}

// Presses, each followed by a matcher call alone when `match` is given, so
// that both see the same moments of a shared machine. The press's median;
// -1 when the repainted window shows no label although the matcher finds
// some.
double ClickToLabelsMs(TMainForm& form, int index, bool expectLabels, double* match = nullptr) {
  std::vector<double> times, matches;
  platform::GdiBitmap shown;
  for (int run = 0; run < runs; ++run) {
    times.push_back(PressOnceMs(form, index, shown));
    if (match != nullptr) matches.push_back(MatcherOnceMs(form, index));
  }
  if (match != nullptr) *match = Median(matches);
  form.VantorView1()->GrabClient(shown);
  if (expectLabels && RedPixels(shown) == 0) return -1;
  return Median(times);
}

// The handler's steps one by one, each timed on its own (medians, ms),
// then the view's drawing into its back buffer and the window's grab: where
// the road spends what the matcher does not.
struct TRoadSteps {
  double Clear = 0, Undo = 0, SceneImage = 0, Borrow = 0, Match = 0, Labels = 0, GiveBack = 0,
         Draw = 0, Fresh = 0, Key = 0, Repaint = 0, Grab = 0;
};

TRoadSteps RoadStepsMs(TMainForm& form, int index) {
  TVantorView& view = *form.VantorView1();
  std::vector<double> clear, undo, sceneImage, borrow, match, labels, giveBack, draw, fresh, key,
      repaint, grab;
  platform::GdiBitmap shown;
  TVXBitmap scratch;
  scratch.Allocate(view.ClientWidth(), view.ClientHeight(), vx24RGB);
  for (int run = 0; run < runs; ++run) {
    clear.push_back(TimeMs([&] { view.LayersClear(false); }));
    undo.push_back(TimeMs([&] { view.Proc().Undo(false); }));
    TKestrelRef<TKestrelImage> scene, templ, mask;
    sceneImage.push_back(TimeMs([&] { view.VXBitmap()->GetKestrelImage(false, *scene.Out()); }));
    TVXBitmap* t = nullptr;
    borrow.push_back(TimeMs([&] {
      t = form.VantorMView1()->GetTVXBitmap(index, false);
      t->GetKestrelImage(false, *templ.Out());
      if (t->HasAlphaChannel(false)) t->AlphaChannel()->GetKestrelImage(true, *mask.Out());
    }));
    TKestrelRef<TKestrelVectorRect> rects;
    TKestrelRef<TKestrelVectorDouble> scores;
    int32_t count = 0;
    match.push_back(TimeMs([&] {
      KestrelCheck(scene.Get(), scene->MatchTemplate(templ.Get(), mask.Get(), 96.0, rects.Out(),
                                                     scores.Out(), &count));
    }));
    labels.push_back(TimeMs([&] {
      for (int32_t i = 0; i < count; ++i) {
        TKestrelRectValue rect{};
        double score = 0;
        KestrelCheck(rects.Get(), rects->ValueAt(i, &rect));
        KestrelCheck(scores.Get(), scores->ValueAt(i, &score));
        AddMatchLabel(view,
                      TRect{rect.x, rect.y, rect.x + rect.width - 1, rect.y + rect.height - 1},
                      i + 1, score);
      }
    }));
    giveBack.push_back(TimeMs([&] {
      mask.Reset();
      templ.Reset();
      scene.Reset();
      form.VantorMView1()->ReleaseBitmap(index, true);
    }));
    // The back buffer starts from the kept scene where it may; a bitmap of
    // its own is always drawn from scratch; the key is what the kept scene
    // costs when it is used.
    draw.push_back(TimeMs([&] {
      view.DrawLayers(view.BackBuffer(), TRect{0, 0, view.ClientWidth(), view.ClientHeight()}, true,
                      true);
    }));
    fresh.push_back(TimeMs([&] {
      view.DrawLayers(&scratch, TRect{0, 0, view.ClientWidth(), view.ClientHeight()}, true, true);
    }));
    key.push_back(TimeMs([&] { TVantorViewProbe::KeptSceneCurrent(view); }));
    repaint.push_back(TimeMs([&] {
      view.Update();
      view.UpdateWindow();
    }));
    grab.push_back(TimeMs([&] { view.GrabClient(shown); }));
  }
  return {Median(clear), Median(undo),   Median(sceneImage), Median(borrow),
          Median(match), Median(labels), Median(giveBack),   Median(draw),
          Median(fresh), Median(key),    Median(repaint),    Median(grab)};
}

}   // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    cpuTime = cpuTime || std::strcmp(argv[i], "--cpu") == 0;
    timeGrab = timeGrab || std::strcmp(argv[i], "--grab") == 0;
    pressOnly = pressOnly || std::strcmp(argv[i], "--press-only") == 0;
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--only-click") == 0 && i + 1 < argc) onlyClick = argv[++i];
  }
  const char* names[] = {"mbike", "bike", "taxi", "boy", "plane"};
  std::printf("Machine load (1-minute average) at start: %.2f\n\n", LoadAverage());

  VXStaticInitialize();
  InstallVXBitmapIOHooks();
  {
    platform::Application application(argc, argv);
    TMainForm form;
    form.Show();
    form.OnCreate(&form);
    application.ProcessMessages();
    if (form.VantorMView1()->ImageCount() != 5) {
      std::fprintf(stderr, "The demo did not start: %d templates\n",
                   form.VantorMView1()->ImageCount());
      return 1;
    }
    const char* unit = cpuTime ? "ms of CPU time" : "ms";
    if (onlyClick != nullptr) {
      const auto* found = std::find_if(std::begin(names), std::end(names), [](const char* n) {
        return std::strcmp(n, onlyClick) == 0;
      });
      if (found == std::end(names)) {
        std::fprintf(stderr, "No template called %s\n", onlyClick);
        return 1;
      }
      const int k = int(found - std::begin(names));
      ClickToLabelsMs(form, k, false);
      const double click = ClickToLabelsMs(form, k, true);
      std::printf("  %-6s click %.2f %s\n", names[k], click, unit);
      onlyResult = click < 0 ? 1 : 0;
    }
    if (onlyClick == nullptr) {
      std::printf(
          "Press on a thumbnail to the repainted labels, against the matcher alone (medians of "
          "%d, %s)\n",
          runs, unit);
      std::printf("  %-6s %10s %10s %8s %10s %8s\n", "", "click", "matcher", "ratio", "redrawn",
                  "ratio");
    }
    for (int k = 0; k < 5 && onlyClick == nullptr; ++k) {
      ClickToLabelsMs(form, k, false);   // the first match in the scene plans its transforms
      double match = 0;
      const double click = ClickToLabelsMs(form, k, true, &match);
      // The same road with the scene drawn again at every repaint, as before
      // the view kept it: a drawing handler of the application, even one
      // that draws nothing, is something the kept scene cannot see.
      form.VantorView1()->OnDrawLayer = [](TVantorView*, TVXBitmap*, int, const TRect&) {};
      const double redrawn = ClickToLabelsMs(form, k, true);
      form.VantorView1()->OnDrawLayer = nullptr;
      if (click < 0 || redrawn < 0)
        std::printf("  %-6s the repainted view shows no label\n", names[k]);
      else
        std::printf("  %-6s %10.2f %10.2f %8.2f %10.2f %8.2f\n", names[k], click, match,
                    match > 0 ? click / match : 0, redrawn, match > 0 ? redrawn / match : 0);
    }
    for (int k = 0; k < 5 && !pressOnly && onlyClick == nullptr; ++k) {
      if (k == 0) {
        std::printf(
            "\nThe handler's steps, the view's drawing, its repaint and the grab of the window "
            "(medians of %d, %s)\n",
            runs, unit);
        std::printf("  %-6s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s\n", "", "clear", "undo",
                    "scene", "templ", "match", "labels", "back", "draw", "fresh", "key", "repaint",
                    "grab");
      }
      const TRoadSteps s = RoadStepsMs(form, k);
      std::printf(
          "  %-6s %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f\n",
          names[k], s.Clear, s.Undo, s.SceneImage, s.Borrow, s.Match, s.Labels, s.GiveBack, s.Draw,
          s.Fresh, s.Key, s.Repaint, s.Grab);
    }
  }
  VXStaticFinalize();
  if (onlyClick != nullptr) return onlyResult;
  if (pressOnly) return 0;

  const std::string shot = "/tmp/bench-road-" + std::to_string(getpid()) + ".png";
  std::vector<double> demo, bare;
  for (int run = 0; run < 7; ++run) {
    demo.push_back(RunProgram({DEMO_PROGRAM, "--screenshot", shot}));
    bare.push_back(RunProgram({BARE_PROGRAM, shot}));
  }
  std::remove(shot.c_str());
  const double d = Median(demo), b = Median(bare);
  std::printf("\nStart-up to the first complete paint (whole processes, medians of 7, ms)\n");
  std::printf("  demo %.1f, bare Qt program %.1f, ratio %.2f\n", d, b, b > 0 ? d / b : 0);
  std::printf("\nMachine load (1-minute average) at the end: %.2f\n", LoadAverage());
  return 0;
}
