// Many scenes searched for the same templates, side by side on the
// processor's cores: each worker loads a scene, searches it for every
// template through the program's one matching step, and hands the scene's
// outcome on as soon as it is done.
#ifndef UMATCHBATCH_H
#define UMATCHBATCH_H

#include <functional>
#include <string>
#include <vector>

#include "uMatch.h"

class TVXBitmap;

// A template as given and its loaded image.
struct TNamedTemplate {
  std::string File;
  TVXBitmap* Bitmap = nullptr;
};

// One template's search in one scene.
struct TTemplateResult {
  std::string File;
  TMatchOutcome Outcome;
};

// One scene's search: the results per template in the given order, or why
// the scene could not be searched (then no results).
struct TSceneOutcome {
  std::string Scene;
  std::string Error;
  std::vector<TTemplateResult> Results;
};

// Loads an image the way the window loads its images; false with the reader's
// reason ("FILE: reason") when it does not load.
bool LoadImageFile(const std::string& file, TVXBitmap& target, std::string& reason);

// Searches every scene for every template (with `mask` when not null) on
// `workers` threads (at least one). `finished` runs for each scene as it
// completes, one call at a time, in the order the scenes finish.
void MatchScenes(const std::vector<std::string>& scenes,
                 const std::vector<TNamedTemplate>& templates, TVXBitmap* mask, double minScore,
                 unsigned workers, const std::function<void(const TSceneOutcome&)>& finished);

#endif
