#include "uMatchBatch.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "vantorio.h"
#include "vxexception.h"
#include "vxxBitmaps.h"

bool LoadImageFile(const std::string& file, TVXBitmap& target, std::string& reason) {
  TVantorIO io;
  bool loaded = false;
  reason.clear();
  try {
    loaded = io.LoadFromFile(file, true);
    if (!loaded) reason = io.LastError();
  } catch (const std::exception& e) {
    reason = e.what();
  }
  TVXBitmap* bitmap = io.Bitmap();
  if (!loaded || bitmap == nullptr || bitmap->Width() <= 0 || bitmap->Height() <= 0) {
    reason = file + ": " + (reason.empty() ? std::string("could not be read") : reason);
    return false;
  }
  // The pixels change hands: a large scene is never held twice.
  bitmap->MoveStorageTo(&target);
  return true;
}

namespace {

// A worker's own copies of the templates and the mask: handing a bitmap to
// the library may turn its rows or its palette, so no two threads share one.
struct WorkerImages {
  std::vector<std::unique_ptr<TVXBitmap>> Templates;
  std::unique_ptr<TVXBitmap> Mask;
};

WorkerImages CopyImages(const std::vector<TNamedTemplate>& templates, TVXBitmap* mask) {
  WorkerImages images;
  for (const TNamedTemplate& t : templates) {
    images.Templates.push_back(std::make_unique<TVXBitmap>());
    images.Templates.back()->Assign(t.Bitmap);
  }
  if (mask != nullptr) {
    images.Mask = std::make_unique<TVXBitmap>();
    images.Mask->Assign(mask);
  }
  return images;
}

TSceneOutcome MatchScene(const std::string& file, const std::vector<TNamedTemplate>& templates,
                         WorkerImages& images, double minScore) {
  TSceneOutcome outcome;
  outcome.Scene = file;
  TVXBitmap scene;
  if (!LoadImageFile(file, scene, outcome.Error)) return outcome;
  try {
    for (size_t t = 0; t < templates.size(); ++t)
      outcome.Results.push_back(
          {templates[t].File,
           FindTemplateMatches(scene, *images.Templates[t], images.Mask.get(), minScore)});
  } catch (const std::exception& e) {
    // The scene's line carries the refusal; the other scenes go on.
    outcome.Results.clear();
    outcome.Error = file + ": " + e.what();
  }
  return outcome;
}

}   // namespace

void MatchScenes(const std::vector<std::string>& scenes,
                 const std::vector<TNamedTemplate>& templates, TVXBitmap* mask, double minScore,
                 unsigned workers, const std::function<void(const TSceneOutcome&)>& finished) {
  workers = std::max(1u, std::min<unsigned>(workers, unsigned(scenes.size())));
  std::vector<WorkerImages> images;
  for (unsigned w = 0; w < workers; ++w) images.push_back(CopyImages(templates, mask));

  std::atomic<size_t> next{0};
  std::mutex reportLock;
  std::exception_ptr failure;
  auto work = [&](WorkerImages& own) {
    for (size_t i = next++; i < scenes.size(); i = next++) {
      TSceneOutcome outcome = MatchScene(scenes[i], templates, own, minScore);
      std::lock_guard<std::mutex> guard(reportLock);
      if (failure) return;
      try {
        finished(outcome);
      } catch (...) {
        // The first error of the caller's handler ends the run and is raised
        // on the calling thread.
        failure = std::current_exception();
        next = scenes.size();
        return;
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work, std::ref(images[w]));
  work(images[0]);
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}
