// The thumbnail view's filter (which entries are shown, where they go, what
// can be selected) and letter navigation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls.h"
#include "mview_support.h"
#include "view_control.h"
#include "vxmview.h"
#include "warning_sound.h"

namespace {

const std::vector<std::string> kNames = {"apple.png",   "Banana.jpg",    "cherry.png",
                                         "avocado.PNG", "blueberry.png", "apricot.jpg"};

struct Grid {
  ScopedTempFolder temp;
  std::unique_ptr<platform::Form> form = ShownForm(800, 600);
  std::unique_ptr<TVantorMView> view;

  Grid() {
    view = std::make_unique<TVantorMView>(form.get());
    view->SetBounds(0, 0, 500, 500);   // four 100-pixel columns
    ProcessEvents();
    for (size_t i = 0; i < kNames.size(); ++i) {
      view->InsertImage(int(i));
      TVXBitmap picture(20, 20, vx24RGB);
      picture.Fill(200);
      view->SetImage(int(i), &picture);
      view->SetImageFileName(int(i), "/fruit/" + kNames[i]);
    }
    view->Update();
  }

  std::vector<int> Shown() {
    std::vector<int> shown;
    for (int i = 0; i < view->ImageCount(); ++i)
      if (view->IsShown(i)) shown.push_back(i);
    return shown;
  }
};

}   // namespace

TEST(TVantorMViewFilter, PatternsChooseTheShownEntries) {
  struct Case {
    std::string filter;
    TVXSortBy field;
    std::vector<int> shown;
  };
  const std::vector<Case> cases = {
      {"", vxsbFileName, {0, 1, 2, 3, 4, 5}},
      {"*", vxsbFileName, {0, 1, 2, 3, 4, 5}},
      {"a*", vxsbNone, {0, 1, 2, 3, 4, 5}},   // no field: no filter
      {"a*", vxsbFileName, {0, 3, 5}},
      {"*.png", vxsbFileName, {0, 2, 3, 4}},   // any case
      {"b*;*.jpg", vxsbFileName, {1, 4, 5}},   // several patterns
      {"?????.png", vxsbFileName, {0}},
      {"/fruit/c*", vxsbFilePath, {2}},
      {"c*", vxsbFilePath, {}},
  };
  Grid g;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter + " field " + std::to_string(int(c.field)));
    g.view->SetFilterField(c.field);
    g.view->SetFilter(c.filter);
    EXPECT_EQ(g.Shown(), c.shown);
    EXPECT_EQ(g.view->ShownCount(), int(c.shown.size()));
  }
}

// Shown entries fill the grid in order without gaps; hidden ones have no
// place, no row or column, and a click or a key never reaches them.
TEST(TVantorMViewFilter, HiddenEntriesLeaveNoGapAndCannotBeSelected) {
  Grid g;
  TVantorMView& v = *g.view;
  v.SetFilterField(vxsbFileName);
  v.SetFilter("a*");   // entries 0, 3, 5
  const TRect first = v.ThumbnailRect(0);
  const TRect second = v.ThumbnailRect(3);
  const TRect third = v.ThumbnailRect(5);
  EXPECT_EQ(second.Left - first.Left, v.Layout().PitchWidth);
  EXPECT_EQ(third.Left - second.Left, v.Layout().PitchWidth);
  EXPECT_EQ(second.Top, first.Top);
  EXPECT_EQ(v.ThumbnailRect(1).Right, v.ThumbnailRect(1).Left);   // no rectangle
  EXPECT_EQ(v.MultiBitmap().Entry(1)->Row, -1);
  EXPECT_EQ(v.MultiBitmap().Entry(1)->Column, -1);
  EXPECT_TRUE(v.MultiBitmap().Entry(1)->Hidden);
  EXPECT_EQ(v.MultiBitmap().Entry(3)->Column, 1);
  // The point of the second cell is entry 3.
  EXPECT_EQ(v.ImageAtPos(second.Left + 5, second.Top + 5), 3);
  v.SetSelectedIndex(2);   // hidden: refused
  EXPECT_EQ(v.SelectedIndex(), -1);
  std::vector<int> selects;
  v.OnImageSelect = [&](TVXCustomMView*, int index) { selects.push_back(index); };
  for (uint16_t key :
       {uint16_t(platform::VK_RIGHT), uint16_t(platform::VK_RIGHT), uint16_t(platform::VK_RIGHT),
        uint16_t(platform::VK_LEFT), uint16_t(platform::VK_HOME), uint16_t(platform::VK_END)}) {
    uint16_t k = key;
    v.KeyDown(k, 0);
  }
  // Right from nothing takes the first shown entry; each step skips the hidden ones.
  EXPECT_EQ(selects, (std::vector<int>{0, 3, 5, 3, 0, 5}));
  uint16_t right = platform::VK_RIGHT;
  v.KeyDown(right, 0);   // past the last shown entry: nothing
  EXPECT_EQ(selects.size(), 6u);
}

TEST(TVantorMViewFilter, HidingTheSelectedEntrySelectsTheNearestShownOne) {
  struct Case {
    int selected;
    std::string filter;
    int expected;
  };
  for (const Case& c : {Case{1, "a*", 0}, Case{4, "a*", 3}, Case{2, "a*", 3}, Case{0, "a*", 0},
                        Case{2, "x*", -1}}) {
    SCOPED_TRACE(c.filter + " from " + std::to_string(c.selected));
    Grid g;
    g.view->SetSelectedIndex(c.selected);
    int changed = 0;
    g.view->OnSelectionChanged = [&](TVXCustomMView*) { ++changed; };
    g.view->SetFilterField(vxsbFileName);
    g.view->SetFilter(c.filter);
    EXPECT_EQ(g.view->SelectedIndex(), c.expected);
    EXPECT_EQ(changed, c.expected == c.selected ? 0 : 1);
  }
}

TEST(TVantorMViewFilter, OnFilterHasTheLastWord) {
  Grid g;
  g.view->OnFilter = [](TVXCustomMView*, int index, bool& show) { show = show && index % 2 == 0; };
  g.view->SetFilterField(vxsbFileName);
  g.view->SetFilter("*.png");   // 0, 2, 3, 4; the handler keeps the even ones
  EXPECT_EQ(g.Shown(), (std::vector<int>{0, 2, 4}));
}

// A letter or digit jumps to the next shown entry whose text starts with it,
// wrapping around; nothing found plays the warning sound and keeps the selection.
TEST(TVantorMViewLetters, JumpToTheNextEntryStartingWithTheLetter) {
  Grid g;
  TVantorMView& v = *g.view;
  int beeps = 0;
  platform::SetWarningSoundHandler([&] { ++beeps; });
  std::vector<int> selects;
  v.OnImageSelect = [&](TVXCustomMView*, int index) { selects.push_back(index); };
  auto press = [&](char c) {
    uint16_t key = uint16_t(c);
    v.KeyDown(key, 0);
  };
  // Without the option letters do nothing.
  press('A');
  EXPECT_EQ(v.SelectedIndex(), -1);
  v.SetKeyInteract(v.KeyInteract() | mkiLetterNavigation);
  struct Step {
    char key;
    int selected;
    int beeps;
  };
  const std::vector<Step> steps = {
      {'A', 0, 0}, {'A', 3, 0}, {'A', 5, 0}, {'A', 0, 0},   // apple, avocado, apricot, around again
      {'B', 1, 0},                                          // Banana: any case
      {'Z', 1, 1},                                          // nothing: the sound, no change
      {'C', 2, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(1, s.key));
    press(s.key);
    EXPECT_EQ(v.SelectedIndex(), s.selected);
    EXPECT_EQ(beeps, s.beeps);
  }
  EXPECT_EQ(selects, (std::vector<int>{0, 3, 5, 0, 1, 2}));
  // The filter's hidden entries are skipped; a shown text wins over the name.
  v.SetFilterField(vxsbFileName);
  v.SetFilter("*.png");
  v.SetSelectedIndex(0);
  press('A');
  EXPECT_EQ(v.SelectedIndex(), 3);
  v.SetDefaultBottomText(vxdtIndex);   // texts "1".."6"
  press('5');
  EXPECT_EQ(v.SelectedIndex(), 4);
  platform::SetWarningSoundHandler(nullptr);
}
