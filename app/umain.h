// The demo's main window: the template column on the left, the scene view
// filling the rest and a caption panel on top; its creation handler finds and
// registers the vision plug-in and loads the scene and the templates.
#ifndef UMAIN_H
#define UMAIN_H

#include <memory>
#include <string>

#include "controls.h"

class TMainForm : public platform::Form {
 public:
  TMainForm();
  ~TMainForm() override;

  // The window's creation handler.
  void FormCreate(platform::Form* sender);

  platform::Panel* Panel1() const { return panel1_.get(); }
  platform::Label* Label2() const { return label2_.get(); }
  // The thumbnail column and the scene view; plain areas until the views exist.
  platform::Panel* VantorMView1() const { return mview1_.get(); }
  platform::Panel* VantorView1() const { return view1_.get(); }

 private:
  std::unique_ptr<platform::Panel> mview1_;
  std::unique_ptr<platform::Panel> view1_;
  std::unique_ptr<platform::Panel> panel1_;
  std::unique_ptr<platform::Label> label2_;
};

extern TMainForm* MainForm;

// The full name of the first acceptable vision plug-in file in a folder, or empty.
std::string FindKestrelInFolder(const std::string& folder);
// The full name of the vision plug-in file, or empty.
std::string FindKestrelDLL();
// The same, searching around a given executable folder (with a trailing separator).
std::string FindKestrelDLL(const std::string& exeFolder);

// The start-up message when the vision plug-in is not active.
std::string MissingPlugInMessage();

#endif
