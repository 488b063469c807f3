// The demo's main window: the template column on the left, the scene view
// filling the rest and a caption panel on top; its creation handler finds and
// registers the vision plug-in and loads the scene and the templates, and its
// selection handler marks every match of the chosen template in the scene.
#ifndef UMAIN_H
#define UMAIN_H

#include <memory>
#include <string>

#include "controls.h"
#include "vxtypes.h"

class TSceneActions;
class TVantorMView;
class TVantorView;
class TVXCustomMView;

class TMainForm : public platform::Form {
 public:
  TMainForm();
  ~TMainForm() override;

  // The window's creation handler.
  void FormCreate(platform::Form* sender);
  // The thumbnail view's OnImageSelect handler: finds the selected template
  // in the scene and puts one labelled box over each match.
  void VantorMView1ImageSelect(TVXCustomMView* sender, int idx);

  // Clicks the centre of thumbnail `index` as a user would; false when no
  // thumbnail has that index.
  bool ClickThumbnail(int index);

  platform::Panel* Panel1() const { return panel1_.get(); }
  platform::Label* Label2() const { return label2_.get(); }
  // Open the user's own scene and templates, right of the label.
  platform::Button* SceneButton() const { return sceneButton_.get(); }
  platform::Button* AddTemplatesButton() const { return addTemplatesButton_.get(); }
  // Opening scenes and templates, deleting and cutting templates.
  TSceneActions& SceneActions() const { return *sceneActions_; }
  // The lowest score that counts as a match, right of the label; a change
  // searches the selected template again.
  platform::SpinEdit* MinScoreEdit() const { return minScoreEdit_.get(); }
  // The outcome of the last search: "n matches in t ms", or the vision
  // library's refusal of the input.
  platform::Label* MatchStatus() const { return matchStatus_.get(); }
  TVantorMView* VantorMView1() const { return mview1_.get(); }
  TVantorView* VantorView1() const { return view1_.get(); }

  // The folder the scene and the templates are read from, with a trailing
  // separator: the executable's folder unless a test chose another before
  // the creation handler ran.
  const std::string& ImagesFolder() const { return imagesFolder_; }
  void SetImagesFolder(const std::string& folder) { imagesFolder_ = folder; }

  // Whether the creation handler found the vision plug-in active; without
  // it the program ends at once.
  bool PlugInActive() const { return plugInActive_; }

  // Whether the view holds a scene to search.
  bool SceneLoaded() const { return sceneLoaded_; }
  void SetSceneLoaded(bool value) { sceneLoaded_ = value; }
  // Takes the labels off the scene and empties the report; the minimum score
  // then searches nothing until the user chooses a template again.
  void ClearMatches();

 private:
  void MinScoreEditChange(platform::SpinEdit* sender);

  std::string imagesFolder_;
  std::string startupReport_;   // the files start-up could not load, and why
  bool plugInActive_ = false;
  bool sceneLoaded_ = false;
  bool templateChosen_ = false;
  std::unique_ptr<TVantorMView> mview1_;
  std::unique_ptr<TVantorView> view1_;
  std::unique_ptr<platform::Panel> panel1_;
  std::unique_ptr<platform::Label> label2_;
  std::unique_ptr<platform::Button> sceneButton_;
  std::unique_ptr<platform::Button> addTemplatesButton_;
  std::unique_ptr<platform::SpinEdit> minScoreEdit_;
  std::unique_ptr<platform::Label> matchStatus_;
  std::unique_ptr<TSceneActions> sceneActions_;
};

extern TMainForm* MainForm;

// The full name of the first acceptable vision plug-in file in a folder, or empty.
std::string FindKestrelInFolder(const std::string& folder);
// The full name of the vision plug-in file, or empty.
std::string FindKestrelDLL();
// The same, searching around a given executable folder (with a trailing separator).
std::string FindKestrelDLL(const std::string& exeFolder);

// Finds the vision plug-in and registers it; true when it is active.
bool RegisterKestrelPlugIn();

// The start-up message when the vision plug-in is not active.
std::string MissingPlugInMessage();

// The panel's report of a search: "n matches in t ms" ("1 match" for one), t rounded to whole
// milliseconds.
std::string MatchStatusText(size_t count, double milliseconds);

// The label of a match: "#", its number, a blank, the score truncated toward
// zero and "%".
std::string MatchLabel(int number, double score);

// Puts one text layer with the label settings over a match rectangle.
void AddMatchLabel(TVantorView& view, const TRect& match, int number, double score);

#endif
