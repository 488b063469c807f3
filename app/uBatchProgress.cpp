/*
 * Draws a progress bar on one terminal line and redraws it in place. The constructor records the
 * start time and draws the empty bar. Each SceneDone adds a scene and its matches and redraws from
 * the start of the line. Finish moves to a new line. Line builds the bar text from the numbers
 * alone, so it can be used without a stream.
 */
#include "uBatchProgress.h"

#include <cmath>

namespace {

constexpr int kBarWidth = 24;

// Rounds to whole seconds and shows minutes:seconds; 125.4 s gives 125, shown as "2:05". Minutes
// do not roll over into hours.
std::string Duration(double seconds) {
  const long total = std::lround(seconds);
  const std::string minutes = std::to_string(total / 60), rest = std::to_string(total % 60);
  return minutes + ":" + (rest.size() < 2 ? "0" : "") + rest;
}

}   // namespace

TBatchProgress::TBatchProgress(std::ostream& out, size_t scenes)
    : out_(out), scenes_(scenes), start_(std::chrono::steady_clock::now()) {
  // The empty bar shows at once, before any scene is done.
  out_ << '\r' << Line(0, scenes_, 0, 0) << std::flush;
}

std::string TBatchProgress::Line(size_t done, size_t scenes, size_t matches, double secondsSoFar) {
  // With 3 of 8 done, 3*24/8 fills 9 of the 24 cells. With no scenes at all the bar is full, and
  // since done equals scenes the text reads "done in".
  const int filled = scenes == 0 ? kBarWidth : int(done * kBarWidth / scenes);
  std::string line = "[" + std::string(size_t(filled), '#') +
                     std::string(size_t(kBarWidth - filled), '.') + "] " + std::to_string(done) +
                     "/" + std::to_string(scenes) + " scenes, " + std::to_string(matches) +
                     (matches == 1 ? " match" : " matches");
  // Until a scene is done there is no pace to go by.
  if (done > 0 && done < scenes)
    line += ", " + Duration(secondsSoFar / double(done) * double(scenes - done)) + " left";
  else if (done == scenes)
    line += ", done in " + Duration(secondsSoFar);
  // Time left assumes the pace so far continues. Example: 30 s for 3 of 8 scenes is 10 s each, so
  // 5 scenes left gives "0:50 left".
  return line;
}

// Time is measured from construction, so it includes any set-up done after the bar was made.
void TBatchProgress::SceneDone(size_t matches) {
  ++done_;
  matches_ += matches;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Erasing to the end of the line takes what a longer older line left.
  out_ << '\r' << Line(done_, scenes_, matches_, seconds) << "\x1b[K" << std::flush;
}

// Without this, the next output would overwrite the bar's line.
void TBatchProgress::Finish() { out_ << std::endl; }
