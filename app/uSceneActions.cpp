/*
 * Carries out the main window's scene and template actions. The constructor binds lambdas that
 * capture `this` to the form's buttons and to both views, and the destructor unbinds them. A scene
 * is checked by RefusalBeforeReading and then read straight into the view's bitmap. Only a scene
 * that reads is snapshotted by KeepSceneForUndo, and a later failed open rolls back to that
 * snapshot. Templates are appended to the thumbnail column through its own reader. A cut runs from
 * mouse down through move to up in `drag_`; the release maps the corners to image pixels and hands
 * them to CutTemplate, which appends the crop and calls the form's selection handler. `adding_`
 * keeps a second add out while one is still running.
 */
#include "uSceneActions.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <memory>
#include <set>
#include <sstream>

#include "application.h"
#include "controls.h"
#include "file_dialog.h"
#include "files.h"
#include "formats.h"
#include "uMatchCommand.h"
#include "umain.h"
#include "vantorio.h"
#include "vantorproc.h"
#include "vantorview.h"
#include "vxmio.h"
#include "vxmview.h"
#include "vxxBitmaps.h"

namespace {

// Why a file cannot be taken as an image, before anything is read: empty
// when it may be one.
std::string RefusalBeforeReading(const std::string& file) {
  // In this order, a path that is a folder is reported as a folder whatever FileExists would say
  // of it.
  if (platform::DirectoryExists(file)) return file + ": a folder, not an image";
  if (!platform::FileExists(file)) return file + ": no such file";
  return std::string();
}

}   // namespace

// The reader's reason for refusing a file, found by loading it on its own;
// the thumbnail loader keeps no reason of its own.
std::string ImageFileFailure(const std::string& file) {
  if (std::string refusal = RefusalBeforeReading(file); !refusal.empty()) return refusal;
  // A local reader, not the view's, loads the file only to learn why it fails.
  TVantorIO io;
  std::string reason;
  try {
    // Readable means the load returned true and left a bitmap at least one pixel wide. A load that
    // returns true without such a bitmap falls through to LastError, which may be empty.
    if (io.LoadFromFile(file, true) && io.Bitmap() != nullptr && io.Bitmap()->Width() > 0)
      return std::string();
    reason = io.LastError();
  } catch (const std::exception& e) {
    reason = e.what();
  }
  // An empty reason still names the file, as in "a.png: could not be read".
  return file + ": " + (reason.empty() ? std::string("could not be read") : reason);
}

// For {"a: x", "b: y", "c: z"} and the default outcome this gives "a: x (and 2 more files not
// added)". No refusals give an empty text, and reporting that clears the panel.
std::string RefusalSummary(const std::vector<std::string>& refusals, const std::string& outcome) {
  if (refusals.empty()) return std::string();
  if (refusals.size() == 1) return refusals.front();
  return refusals.front() + " (and " + std::to_string(refusals.size() - 1) + " more files " +
         outcome + ")";
}

bool KeepSceneForUndo(TMainForm& form, int64_t noticeFromBytes) {
  TVantorView& view = *form.VantorView1();
  TVXBitmap* scene = view.VXBitmap();
  // For example, 4096-byte rows times 16384 rows make 64 MiB, which equals LongSnapshotBytes, so
  // that scene gets the notice.
  const int64_t bytes = scene != nullptr ? scene->RowLen() * scene->Height() : 0;
  if (bytes < noticeFromBytes) return view.Proc().SaveUndo(vxuImage, false);
  platform::Label& status = *form.MatchStatus();
  // The caption is kept so it can be put back after the write, whether or not the snapshot is
  // kept.
  const std::string shown = status.Caption();
  status.SetCaption("Keeping the scene for undo...");
  bool kept = false;
  {
    // The busy cursor lives only for this block, so it is gone before the caption is restored.
    platform::BusyCursor busy;
    // The notice and the cursor are on the screen before the long write.
    if (platform::Application* app = platform::Application::Instance()) app->ProcessPaintMessages();
    kept = view.Proc().SaveUndo(vxuImage, false);
  }
  status.SetCaption(shown);
  return kept;
}

TSceneActions::TSceneActions(TMainForm& form) : form_(form) {
  form_.SceneButton()->OnClick = [this](platform::Button* sender) { SceneButtonClick(sender); };
  form_.AddTemplatesButton()->OnClick = [this](platform::Button* sender) {
    AddTemplatesButtonClick(sender);
  };

  TVantorView& view = *form_.VantorView1();
  view.SetAcceptFiles(true);
  view.OnDropFiles = [this](platform::ViewControl*, const std::vector<std::string>& files, int,
                            int) { ViewDropFiles(files); };
  view.OnMouseDown = [this](platform::ViewControl*, platform::TMouseButton button,
                            platform::TShiftState shift, int x,
                            int y) { ViewMouseDown(button, shift, x, y); };
  view.OnMouseMove = [this](platform::ViewControl*, platform::TShiftState, int x, int y) {
    ViewMouseMove(x, y);
  };
  view.OnMouseUp = [this](platform::ViewControl*, platform::TMouseButton button,
                          platform::TShiftState, int x, int y) {
    // Only the release of the button that began the drag ends it; releasing the other button
    // during a drag is ignored.
    if (drag_.Active && button == drag_.Button) ViewMouseUp(x, y);
  };

  TVantorMView& thumbs = *form_.VantorMView1();
  thumbs.SetAcceptFiles(true);
  thumbs.OnDropFiles = [this](platform::ViewControl*, const std::vector<std::string>& files, int,
                              int) { AddTemplates(files); };
  thumbs.OnKeyDown = [this](platform::ViewControl*, uint16_t& key, platform::TShiftState shift) {
    // Only a bare Delete acts; with Shift, Ctrl or Alt held the key is left as it came.
    if (key != platform::VK_DELETE ||
        (shift & (platform::ssShift | platform::ssCtrl | platform::ssAlt)))
      return;
    DeleteSelectedTemplate();
    key = 0;
  };
}

// Each handler set in the constructor holds `this`, so every one of them is cleared here.
TSceneActions::~TSceneActions() {
  form_.SceneButton()->OnClick = nullptr;
  form_.AddTemplatesButton()->OnClick = nullptr;
  TVantorView& view = *form_.VantorView1();
  view.OnDropFiles = nullptr;
  view.OnMouseDown = nullptr;
  view.OnMouseMove = nullptr;
  view.OnMouseUp = nullptr;
  TVantorMView& thumbs = *form_.VantorMView1();
  thumbs.OnDropFiles = nullptr;
  thumbs.OnKeyDown = nullptr;
}

void TSceneActions::Report(const std::string& text) { form_.MatchStatus()->SetCaption(text); }

bool TSceneActions::OpenScene(const std::string& file) {
  std::string refusal = RefusalBeforeReading(file);
  TVantorView& view = *form_.VantorView1();
  if (refusal.empty()) {
    bool loaded = false;
    std::string reason;
    try {
      // The file is read straight into the view's own bitmap, which is why a failure further down
      // must roll it back.
      loaded = view.IO().LoadFromFile(file, true);
      if (!loaded) reason = view.IO().LastError();
    } catch (const std::exception& e) {
      reason = e.what();
    }
    TVXBitmap* scene = view.VXBitmap();
    // A load counts only when the bitmap has a positive width and a positive height.
    if (loaded && scene != nullptr && scene->Width() > 0 && scene->Height() > 0) {
      form_.ClearMatches();
      // The snapshot now holds this scene, and a later failed open undoes back to it. The result
      // of KeepSceneForUndo is not checked here.
      KeepSceneForUndo(form_);
      form_.SetSceneLoaded(true);
      return true;
    }
    refusal = file + ": " + (reason.empty() ? std::string("could not be read") : reason);
    // A reader that failed halfway may have left part of the file in the
    // view's bitmap; the snapshot holds the scene shown before.
    if (view.Proc().CanUndo()) view.Proc().Undo(false);
  }
  // Refusals found before reading and refusals from the reader both end here, and the scene shown
  // stays.
  Report(refusal);
  return false;
}

int TSceneActions::AddTemplates(const std::vector<std::string>& files) {
  // A drop that arrives while the window repaints during an add waits for
  // no one: the add under way owns the column and the panel.
  if (adding_) return 0;
  TVantorMView& thumbs = *form_.VantorMView1();
  std::vector<std::string> refusals;
  std::vector<std::string> images;
  // A folder with no image files is refused as a whole. Plain files pass unchecked here and are
  // tested one by one in the loop below.
  for (const std::string& file : files) {
    if (platform::DirectoryExists(file)) {
      std::vector<std::string> inside = ImageFilesInFolder(file);
      if (inside.empty()) refusals.push_back(file + ": no image files in this folder");
      images.insert(images.end(), inside.begin(), inside.end());
    } else {
      images.push_back(file);
    }
  }
  // The window repaints between files and shows how far the add is; input
  // waits until it is done.
  adding_ = true;
  // Resets `adding_` on every way out of the function, including an exception from a reader.
  struct TAddEnds {
    bool& adding;
    ~TAddEnds() { adding = false; }
  } addEnds{adding_};
  int added = 0;
  // Repainting after every small file would cost as much as reading it.
  std::chrono::steady_clock::time_point lastPaint;
  // `lastPaint` starts at the clock's epoch, so the first file normally paints at once.
  for (size_t i = 0; i < images.size(); ++i) {
    const std::string& file = images[i];
    // The panel shows, for example, "Adding templates: 3 of 10" before file 3 is read.
    Report("Adding templates: " + std::to_string(i + 1) + " of " + std::to_string(images.size()));
    const auto now = std::chrono::steady_clock::now();
    // With a 40 ms interval, 1000 small files read in 2 seconds repaint about 50 times rather than
    // 1000.
    if (now - lastPaint >= ProgressPaintInterval) {
      if (platform::Application* app = platform::Application::Instance())
        app->ProcessPaintMessages();
      lastPaint = now;
    }
    std::string refusal = RefusalBeforeReading(file);
    if (refusal.empty()) {
      bool loaded = false;
      try {
        loaded = thumbs.MIO().LoadFromFile(file, true);
      } catch (const std::exception& e) {
        refusal = file + ": " + e.what();
      }
      // A failed load has taken its entry away again.
      if (loaded)
        ++added;
      else if (refusal.empty())
        refusal = ImageFileFailure(file);
    }
    if (!refusal.empty()) refusals.push_back(refusal);
  }
  // With nothing refused, the empty summary also clears the progress text.
  Report(RefusalSummary(refusals));
  return added;
}

bool TSceneActions::DeleteSelectedTemplate() {
  TVantorMView& thumbs = *form_.VantorMView1();
  const int selected = thumbs.SelectedIndex();
  // A selection of -1 or past the last thumbnail deletes nothing.
  if (selected < 0 || selected >= thumbs.ImageCount()) return false;
  thumbs.DeleteImage(selected);
  // The labels shown belong to the last search, so they go with the template.
  form_.ClearMatches();
  return true;
}

bool TSceneActions::CutTemplate(const TRect& imageRect) {
  TVantorView& view = *form_.VantorView1();
  TVXBitmap* scene = view.VXBitmap();
  if (!form_.SceneLoaded() || scene == nullptr || scene->Width() <= 0 || scene->Height() <= 0) {
    Report("Open a scene first: there is nothing to cut a template from");
    return false;
  }
  // On a 100 x 50 scene, the rectangle {-5, 10, 20, 3} becomes left 0, right 20, top 3 and bottom
  // 10.
  const int left = std::clamp(std::min(imageRect.Left, imageRect.Right), 0, scene->Width() - 1);
  const int right = std::clamp(std::max(imageRect.Left, imageRect.Right), 0, scene->Width() - 1);
  const int top = std::clamp(std::min(imageRect.Top, imageRect.Bottom), 0, scene->Height() - 1);
  const int bottom = std::clamp(std::max(imageRect.Top, imageRect.Bottom), 0, scene->Height() - 1);
  // The corners are inclusive, so that example gives 21 x 8, which just meets MinCutSide.
  const int width = right - left + 1, height = bottom - top + 1;
  if (width < MinCutSide || height < MinCutSide) {
    Report("A template needs at least " + std::to_string(MinCutSide) + " x " +
           std::to_string(MinCutSide) + " pixels of the scene; this one has " +
           std::to_string(width) + " x " + std::to_string(height));
    return false;
  }
  // The scene's own pixels: the labels are layers above it, not part of it.
  TVXBitmap crop;
  // The crop keeps the scene's pixel format.
  if (!crop.Allocate(width, height, scene->PixelFormat())) {
    Report("Not enough memory for a template of " + std::to_string(width) + " x " +
           std::to_string(height));
    return false;
  }
  scene->CopyRectTo(&crop, left, top, 0, 0, width, height);
  TVantorMView& thumbs = *form_.VantorMView1();
  // The new template goes after the last one.
  const int index = thumbs.ImageCount();
  thumbs.InsertImage(index);
  thumbs.SetImage(index, &crop);
  thumbs.SetSelectedIndex(index);
  // Calls the form's selection handler directly, as if the new thumbnail had been chosen, so the
  // search runs at once.
  form_.VantorMView1ImageSelect(&thumbs, index);
  return true;
}

std::string TSceneActions::ImageFileFilter() {
  // The set removes duplicate patterns and sorts them, so "PNG" and "png" from two records give
  // one "*.png".
  std::set<std::string> patterns;
  for (const TVXFileFormatRef& record : VXFileFormats().Snapshot()) {
    // Records of formats this build carries no reader for are left out.
    if (!record || !record->ReadFunction || record->ReadFunction == VXInternalRead) continue;
    std::istringstream extensions(record->Extensions);
    for (std::string extension; std::getline(extensions, extension, ';');) {
      if (extension.empty()) continue;
      std::transform(extension.begin(), extension.end(), extension.begin(),
                     [](unsigned char c) { return char(std::tolower(c)); });
      patterns.insert("*." + extension);
    }
  }
  std::string list;
  for (const std::string& pattern : patterns) list += (list.empty() ? "" : " ") + pattern;
  // The result looks like "Images (*.bmp *.png);;All files (*)".
  return "Images (" + list + ");;All files (*)";
}

void TSceneActions::SceneButtonClick(platform::Button*) {
  const std::vector<std::string> chosen =
      platform::AskOpenFileNames(&form_, {"Open a scene", ImageFileFilter(), std::string(), false});
  // The scene dialog allows a single file; only the first name returned is used.
  if (!chosen.empty()) OpenScene(chosen.front());
}

void TSceneActions::AddTemplatesButtonClick(platform::Button*) {
  const std::vector<std::string> chosen =
      platform::AskOpenFileNames(&form_, {"Add templates", ImageFileFilter(), std::string(), true});
  if (!chosen.empty()) AddTemplates(chosen);
}

void TSceneActions::ViewDropFiles(const std::vector<std::string>& files) {
  // Zero files or several files are refused, and the scene stays.
  if (files.size() != 1) {
    Report("Drop one image file to open it as the scene");
    return;
  }
  OpenScene(files.front());
}

void TSceneActions::ViewMouseDown(platform::TMouseButton button, platform::TShiftState shift, int x,
                                  int y) {
  const bool cut =
      button == platform::mbRight || (button == platform::mbLeft && (shift & platform::ssShift));
  // A press while a drag is under way does not restart it.
  if (!cut || drag_.Active) return;
  // Both corners start at the press point, so a click without a move gives a one-pixel rectangle,
  // which CutTemplate refuses.
  drag_ = TCutDrag{true, button, x, y, x, y};
  form_.VantorView1()->ShowRubberBand(x, y, x, y);
}

void TSceneActions::ViewMouseMove(int x, int y) {
  if (!drag_.Active) return;
  drag_.X = x;
  drag_.Y = y;
  form_.VantorView1()->ShowRubberBand(drag_.X0, drag_.Y0, x, y);
}

void TSceneActions::ViewMouseUp(int x, int y) {
  TVantorView& view = *form_.VantorView1();
  // The drag ends before the cut, so a refused cut leaves no drag behind.
  view.HideRubberBand();
  drag_.Active = false;
  // Both corners are client pixels: each maps to the image pixel under it.
  const TRect rect{view.XScr2Bmp(drag_.X0), view.YScr2Bmp(drag_.Y0), view.XScr2Bmp(x),
                   view.YScr2Bmp(y)};
  CutTemplate(rect);
}
