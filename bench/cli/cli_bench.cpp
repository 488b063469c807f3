// The command-line matcher measured as scripts use it, in one run:
//  - 100 scenes x 5 templates: `pattern-matching-demo match SCENE T1..T5` once
//    per scene, against the OpenCV program doing the same (imread,
//    matchTemplate, threshold, suppression of overlaps) once per scene; the
//    total wall time of each over all scenes (median of rounds), their ratio,
//    and how far their match counts agree; then ours once over all 100 scenes
//    with --jsonl (scenes side by side on the cores) against the same OpenCV
//    total;
//  - the same scenes and templates in Python (when the module is built):
//    kestrel.match against cv2.matchTemplate with threshold and suppression
//    in Python (python_bench.py, which prints its own rows);
//  - one 20000 x 15000 scene with a 200 x 200 template cut from it, through
//    both programs, with each one's wall time and peak resident memory.
//
// Usage: bench_cli [rounds] [--no-large | --only-large]
// The scenes are windows of the demo scene at 100 different offsets, written
// as JPEG files into a temporary folder; the templates are the demo's five.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Outcome {
  int status = -1;
  double milliseconds = 0;
  long peakKiB = 0;   // the child's peak resident set
  std::string output;
};

// Runs a program to its end with its standard output caught in a file.
Outcome Run(const std::vector<std::string>& argv, const std::string& outputFile) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  Outcome outcome;
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
      outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      outcome.peakKiB = usage.ru_maxrss;
    }
  }
  outcome.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(outputFile);
  std::stringstream text;
  text << in.rdbuf();
  outcome.output = text.str();
  return outcome;
}

// Matches per template file in a program's lines ("file number x y w h score").
std::map<std::string, int> CountsByTemplate(const std::string& output) {
  std::map<std::string, int> counts;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string file;
    if (fields >> file) ++counts[fs::path(file).filename().string()];
  }
  return counts;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}   // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  bool large = true;
  bool many = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--no-large")
      large = false;
    else if (a == "--only-large")
      many = false;
    else
      rounds = std::max(1, std::atoi(a.c_str()));
  }
  char pattern[] = "/tmp/bench-cli-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string work = pattern;
  const std::string images = DEMO_IMAGES;
  const cv::Mat demo = cv::imread(images + "/test.jpeg", cv::IMREAD_COLOR);
  if (demo.empty()) {
    std::fprintf(stderr, "no demo scene in %s\n", images.c_str());
    return 1;
  }
  std::vector<std::string> templates;
  for (const char* name : {"mbike.png", "bike.png", "taxi.png", "boy.png", "plane.png"})
    templates.push_back(images + "/" + name);

  std::vector<std::string> scenes;
  for (int i = 0; i < 100; ++i) {
    const cv::Rect window((i % 10) * 8, (i / 10) * 6, demo.cols - 80, demo.rows - 60);
    const std::string file = work + "/scene" + std::to_string(i) + ".jpg";
    cv::imwrite(file, demo(window), {cv::IMWRITE_JPEG_QUALITY, 95});
    scenes.push_back(file);
  }

  auto runAll = [&](const std::string& program, std::vector<std::map<std::string, int>>* counts) {
    double total = 0;
    for (const std::string& scene : scenes) {
      std::vector<std::string> args{program};
      if (program == DEMO_PROGRAM) args.push_back("match");
      args.push_back(scene);
      args.insert(args.end(), templates.begin(), templates.end());
      const Outcome o = Run(args, work + "/out.txt");
      if (o.status != 0 && o.status != 1)
        std::fprintf(stderr, "%s failed on %s\n", program.c_str(), scene.c_str());
      total += o.milliseconds;
      if (counts) counts->push_back(CountsByTemplate(o.output));
    }
    return total;
  };

  std::printf("load average before: %s\n", LoadAverage().c_str());
  if (many) {
    std::vector<std::map<std::string, int>> ourCounts, theirCounts;
    std::vector<double> ours, theirs;
    for (int r = 0; r < rounds; ++r) {
      // Alternating, so that a change of the machine's load falls on both.
      ours.push_back(runAll(DEMO_PROGRAM, r == 0 ? &ourCounts : nullptr));
      theirs.push_back(runAll(OPENCV_PROGRAM, r == 0 ? &theirCounts : nullptr));
    }
    int ourMatches = 0, theirMatches = 0, agreeing = 0, pairs = 0;
    for (size_t s = 0; s < scenes.size(); ++s)
      for (const std::string& t : templates) {
        const std::string name = fs::path(t).filename().string();
        const int a = ourCounts[s].count(name) ? ourCounts[s].at(name) : 0;
        const int b = theirCounts[s].count(name) ? theirCounts[s].at(name) : 0;
        ourMatches += a;
        theirMatches += b;
        agreeing += a == b;
        ++pairs;
      }
    const double ourMedian = Median(ours), theirMedian = Median(theirs);
    std::printf("100 scenes x 5 templates, %d rounds (median of totals):\n", rounds);
    std::printf("  pattern-matching-demo match : %9.1f ms  (%.1f ms per scene)\n", ourMedian,
                ourMedian / 100);
    std::printf("  OpenCV program              : %9.1f ms  (%.1f ms per scene)\n", theirMedian,
                theirMedian / 100);
    std::printf("  ratio ours / OpenCV         : %9.3f\n",
                theirMedian > 0 ? ourMedian / theirMedian : 0);
    std::printf("  matches: ours %d, OpenCV %d; same count in %d of %d scene-template pairs\n",
                ourMatches, theirMatches, agreeing, pairs);

    // The same scenes in one run of ours, side by side on the cores, one JSON
    // line per scene, against the OpenCV program's per-scene total above.
    std::vector<std::string> batch{DEMO_PROGRAM, "match", "--jsonl"};
    for (const std::string& scene : scenes) batch.insert(batch.end(), {"--scene", scene});
    batch.insert(batch.end(), templates.begin(), templates.end());
    std::vector<double> batchTimes;
    int batchMatches = 0, batchLines = 0;
    for (int r = 0; r < rounds; ++r) {
      const Outcome o = Run(batch, work + "/batch.jsonl");
      if (o.status != 0 && o.status != 1) std::fprintf(stderr, "the batch run failed\n");
      batchTimes.push_back(o.milliseconds);
      if (r == 0) {
        for (size_t at = o.output.find("\"number\": "); at != std::string::npos;
             at = o.output.find("\"number\": ", at + 1))
          ++batchMatches;
        batchLines = int(std::count(o.output.begin(), o.output.end(), '\n'));
      }
    }
    const double batchMedian = Median(batchTimes);
    std::printf("100 scenes x 5 templates in one --jsonl run, %d rounds (median):\n", rounds);
    std::printf("  pattern-matching-demo match --jsonl : %9.1f ms  (%.1f ms per scene)\n",
                batchMedian, batchMedian / 100);
    std::printf("  ratio to the OpenCV program per scene: %9.3f  (goal <= 0.3)\n",
                theirMedian > 0 ? batchMedian / theirMedian : 0);
    std::printf("  lines %d, matches %d (OpenCV %d)\n", batchLines, batchMatches, theirMatches);
  }

#ifdef PYTHON_BENCH
  if (many) {
    setenv("PYTHONPATH", PYTHON_MODULE_DIR, 1);
    const Outcome o = Run({PYTHON_PROGRAM, PYTHON_BENCH, images, "--scenes", work, "--rounds",
                           std::to_string(rounds)},
                          work + "/python.txt");
    if (o.status != 0) std::fprintf(stderr, "python_bench.py failed (status %d)\n", o.status);
    std::printf("%s", o.output.c_str());
  }
#endif

  if (large) {
    // A smooth random texture, unique at every place, enlarged from a small
    // one; the template is cut from the decoded file so both read the same.
    cv::Mat small(1500, 2000, CV_8UC3);
    cv::randu(small, 0, 256);
    cv::Mat big;
    cv::resize(small, big, {20000, 15000}, 0, 0, cv::INTER_CUBIC);
    small.release();
    const std::string sceneFile = work + "/large.jpg";
    cv::imwrite(sceneFile, big, {cv::IMWRITE_JPEG_QUALITY, 92});
    big.release();
    const cv::Mat decoded = cv::imread(sceneFile, cv::IMREAD_COLOR);
    const std::string templFile = work + "/large-template.png";
    cv::imwrite(templFile, decoded(cv::Rect(13579, 9753, 200, 200)));
    std::printf("20000 x 15000 scene (%.0f MB file), 200 x 200 template cut at 13579, 9753:\n",
                double(fs::file_size(sceneFile)) / 1e6);
    const Outcome o = Run({DEMO_PROGRAM, "match", sceneFile, templFile}, work + "/large-ours.txt");
    std::printf("  pattern-matching-demo match : status %d, %9.1f ms, peak RSS %.0f MiB\n  %s",
                o.status, o.milliseconds, o.peakKiB / 1024.0, o.output.c_str());
    const Outcome p = Run({OPENCV_PROGRAM, sceneFile, templFile}, work + "/large-theirs.txt");
    std::printf("  OpenCV program              : status %d, %9.1f ms, peak RSS %.0f MiB\n  %s",
                p.status, p.milliseconds, p.peakKiB / 1024.0, p.output.c_str());
  }
  std::printf("load average after: %s\n", LoadAverage().c_str());
  fs::remove_all(work);
  return 0;
}
