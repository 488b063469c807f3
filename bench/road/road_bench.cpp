// The demo's road, measured in one run:
//  - for each template, the time from a press on its thumbnail (sent through
//    the window system's dispatch) to the end of the view's repaint with the
//    labels, against the matcher call alone on the same images;
//  - the start-up of the demo program to its first complete paint, against a
//    bare Qt program that loads and shows the same pictures (both processes
//    save their window once painted and end).
// Medians of repeated runs; ratios below 1 mean the demo is faster.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "vantorview.h"
#include "view_control.h"
#include "vxmview.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double TimeMs(const std::function<void()>& work) {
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

// The matcher alone: the same scene and template images as the handler's.
double MatcherMs(TMainForm& form, int index) {
  TKestrelRef<TKestrelImage> scene;
  form.VantorView1()->VXBitmap()->GetKestrelImage(false, *scene.Out());
  TVXBitmap* t = form.VantorMView1()->GetTVXBitmap(index, false);
  TKestrelRef<TKestrelImage> templ, mask;
  t->GetKestrelImage(false, *templ.Out());
  if (t->HasAlphaChannel(false)) t->AlphaChannel()->GetKestrelImage(true, *mask.Out());
  std::vector<double> times;
  for (int run = 0; run < 15; ++run) {
    TKestrelRef<TKestrelVectorRect> rects;
    TKestrelRef<TKestrelVectorDouble> scores;
    int32_t count = 0;
    times.push_back(TimeMs([&] {
      KestrelCheck(scene.Get(), scene->MatchTemplate(templ.Get(), mask.Get(), 96.0, rects.Out(), scores.Out(), &count));
    }));
  }
  mask.Reset();
  templ.Reset();
  form.VantorMView1()->ReleaseBitmap(index, false);
  return Median(times);
}

// A press on the thumbnail to the end of the repaint with the labels.
double ClickToLabelsMs(TMainForm& form, int index) {
  const TRect r = form.VantorMView1()->ThumbnailRect(index);
  const int x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
  platform::GdiBitmap shown;
  std::vector<double> times;
  for (int run = 0; run < 15; ++run)
    times.push_back(TimeMs([&] {
      form.VantorMView1()->SendMouseClick(platform::mbLeft, x, y);
      form.VantorView1()->GrabClient(shown);
    }));
  return Median(times);
}

}  // namespace

int main(int argc, char** argv) {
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
      std::fprintf(stderr, "The demo did not start: %d templates\n", form.VantorMView1()->ImageCount());
      return 1;
    }
    std::printf("Press on a thumbnail to the repainted labels, against the matcher alone (medians of 15, ms)\n");
    std::printf("  %-6s %10s %10s %8s\n", "", "click", "matcher", "ratio");
    for (int k = 0; k < 5; ++k) {
      ClickToLabelsMs(form, k);  // the first match in the scene plans its transforms
      const double click = ClickToLabelsMs(form, k);
      const double match = MatcherMs(form, k);
      std::printf("  %-6s %10.2f %10.2f %8.2f\n", names[k], click, match, match > 0 ? click / match : 0);
    }
  }
  VXStaticFinalize();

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
