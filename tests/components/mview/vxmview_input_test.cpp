// Keys, shortcuts and scroll-bar messages of the thumbnail view, sent
// through the window system to the demonstration's column: which entry
// they select, where the view scrolls, and what the window then shows.
#include <gtest/gtest.h>

#include <vector>

#include "demo_column_support.h"
#include "mview_support.h"

namespace {

class ThumbnailKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    AddTemplates(*view, 10);
    view->OnImageSelect = [this](TVXCustomMView*, int i) { selected.push_back(i); };
    ProcessEvents();
  }
  void Press(uint16_t key, platform::TShiftState shift = 0) {
    view->SendKey(key, shift);
    ProcessEvents();
  }
  // Whether the red selection outline runs along the frame's bottom edge on screen.
  bool OutlineShownBelow(const Screen& screen, int index) {
    const TRect f = view->ThumbnailRect(index);
    for (int y = f.Bottom - 1; y <= f.Bottom + 1; ++y)
      if (y >= 0 && y < view->ClientHeight() && Reddish(screen.At(f.Left + 60, y))) return true;
    return false;
  }

  ScopedTempFolder temp;
  std::unique_ptr<platform::Form> form = ShownForm(1036, 810);
  std::unique_ptr<TVantorMView> view = DemoView(form.get());
  std::vector<int> selected;
};

}   // namespace

// Ten 124-pixel rows in a 767-pixel client: six rows make a page, and the
// scroll range is 4 + 124 * 10 - 767 = 477.
TEST_F(ThumbnailKeys, PageAndEndKeysMoveTheSelectionAndShowTheWholeCell) {
  view->SetSelectedIndex(0);
  ASSERT_EQ(view->Layout().ScrollRangeY, 477);
  struct Step {
    uint16_t Key;
    int Selected;
    int ViewY;
  } steps[] = {
      {platform::VK_NEXT, 6, 4 + 124 * 6 + 124 - 767},   // the cell's bottom at the bottom
      {platform::VK_END, 9, 477},                        // the cell's border included
      {platform::VK_PRIOR, 3, 124 * 3},                  // the cell's top at the top
      {platform::VK_UP, 2, 124 * 2},
      {platform::VK_DOWN, 3, 124 * 2},   // wholly in view already: no scroll
      {platform::VK_HOME, 0, 0},
      {platform::VK_PRIOR, 0, 0},   // nothing before the first page
  };
  std::vector<int> expected;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Key);
    Press(s.Key);
    EXPECT_EQ(view->SelectedIndex(), s.Selected);
    EXPECT_EQ(view->ViewY(), s.ViewY);
    if (expected.empty() || expected.back() != s.Selected) expected.push_back(s.Selected);
    const Screen screen = Grab(*view);
    EXPECT_TRUE(OutlineShownBelow(screen, s.Selected));
  }
  EXPECT_EQ(selected, expected);
}

TEST_F(ThumbnailKeys, SingleModeKeysChooseTheShownEntry) {
  view->SetDisplayMode(mdSingle);
  view->SetSelectedIndex(2);
  struct Step {
    uint16_t Key;
    int Shown;
  } steps[] = {
      {platform::VK_UP, 3},    {platform::VK_RIGHT, 4}, {platform::VK_LEFT, 3},
      {platform::VK_DOWN, 2},  {platform::VK_NEXT, 9},  {platform::VK_RIGHT, 9},
      {platform::VK_PRIOR, 0}, {platform::VK_LEFT, 0},  {platform::VK_END, 9},
      {platform::VK_HOME, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Key);
    Press(s.Key);
    EXPECT_EQ(view->SelectedIndex(), s.Shown);
    // The one frame shown is centred; its picture covers the client's centre.
    const Screen screen = Grab(*view);
    EXPECT_EQ(screen.At(view->ClientWidth() / 2, view->ClientHeight() / 2),
              TemplateColour(s.Shown));
  }
  EXPECT_EQ(selected, (std::vector<int>{3, 4, 3, 2, 9, 0, 9, 0}));
}

TEST_F(ThumbnailKeys, ZoomShortcutsStepTheLevelsUnlessTheApplicationCancels) {
  std::vector<TVXKeyboardShortcut> asked;
  bool cancel = false;
  view->OnKeyboardShortcut = [&](TVXCustomMView*, TVXKeyboardShortcut s, bool& c) {
    asked.push_back(s);
    c = cancel;
  };
  struct Step {
    uint16_t Key;
    double Zoom;
  } steps[] = {
      {platform::VK_ADD, 150},      {platform::VK_ADD, 200},     {platform::VK_SUBTRACT, 150},
      {platform::VK_SUBTRACT, 100}, {platform::VK_SUBTRACT, 75}, {'0', 100},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Key);
    Press(s.Key, platform::ssCtrl);
    EXPECT_EQ(view->Zoom(), s.Zoom);
    EXPECT_EQ(view->Layout().FrameWidth, int(120 * s.Zoom / 100));
  }
  EXPECT_EQ(asked.size(), std::size(steps));
  EXPECT_EQ(asked[0], vxksZoomIn);
  EXPECT_EQ(asked[2], vxksZoomOut);
  EXPECT_EQ(asked[5], vxksZoom100);
  cancel = true;
  Press(platform::VK_ADD, platform::ssCtrl);
  EXPECT_EQ(view->Zoom(), 100);
  // Without Ctrl the key is no shortcut.
  Press(platform::VK_ADD);
  EXPECT_EQ(view->Zoom(), 100);
  EXPECT_TRUE(selected.empty());
}

TEST_F(ThumbnailKeys, SelectAllOutlinesEveryEntryInMultiSelectMode) {
  Press('A', platform::ssCtrl);
  EXPECT_EQ(view->MultiSelectedImagesCount(), 0);   // single-select: nothing happens
  view->SetEnableMultiSelect(true);
  bool refuse = true;
  view->OnSelectionChanging = [&](TVXCustomMView*, int index, bool& allow) {
    if (index == -99) allow = !refuse;
  };
  Press('A', platform::ssCtrl);
  EXPECT_EQ(view->MultiSelectedImagesCount(), 0);
  refuse = false;
  Press('A', platform::ssCtrl);
  EXPECT_EQ(view->MultiSelectedImagesCount(), 10);
  EXPECT_EQ(view->SelectedIndex(), 9);
  const Screen screen = Grab(*view);
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(OutlineShownBelow(screen, k)) << k;
}

// The vertical bar's messages through the toolkit: a line is a cell pitch
// (or LineStep), a page the client height; the thumb's position counts in
// pixels while the range fits 16 bits.
TEST_F(ThumbnailKeys, ScrollBarLinesPagesAndThumb) {
  ASSERT_TRUE(view->VScrollBarShown());
  struct Step {
    platform::TScrollCode Code;
    int Pos;
    int LineStep;
    int ViewY;
  } steps[] = {
      {platform::SB_LINEDOWN, 0, -1, 124}, {platform::SB_LINEDOWN, 0, -1, 248},
      {platform::SB_LINEUP, 0, -1, 124},   {platform::SB_PAGEDOWN, 0, -1, 477},
      {platform::SB_PAGEUP, 0, -1, 0},     {platform::SB_BOTTOM, 0, -1, 477},
      {platform::SB_TOP, 0, -1, 0},        {platform::SB_THUMBTRACK, 200, -1, 200},
      {platform::SB_LINEDOWN, 0, 10, 210}, {platform::SB_LINEUP, 0, 10, 200},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.Code << " to " << s.ViewY);
    view->VScrollBarParams().LineStep = s.LineStep;
    view->SendScrollBarAction(platform::SB_VERT, s.Code, s.Pos);
    ProcessEvents();
    EXPECT_EQ(view->ViewY(), s.ViewY);
    // The first entry whose frame is wholly in view shows its picture there.
    const int k = (s.ViewY + 123) / 124;
    const TRect f = view->ThumbnailRect(k);
    EXPECT_EQ(f.Top, 4 + 124 * k - s.ViewY);
    const Screen screen = Grab(*view);
    EXPECT_EQ(screen.At(f.Left + 10 + 50, f.Top + 26 + 33), TemplateColour(k));
  }
  EXPECT_TRUE(selected.empty());
}

// Ctrl and the wheel set to vxmwZoomView step through the view levels:
// towards the user to the wider styles, away to the large flat zooms.
TEST_F(ThumbnailKeys, WheelZoomViewStepsThroughTheViewLevels) {
  view->MouseWheelParamsAlt().Action = vxmwZoomView;
  std::vector<int> kinds;
  view->OnViewChange = [&](TVXView*, int kind) { kinds.push_back(kind); };
  struct Step {
    int Delta;
    TVXMStyle Style;
    double Zoom;
  } steps[] = {
      {120, vxmsLargeFlat, 150}, {120, vxmsLargeFlat, 200},    {-120, vxmsLargeFlat, 150},
      {-120, vxmsFlat, 150},     {-120, vxmsFlatAndWide, 150},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.Delta << " to " << int(s.Style));
    view->SendMouseWheel(s.Delta, 70, 300, platform::ssCtrl);
    ProcessEvents();
    EXPECT_EQ(view->Style(), s.Style);
    EXPECT_EQ(view->Zoom(), s.Zoom);
  }
  EXPECT_EQ(kinds, std::vector<int>(std::size(steps), 2));
}

// Right to left: the first thumbnail is the rightmost of its row, and Left
// moves on to the next entry.
TEST_F(ThumbnailKeys, RightToLeftRowsAndArrowKeys) {
  view->SetBounds(0, 41, 500, 769);
  view->SetGridWidth(3);
  view->SetRightToLeft(true);
  view->SetSelectedIndex(0);
  ProcessEvents();
  const TRect first = view->ThumbnailRect(0);
  const TRect second = view->ThumbnailRect(1);
  EXPECT_GT(first.Left, second.Left);
  const Screen screen = Grab(*view);
  for (int k : {0, 1, 2}) {
    const TRect f = view->ThumbnailRect(k);
    EXPECT_EQ(screen.At(f.Left + 60, f.Top + 60), TemplateColour(k)) << k;
  }
  Press(platform::VK_LEFT);
  EXPECT_EQ(view->SelectedIndex(), 1);
  Press(platform::VK_RIGHT);
  EXPECT_EQ(view->SelectedIndex(), 0);
  Press(platform::VK_RIGHT);   // nothing before the first entry
  EXPECT_EQ(view->SelectedIndex(), 0);
  // A click on the rightmost cell selects the first entry.
  view->SetSelectedIndex(2);
  view->SendMouseClick(platform::mbLeft, first.Left + 60, first.Top + 60);
  ProcessEvents();
  EXPECT_EQ(view->SelectedIndex(), 0);
  EXPECT_EQ(selected, (std::vector<int>{1, 0, 0}));
}
