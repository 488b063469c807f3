// The main window and its creation handler.
#include "umain.h"

#include "application.h"
#include "files.h"
#include "kestrel.h"
#include "maker.h"
#include "message_box.h"
#include "uKestrelPath.h"
#include "vxsettings.h"

TMainForm* MainForm = nullptr;

TMainForm::TMainForm() {
  SetBounds(340, 110, 1036, 810);
  SetClientSize(1036, 810);
  SetCaption(std::string("Pattern Matching Demo - ") + MakerWebAddress);
  SetColor(clBtnFace);
  SetFont(platform::TFont{"Tahoma", -11, clWindowText, 0});
  SetPosition(platform::TPosition::poScreenCenter);
  SetWindowState(platform::TWindowState::wsMaximized);

  // Created in the order the designer aligns them: the top band first.
  panel1_ = std::make_unique<platform::Panel>(this);
  panel1_->SetBounds(0, 0, 1036, 41);
  panel1_->SetBevelOuter(platform::TBevelCut::bvNone);
  panel1_->SetTabOrder(2);
  panel1_->SetAlign(platform::TAlign::alTop);

  label2_ = std::make_unique<platform::Label>(panel1_.get());
  label2_->SetBounds(8, 19, 121, 13);
  label2_->SetCaption("Select a template to find:");

  mview1_ = std::make_unique<platform::Panel>(this);
  mview1_->SetBounds(0, 41, 157, 769);
  mview1_->SetBevelOuter(platform::TBevelCut::bvNone);
  mview1_->SetColor(clBtnFace);
  mview1_->SetTabOrder(0);
  mview1_->SetAlign(platform::TAlign::alLeft);

  view1_ = std::make_unique<platform::Panel>(this);
  view1_->SetBounds(157, 41, 879, 769);
  view1_->SetBevelOuter(platform::TBevelCut::bvNone);
  view1_->SetColor(clBtnFace);
  view1_->SetTabOrder(1);
  view1_->SetAlign(platform::TAlign::alClient);

  OnCreate = [this](platform::Form* sender) { FormCreate(sender); };
}

TMainForm::~TMainForm() {
  if (MainForm == this) MainForm = nullptr;
}

std::string MissingPlugInMessage() {
  return std::string("This application requires the kestrel.dll plug-in, v8.1.5.0. Please download it from: ") +
         KestrelDownloadAddress;
}

void TMainForm::FormCreate(platform::Form*) {
  const std::string path = FindKestrelDLL();
  TVXGlobalSettings* settings = VXGlobalSettings();
  if (!path.empty())
    settings->RegisterPlugIns(path, vxpKestrel);
  else
    settings->RegisterPlugIns(vxpKestrel, true);

  if (!(settings->ActivePlugIns() & vxpKestrel)) {
    platform::ShowInformation(platform::Application::Instance()
                                  ? platform::Application::Instance()->Title()
                                  : std::string(),
                              MissingPlugInMessage());
    if (platform::Application* app = platform::Application::Instance()) app->Terminate();
    return;
  }
  // The scene, its undo snapshot and the templates load here once the views
  // exist; until then the two areas stay empty.
}

std::string FindKestrelInFolder(const std::string& folder) {
  for (const char* name : PlugInLibraryNames) {
    const std::string candidate =
        (folder.empty() ? std::string() : platform::IncludeTrailingPathDelimiter(folder)) + name;
    // The general imaging library's names are never taken for the vision plug-in.
    if (platform::FileExists(candidate) && std::string(name).find("vxlib") == std::string::npos)
      return candidate;
  }
  return std::string();
}

std::string FindKestrelDLL(const std::string& exeFolder) {
  CheckPlugInFiles(exeFolder, vxpKestrel);
  VXGlobalSettings()->SetDebugLogEnabled(true);
  for (const char* relative : {"", "../../Binaries/", "../", "../../"}) {
    const std::string found = FindKestrelInFolder(exeFolder + relative);
    if (!found.empty()) return found;
  }
  return std::string();
}

std::string FindKestrelDLL() { return FindKestrelDLL(platform::ExecutableFolder()); }
