#include "uMatch.h"

#include <chrono>

#include "kestrel.h"
#include "vxexception.h"
#include "vxkestrelbridge.h"
#include "vxxBitmaps.h"

namespace {

// Whether a template finds itself at its own place. Any template with a
// pattern scores 100 there; the library scores one without contrast 0
// everywhere, by its own measure of flatness, so this asks the library
// rather than guessing its threshold. One position only: cheap.
bool FoundInItself(TKestrelImage* templ, TKestrelImage* mask) {
  TKestrelRef<TKestrelVectorRect> rects;
  TKestrelRef<TKestrelVectorDouble> scores;
  int32_t count = 0;
  KestrelCheck(templ, templ->MatchTemplate(templ, mask, 50.0, rects.Out(), scores.Out(), &count));
  return count > 0;
}

}   // namespace

TMatchOutcome FindTemplateMatches(TVXBitmap& scene, TVXBitmap& templ, TVXBitmap* mask,
                                  double minScore, bool shareScene) {
  // The library answers a template that cannot fit with no matches at all;
  // the user would take that for a search that ran and found nothing.
  if (scene.Width() > 0 && scene.Height() > 0 &&
      (templ.Width() > scene.Width() || templ.Height() > scene.Height()))
    throw EVXException("template larger than the scene: no match");

  TKestrelRef<TKestrelImage> sceneImage, templImage, maskImage;
  // A palette scene is shared as its indices: it goes by a copy in colour.
  scene.GetKestrelImage(shareScene && scene.PixelFormat() != vx8p && scene.RowsInOneBlock(),
                        *sceneImage.Out());
  templ.GetKestrelImage(false, *templImage.Out());
  // The mask shares the bitmap's bytes, so every library object goes before
  // this function returns and the caller may give the bitmaps back.
  if (mask != nullptr)
    mask->GetKestrelImage(true, *maskImage.Out());
  else if (templ.HasAlphaChannel(false))
    templ.AlphaChannel()->GetKestrelImage(true, *maskImage.Out());

  TKestrelRef<TKestrelVectorRect> rects;
  TKestrelRef<TKestrelVectorDouble> scores;
  int32_t count = 0;
  const auto started = std::chrono::steady_clock::now();
  KestrelCheck(sceneImage.Get(),
               sceneImage->MatchTemplate(templImage.Get(), maskImage.Get(), minScore, rects.Out(),
                                         scores.Out(), &count));
  TMatchOutcome outcome;
  outcome.Milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  if (count == 0) outcome.NoContrast = !FoundInItself(templImage.Get(), maskImage.Get());
  outcome.Matches.reserve(count > 0 ? size_t(count) : 0);
  for (int32_t i = 0; i < count; ++i) {
    TKestrelRectValue rect{};
    KestrelCheck(rects.Get(), rects->ValueAt(i, &rect));
    TTemplateMatch match;
    KestrelCheck(scores.Get(), scores->ValueAt(i, &match.Score));
    match.X = rect.x;
    match.Y = rect.y;
    match.Width = rect.width;
    match.Height = rect.height;
    outcome.Matches.push_back(match);
  }
  return outcome;
}
