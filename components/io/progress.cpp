// Progress reports from a reader to its loading component.
#include "progress.h"

namespace {

void Call(const TProgressRec& progress, int percent) {
  if (!progress.Callback) return;
  // A progress handler that fails must not break the read.
  try {
    progress.Callback(progress.Sender, percent);
  } catch (...) {
  }
}

}   // namespace

bool ProgressReport(const TProgressRec& progress, int percent, int& lastPercent) {
  if (progress.Callback && percent != lastPercent) {
    lastPercent = percent;
    Call(progress, percent);
  }
  return !progress.IsAborting();
}

bool ProgressReportEach(const TProgressRec& progress, int percent) {
  Call(progress, percent);
  return !progress.IsAborting();
}
