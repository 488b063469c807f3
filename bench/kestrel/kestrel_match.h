// One match of the plug-in on OpenCV images, as the benchmarks time it:
// copies of scene and template, the mask wrapped, the matches read back.
#ifndef BENCH_KESTREL_KESTREL_MATCH_H
#define BENCH_KESTREL_KESTREL_MATCH_H

#include <cstdio>
#include <vector>

#include <opencv2/core.hpp>

#include "kestrel_interface.h"

// Wraps an OpenCV scene, template and optional mask as plug-in images, runs one MatchTemplate with
// the given minimum score, and copies the found rectangles and scores into Matches, whose two
// vectors are parallel (entry i of each belongs to the same match). Every plug-in object made here
// is released before returning. On failure the error is printed and the result is empty.
struct Matches {
  std::vector<TKestrelRectValue> rects;
  std::vector<double> scores;
};

inline Matches MatchWithKestrel(TKestrelLibrary* root, const cv::Mat& scene, const cv::Mat& templ,
                                const cv::Mat* mask, double minScore) {
  const int32_t channels = scene.channels();
  TKestrelImage *s = nullptr, *p = nullptr, *m = nullptr;
  // The template is given the scene's channel count, so both must have the same number of
  // channels.
  root->CreateImageFromPixels(scene.cols, scene.rows, kstDepth8U, channels, int32_t(scene.step),
                              scene.data, &s);
  root->CreateImageFromPixels(templ.cols, templ.rows, kstDepth8U, channels, int32_t(templ.step),
                              templ.data, &p);
  // Without a mask, m stays null and the match runs unmasked.
  if (mask != nullptr) {
    root->CreateImage(mask->cols, mask->rows, kstDepth8U, 1, &m);
    m->AttachPixels(kstDepth8U, 1, int32_t(mask->step), mask->data, kstRowZeroFirst);
  }
  TKestrelVectorRect* rects = nullptr;
  TKestrelVectorDouble* scores = nullptr;
  int32_t count = 0;
  Matches out;
  // On failure rects and scores are neither read nor released.
  if (s->MatchTemplate(p, m, minScore, &rects, &scores, &count) != kstOk) {
    std::fprintf(stderr, "match failed: %s\n", s->LastError());
  } else {
    out.rects.resize(size_t(count));
    out.scores.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
      rects->ValueAt(i, &out.rects[size_t(i)]);
      scores->ValueAt(i, &out.scores[size_t(i)]);
    }
    rects->Release();
    scores->Release();
  }
  s->Release();
  p->Release();
  if (m) m->Release();
  return out;
}

#endif
