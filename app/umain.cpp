// The main window, its creation handler and the template selection handler.
#include "umain.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "application.h"
#include "files.h"
#include "kestrel.h"
#include "maker.h"
#include "message_box.h"
#include "uInstallLayout.h"
#include "uKestrelPath.h"
#include "uMatch.h"
#include "uSceneActions.h"
#include "vantorproc.h"
#include "vantorview.h"
#include "vxexception.h"
#include "vxkestrelbridge.h"
#include "vxmview.h"
#include "vxsettings.h"
#include "vxxTextLayer.h"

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

  // The buttons follow the label, which keeps its place, then the minimum
  // score and the outcome of the last search.
  sceneButton_ = std::make_unique<platform::Button>(panel1_.get());
  sceneButton_->SetCaption("Scene\u2026");
  sceneButton_->SetBounds(label2_->Left() + label2_->Width() + 8, 13, 75, 25);
  sceneButton_->SetTabOrder(1);
  addTemplatesButton_ = std::make_unique<platform::Button>(panel1_.get());
  addTemplatesButton_->SetCaption("Add templates\u2026");
  addTemplatesButton_->SetBounds(sceneButton_->Left() + sceneButton_->Width() + 6, 13, 110, 25);
  addTemplatesButton_->SetTabOrder(2);

  minScoreEdit_ = std::make_unique<platform::SpinEdit>(panel1_.get());
  minScoreEdit_->SetRange(0, 100);
  minScoreEdit_->SetDecimals(1);
  minScoreEdit_->SetIncrement(0.5);
  minScoreEdit_->SetValue(DefaultMinScore);
  minScoreEdit_->SetBounds(addTemplatesButton_->Left() + addTemplatesButton_->Width() + 12, 15, 64,
                           21);
  minScoreEdit_->SetTabOrder(0);
  minScoreEdit_->OnChange = [this](platform::SpinEdit* sender) { MinScoreEditChange(sender); };

  matchStatus_ = std::make_unique<platform::Label>(panel1_.get());
  matchStatus_->SetBounds(minScoreEdit_->Left() + minScoreEdit_->Width() + 12, 19, 0, 13);

  mview1_ = std::make_unique<TVantorMView>(this);
  mview1_->SetBounds(0, 41, 157, 769);
  mview1_->SetBackground(clBtnFace);
  mview1_->SetGridWidth(1);
  mview1_->SetStoreType(vxtNormal);
  mview1_->SetThumbWidth(120);
  mview1_->SetThumbHeight(120);
  mview1_->SetTextMargin(0);
  mview1_->SetThumbnailOptionsEx(vxtxCenterThumbnailColumn | vxtxShowIconForUnknownFormat |
                                 vxtxShowIconWhileLoading | vxtxEnableInternalIcons |
                                 vxtxStretchSmallImages | vxtxAutoPadThumbnailColumns |
                                 vxtxCenterSingleFrame | vxtxShowPreviewWhileDragging);
  mview1_->SetMultiSelectionOptions(0);
  mview1_->SetSelectionColor(clRed);
  mview1_->SetStyle(vxmsFlat);
  mview1_->SetThumbnailsBackground(clBtnFace);
  mview1_->SetThumbnailsBackgroundSelected(clBtnFace);
  mview1_->SetThumbnailsBorderWidth(0);
  mview1_->SetThumbnailsBorderColor(clBlack);
  mview1_->OnImageSelect = [this](TVXCustomMView* sender, int idx) {
    VantorMView1ImageSelect(sender, idx);
  };
  mview1_->SetTabOrder(0);
  mview1_->SetAlign(platform::TAlign::alLeft);

  view1_ = std::make_unique<TVantorView>(this);
  view1_->SetBounds(157, 41, 879, 769);
  view1_->SetBackground(clBtnFace);
  view1_->SetZoomFilter(rfFastLinear);
  view1_->SetAutoShrink(true);
  view1_->SetTabOrder(1);
  view1_->SetAlign(platform::TAlign::alClient);

  sceneActions_ = std::make_unique<TSceneActions>(*this);
  imagesFolder_ = DemoImagesFolder();
  OnCreate = [this](platform::Form* sender) { FormCreate(sender); };
}

TMainForm::~TMainForm() {
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::ClearMatches() {
  view1_->LayersClear(false);
  matchStatus_->SetCaption("");
  templateChosen_ = false;
}

std::string MissingPlugInMessage() {
  return std::string(
             "This application requires the kestrel.dll plug-in, v8.1.5.0. Please download it "
             "from: ") +
         KestrelDownloadAddress;
}

bool RegisterKestrelPlugIn() {
  const std::string path = FindKestrelDLL();
  TVXGlobalSettings* settings = VXGlobalSettings();
  if (!path.empty())
    settings->RegisterPlugIns(path, vxpKestrel);
  else
    settings->RegisterPlugIns(vxpKestrel, true);
  return (settings->ActivePlugIns() & vxpKestrel) != 0;
}

void TMainForm::FormCreate(platform::Form*) {
  if (!RegisterKestrelPlugIn()) {
    platform::ShowInformation(platform::Application::Instance()
                                  ? platform::Application::Instance()->Title()
                                  : std::string(),
                              MissingPlugInMessage());
    if (platform::Application* app = platform::Application::Instance()) app->Terminate();
    return;
  }
  plugInActive_ = true;

  mview1_->SoftShadow().SetEnabled(true);
  const std::string& dir = imagesFolder_;
  // The doubled separator before each name is the file system's to accept.
  // A file that does not load leaves the view empty or the column shorter;
  // the window still starts, and the panel says which file and why.
  std::vector<std::string> failures;
  try {
    sceneLoaded_ = view1_->IO().LoadFromFile(dir + "/test.jpeg", true);
  } catch (const std::exception&) {
    // A missing or unreadable scene raises its file-open error; the reason is
    // found below.
  }
  // The report names a file without the doubled separator.
  auto failure = [&dir](const std::string& name) {
    const std::string file = dir + name.substr(1);
    const std::string reason = ImageFileFailure(file);
    return reason.empty() ? file + ": could not be read" : reason;
  };
  if (!sceneLoaded_) failures.push_back(failure("/test.jpeg"));
  KeepSceneForUndo(*this);
  for (const char* name : {"/mbike.png", "/bike.png", "/taxi.png", "/boy.png", "/plane.png"}) {
    bool loaded = false;
    try {
      loaded = mview1_->MIO().LoadFromFile(dir + name, false);
    } catch (const std::exception&) {
      // As for the scene: the reason is found on its own.
    }
    if (!loaded) failures.push_back(failure(name));
  }
  startupReport_ = RefusalSummary(failures, "not loaded");
  matchStatus_->SetCaption(startupReport_);
}

bool TMainForm::ClickThumbnail(int index) {
  if (index < 0 || index >= mview1_->ImageCount()) return false;
  const TRect r = mview1_->ThumbnailRect(index);
  if (r.Right <= r.Left || r.Bottom <= r.Top) return false;
  const int x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
  mview1_->SendMouseClick(platform::mbLeft, x, y);
  return true;
}

std::string MatchLabel(int number, double score) {
  return "#" + std::to_string(number) + " " +
         std::to_string(static_cast<long long>(std::trunc(score))) + "%";
}

void AddMatchLabel(TVantorView& view, const TRect& match, int number, double score) {
  view.LayersAdd(vxlkText, match);
  auto* label = static_cast<TVXTextLayer*>(view.CurrentLayer());
  // The outline is drawn inside the layer, whose size less the outline's
  // width must stay above 0: a box two pixels or less across takes a thinner
  // outline, and one pixel across is filled instead, so that no match goes
  // unmarked.
  const int across = std::min(match.Right - match.Left, match.Bottom - match.Top);
  const int borderWidth = std::clamp(across - 1, 0, 2);
  label->SetBorderColor(clRed);
  label->SetBorderWidth(borderWidth);
  if (borderWidth == 0) label->SetFillColor(clRed);
  label->SetOpacity(0.66);
  label->SetFontHeight(21);
  label->SetFontColor(clRed);
  label->SetFontStyle(platform::fsBold);
  label->SetWordWrap(false);
  label->SetTextAlignment(2);
  label->SetText(MatchLabel(number, score));
  label->SetTextOverflow(1);
}

namespace {

// Gives a borrowed template back to the thumbnail store however the run ends.
class BorrowedTemplate {
 public:
  BorrowedTemplate(TVantorMView& view, int index)
      : view_(view), index_(index), bitmap_(view.GetTVXBitmap(index, false)) {}
  ~BorrowedTemplate() {
    if (bitmap_ == nullptr) return;
    try {
      view_.ReleaseBitmap(index_, true);
    } catch (...) {
      // Only reached while the run's own error unwinds: that error is the
      // one the application reports.
    }
  }
  // The normal end of a run; an error of the store reaches the caller.
  void GiveBack() {
    if (std::exchange(bitmap_, nullptr) != nullptr) view_.ReleaseBitmap(index_, true);
  }
  BorrowedTemplate(const BorrowedTemplate&) = delete;
  BorrowedTemplate& operator=(const BorrowedTemplate&) = delete;
  TVXBitmap* Get() const { return bitmap_; }

 private:
  TVantorMView& view_;
  int index_;
  TVXBitmap* bitmap_;
};

}   // namespace

void TMainForm::VantorMView1ImageSelect(TVXCustomMView*, int idx) {
  TVantorView& view = *view1_;
  view.LayersClear(false);
  view.Proc().Undo(false);
  matchStatus_->SetCaption("");
  templateChosen_ = true;

  // Without a scene there is nowhere to look, and an entry whose image failed
  // to load has nothing to look for.
  if (!sceneLoaded_) {
    matchStatus_->SetCaption(startupReport_.empty() ? std::string("There is no scene to search")
                                                    : startupReport_);
    return;
  }
  BorrowedTemplate borrowed(*mview1_, idx);
  if (borrowed.Get() == nullptr) {
    matchStatus_->SetCaption("This template's image could not be read");
    return;
  }
  TMatchOutcome outcome;
  try {
    outcome =
        FindTemplateMatches(*view.VXBitmap(), *borrowed.Get(), nullptr, minScoreEdit_->Value());
  } catch (const EVXException& e) {
    // The library's refusal of this scene or template belongs beside the
    // controls: the user can pick another template without closing a box.
    matchStatus_->SetCaption(e.what());
    borrowed.GiveBack();
    return;
  }
  for (size_t i = 0; i < outcome.Matches.size(); ++i)
    AddMatchLabel(view, outcome.Matches[i].LabelRect(), int(i) + 1, outcome.Matches[i].Score);
  matchStatus_->SetCaption(outcome.NoContrast
                               ? MatchStatusText(0, outcome.Milliseconds) + ": " + NoContrastText
                               : MatchStatusText(outcome.Matches.size(), outcome.Milliseconds));
  borrowed.GiveBack();
}

void TMainForm::MinScoreEditChange(platform::SpinEdit*) {
  // The thumbnail view starts with its first entry selected; until the user
  // chose a template the scene stays unmarked.
  if (!templateChosen_) return;
  const int selected = mview1_->SelectedIndex();
  if (selected >= 0 && selected < mview1_->ImageCount())
    VantorMView1ImageSelect(mview1_.get(), selected);
}

std::string MatchStatusText(size_t count, double milliseconds) {
  return std::to_string(count) + (count == 1 ? " match in " : " matches in ") +
         std::to_string(std::llround(milliseconds)) + " ms";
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
  // An installed program keeps its plug-in in its own library folder.
  for (const std::string& folder : SystemPlugInFolders(exeFolder)) {
    const std::string found = FindKestrelInFolder(folder);
    if (!found.empty()) return found;
  }
  return std::string();
}

std::string FindKestrelDLL() { return FindKestrelDLL(platform::ExecutableFolder()); }
