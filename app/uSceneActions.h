// The user's own images in the main window: a scene opened by button or by
// dropping a file on the view, templates added by button or by dropping files
// on the thumbnail column, the Delete key on the column, and a template cut
// from the scene by dragging a rectangle with the right button (or Shift and
// the left one). Every refusal is reported in the panel beside the controls,
// and the current scene and templates stay as they were.
#ifndef USCENEACTIONS_H
#define USCENEACTIONS_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "view_control.h"
#include "vxtypes.h"

class TMainForm;

// The smallest side of a template cut from the scene, in image pixels: a
// shorter drag is taken for a slip of the hand.
constexpr int MinCutSide = 8;

// Why an image file cannot be read: "FILE: reason", found by reading it on
// its own; empty when it reads.
std::string ImageFileFailure(const std::string& file);

// The first of several refusals, and how many more files there were
// "(and 2 more files <outcome>)".
std::string RefusalSummary(const std::vector<std::string>& refusals,
                           const std::string& outcome = "not added");

// While files are added, the window repaints at most this often.
constexpr std::chrono::milliseconds ProgressPaintInterval{40};

// A scene of this many bytes or more takes long to keep for undo.
constexpr int64_t LongSnapshotBytes = int64_t(64) << 20;

// Takes the undo snapshot of the scene the searches restore. From
// `noticeFromBytes` on, the panel says "Keeping the scene for undo..." and
// the cursor shows the program busy, both painted before the write starts;
// the panel's text is back as it was afterwards. False when the snapshot
// could not be written.
bool KeepSceneForUndo(TMainForm& form, int64_t noticeFromBytes = LongSnapshotBytes);

class TSceneActions {
 public:
  // Wires the form's buttons, the views' drops and keys and the scene's
  // mouse events to the actions below.
  explicit TSceneActions(TMainForm& form);
  // Takes its handlers off the controls, which may outlive it.
  ~TSceneActions();
  TSceneActions(const TSceneActions&) = delete;
  TSceneActions& operator=(const TSceneActions&) = delete;

  // Loads a file as the new scene: the labels go, the undo snapshot is taken
  // anew. False, with the reason in the panel, when the file is no readable
  // image; the scene shown before stays.
  bool OpenScene(const std::string& file);
  // Appends image files to the thumbnail column; a folder gives its image
  // files. The number of templates added; a file that cannot be read is
  // named with its reason in the panel and the others are still added.
  // While it runs the panel says "Adding templates: n of m" and the window
  // repaints (every ProgressPaintInterval); a second add asked meanwhile
  // adds nothing.
  int AddTemplates(const std::vector<std::string>& files);
  // Removes the selected template and the labels of its last search; false
  // when none is selected.
  bool DeleteSelectedTemplate();
  // Adds the scene's pixels inside an image rectangle (inclusive corners, in
  // any order; clipped to the scene) as a new template without a mask,
  // selects it and searches it at once. False, with the reason in the panel,
  // without a scene or for a rectangle smaller than MinCutSide.
  bool CutTemplate(const TRect& imageRect);

  // The buttons' handlers: a file dialog, then the actions above.
  void SceneButtonClick(platform::Button* sender);
  void AddTemplatesButtonClick(platform::Button* sender);

  // The image files the dialogs offer, by the extensions the registry reads.
  static std::string ImageFileFilter();

 private:
  void ViewMouseDown(platform::TMouseButton button, platform::TShiftState shift, int x, int y);
  void ViewMouseMove(int x, int y);
  void ViewMouseUp(int x, int y);
  void ViewDropFiles(const std::vector<std::string>& files);
  void Report(const std::string& text);

  TMainForm& form_;
  // A rectangle being dragged on the scene, in client pixels.
  struct TCutDrag {
    bool Active = false;
    platform::TMouseButton Button = platform::mbRight;
    int X0 = 0, Y0 = 0, X = 0, Y = 0;
  } drag_;
  bool adding_ = false;
};

#endif
