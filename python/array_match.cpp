// The plug-in's match on arrays, and the reading of its two result vectors.
#include "array_match.h"

#include <optional>

std::vector<TMatchRecord> MatchArrays(TKestrelLibrary& root, const TArrayLayout& scene,
                                      const TArrayLayout& templ, const TArrayLayout* mask,
                                      double minScore) {
  // Colour against colour compares the channels alike, so their order does
  // not matter and RGB arrays go in as they are. Colour against gray turns
  // the colour side into gray with the luma weights of the blue, green, red
  // memory order, so that side is handed over in that order.
  const bool mixed = scene.channels != templ.channels;
  const TArrayImage sceneImage(root, scene, mixed);
  const TArrayImage templImage(root, templ, mixed);
  std::optional<TArrayImage> maskImage;
  if (mask != nullptr) maskImage.emplace(root, *mask, false);

  TKestrelRef<TKestrelVectorRect> rects;
  TKestrelRef<TKestrelVectorDouble> scores;
  int32_t count = 0;
  CheckKestrelCall(sceneImage.Get(), sceneImage.Get()->MatchTemplate(
                                         templImage.Get(), maskImage ? maskImage->Get() : nullptr,
                                         minScore, rects.Out(), scores.Out(), &count));
  std::vector<TMatchRecord> matches(count > 0 ? size_t(count) : 0);
  for (int32_t i = 0; i < count; ++i) {
    TKestrelRectValue rect{};
    CheckKestrelCall(rects.Get(), rects->ValueAt(i, &rect));
    TMatchRecord& match = matches[size_t(i)];
    CheckKestrelCall(scores.Get(), scores->ValueAt(i, &match.score));
    match.x = rect.x;
    match.y = rect.y;
    match.width = rect.width;
    match.height = rect.height;
  }
  return matches;
}
