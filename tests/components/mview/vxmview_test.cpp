// The thumbnail view in a real window, offscreen: where thumbnails and their
// pictures land on screen, the selection frame, scroll bars, screen scaling,
// the loader's entries and selection, mouse and key selection with their
// events, and borrowing bitmaps through the view.
#include "vxmview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "controls.h"
#include "demo_column_support.h"
#include "gdi_bitmap.h"
#include "jpegfilt.h"
#include "mview_support.h"
#include "vxmview_icons.h"

namespace {

// The demonstration's column in a shown form, stores in a private folder.
class TVantorMViewDemo : public ::testing::Test {
 protected:
  ScopedTempFolder temp;
  std::unique_ptr<platform::Form> form = ShownForm(1036, 810);
  std::unique_ptr<TVantorMView> view = DemoView(form.get());
};

}   // namespace

// Frame k at left 15 and top 4 + 124 k, the template stretched to 99 x 66
// and drawn with its shadow at vertical offset 16 in the 120 x 120 box.
TEST_F(TVantorMViewDemo, DemonstrationColumnOnScreen) {
  AddTemplates(*view, 5);
  EXPECT_EQ(view->ClientWidth(), 155);
  EXPECT_EQ(view->ClientHeight(), 767);
  EXPECT_FALSE(view->VScrollBarShown());
  const Screen screen = Grab(*view);
  const TRGB face = screen.At(2, 2);   // the view's background
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    const TRect frame = view->ThumbnailRect(k);
    EXPECT_EQ(frame.Left, 15);
    EXPECT_EQ(frame.Top, 4 + 124 * k);
    // The picture: (120 - 87) div 2 = 16 down in the box, the shadow canvas
    // puts it 10 further in from its top-left corner.
    const int left = 15 + (120 - 120) / 2 + 10;
    const int top = 4 + 124 * k + 16 + 10;
    EXPECT_EQ(screen.At(left, top), TemplateColour(k));
    EXPECT_EQ(screen.At(left + 98, top + 65), TemplateColour(k));
    EXPECT_EQ(screen.At(left + 50, top + 33), TemplateColour(k));
    EXPECT_NE(screen.At(left - 1, top + 33), TemplateColour(k));
    EXPECT_NE(screen.At(left + 99, top + 33), TemplateColour(k));
    EXPECT_NE(screen.At(left + 50, top + 66), TemplateColour(k));
    // The shadow falls below and right of the picture, darker than the face.
    const TRGB shade = screen.At(left + 99 + 2, top + 66 + 2);
    EXPECT_LT(shade.g, face.g);
    // Above-left of the picture the frame shows the face colour.
    EXPECT_EQ(screen.At(left - 8, top - 8), face);
  }
  EXPECT_EQ(face, kBtnFace);
}

TEST_F(TVantorMViewDemo, SelectedThumbnailHasARedRoundedFrame) {
  AddTemplates(*view, 3);
  view->SetSelectedIndex(1);
  const Screen screen = Grab(*view);
  auto redAround = [&](int k) {
    const TRect f = view->ThumbnailRect(k);
    int hits = 0;
    for (int dy = -1; dy <= 1; ++dy) hits += Reddish(screen.At(f.Left + 60, f.Top + dy)) ? 1 : 0;
    for (int dx = -1; dx <= 1; ++dx) hits += Reddish(screen.At(f.Left + dx, f.Top + 60)) ? 1 : 0;
    for (int dy = -1; dy <= 1; ++dy) hits += Reddish(screen.At(f.Left + 60, f.Bottom + dy)) ? 1 : 0;
    return hits;
  };
  EXPECT_GE(redAround(1), 3);
  EXPECT_EQ(redAround(0), 0);
  EXPECT_EQ(redAround(2), 0);
  // Rounded: the very corner of the frame stays unpainted.
  const TRect f = view->ThumbnailRect(1);
  EXPECT_FALSE(Reddish(screen.At(f.Left, f.Top)));
}

// SelectionWidth 3 without rounded frames: three 1-pixel rectangles growing
// outward from the frame rectangle.
TEST_F(TVantorMViewDemo, WideSelectionFrameGrowsOutward) {
  AddTemplates(*view, 2);
  view->SetSelectionWidth(3);
  view->SetRoundedFrames(false);
  view->SetSelectedIndex(0);
  Screen screen = Grab(*view);
  const TRect f = view->ThumbnailRect(0);
  const int mid = f.Top + 60;
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(screen.At(f.Left - k, mid), (TRGB{0, 0, 255})) << k;
    EXPECT_EQ(screen.At(f.Left + 120 + k, mid), (TRGB{0, 0, 255})) << k;
  }
  EXPECT_NE(screen.At(f.Left - 3, mid), (TRGB{0, 0, 255}));
  EXPECT_NE(screen.At(f.Left + 1, mid), (TRGB{0, 0, 255}));
  // Rounded with a 3-pixel pen: one rounded rectangle about a pixel outside.
  view->SetRoundedFrames(true);
  screen = Grab(*view);
  int red = 0;
  for (int dx = -3; dx <= 1; ++dx) red += Reddish(screen.At(f.Left + dx, mid)) ? 1 : 0;
  EXPECT_GE(red, 2);
  EXPECT_FALSE(Reddish(screen.At(f.Left + 3, mid)));
}

TEST_F(TVantorMViewDemo, TenEntriesBringAScrollBarAndALayoutWithTheNarrowerClient) {
  AddTemplates(*view, 5);
  EXPECT_FALSE(view->VScrollBarShown());
  AddTemplates(*view, 5);
  ProcessEvents();
  EXPECT_TRUE(view->VScrollBarShown());
  EXPECT_EQ(view->ClientWidth(), 155 - 17);
  EXPECT_EQ(view->ThumbnailRect(0).Left, (138 - 124) / 2);
  EXPECT_EQ(view->Layout().ScrollRangeY, 4 + 10 * 124 - 767);
  // The last thumbnail comes into view when scrolled to the end.
  view->ScrollMessage(platform::SB_VERT, platform::SB_BOTTOM, 0);
  EXPECT_EQ(view->ViewY(), view->Layout().ScrollRangeY);
  const Screen screen = Grab(*view);
  const TRect last = view->ThumbnailRect(9);
  EXPECT_EQ(last.Top, 4 + 124 * 9 - view->ViewY());
  EXPECT_EQ(screen.At(7 + 10 + 50, last.Top + 26 + 33), TemplateColour(4));
}

TEST_F(TVantorMViewDemo, AutoScaleAt144DpiGives180PixelFrames) {
  ASSERT_TRUE(AutoScaleEnabled());
  view->SetScreenPixelsPerInch(144);
  AddTemplates(*view, 1);
  EXPECT_EQ(view->Layout().FrameWidth, 180);
  EXPECT_EQ(view->Layout().FrameHeight, 180);
  const TRect f = view->ThumbnailRect(0);
  EXPECT_EQ(f.Right - f.Left, 180);
  SetAutoScaleEnabled(false);
  view->SetScreenPixelsPerInch(144);
  EXPECT_EQ(view->Layout().FrameWidth, 120);
  SetAutoScaleEnabled(true);
}

TEST(TVantorMView, AutomaticColumnsAndFramesFollowingTheWidth) {
  ScopedTempFolder temp;
  auto form = ShownForm(1036, 810);
  TVantorMView view(form.get());
  view.SetBounds(0, 0, 502, 700);   // client 500
  view.SetThumbnailOptionsEx(vxtxDefaultOptions);
  AddTemplates(view, 8);
  EXPECT_EQ(view.Layout().Columns, 4);
  EXPECT_EQ(view.Layout().EffectiveHorizBorder, 19);
  view.SetBounds(0, 0, 422, 700);   // client 420
  view.SetThumbWidth(0);
  view.SetThumbHeight(0);
  view.Clear();
  AddTemplates(view, 2);
  EXPECT_EQ(view.Layout().Columns, 1);
  EXPECT_EQ(view.Layout().FrameWidth, 408);
  EXPECT_EQ(view.Layout().FrameHeight, 306);
}

TEST(TVantorMView, EntriesInsertedOneByOneGetTheLayoutOfTheWholeList) {
  // Inserted without LockUpdate, each entry is laid out on its own where it
  // may; the result must be what one layout of the whole list gives: the
  // grid, the scroll bars (which appear on the way), every entry's cell,
  // row and column, and every thumbnail's rectangle.
  enum TWhere { AtEnd, AtFront, InTheMiddle };
  struct Case {
    const char* name;
    int width, height, count;
    TWhere where;
    int thumbSize;   // 0: frames follow the view's size and the count
    int gridWidth;
    TVXMThumbnailOptionsEx options;
    std::string filter;
  } cases[] = {
      {"appended", 502, 300, 60, AtEnd, 120, -1, vxtxDefaultOptions, ""},
      {"at the front", 502, 300, 60, AtFront, 120, -1, vxtxDefaultOptions, ""},
      {"in the middle", 502, 300, 60, InTheMiddle, 120, -1, vxtxDefaultOptions, ""},
      {"the demonstration's column", 157, 769, 12, AtEnd, 120, 1,
       vxtxDefaultOptions | vxtxCenterThumbnailColumn, ""},
      {"frames from the view's size", 422, 700, 9, AtEnd, 0, -1, vxtxDefaultOptions, ""},
      {"filtered", 502, 300, 40, InTheMiddle, 120, -1, vxtxDefaultOptions, "*1*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = ShownForm(1036, 810);
    auto make = [&] {
      auto view = std::make_unique<TVantorMView>(form.get());
      view->SetBounds(0, 0, c.width, c.height);
      view->SetThumbWidth(c.thumbSize);
      view->SetThumbHeight(c.thumbSize);
      view->SetGridWidth(c.gridWidth);
      view->SetThumbnailOptionsEx(c.options);
      view->SetFilterField(vxsbFileName);
      view->SetFilter(c.filter);
      return view;
    };
    auto fill = [&](TVantorMView& view) {
      for (int i = 0; i < c.count; ++i) {
        const int at = c.where == AtEnd     ? view.ImageCount()
                       : c.where == AtFront ? 0
                                            : view.ImageCount() / 2;
        view.InsertImage(at);
        view.SetImageFileName(at, "p" + std::to_string(i) + ".png");
      }
    };
    auto oneByOne = make();
    fill(*oneByOne);
    auto whole = make();
    whole->LockUpdate();
    fill(*whole);
    whole->UnlockUpdate();
    ProcessEvents();

    const TVXMLayout& a = oneByOne->Layout();
    const TVXMLayout& b = whole->Layout();
    EXPECT_EQ(a.ClientWidth, b.ClientWidth);
    EXPECT_EQ(a.ClientHeight, b.ClientHeight);
    EXPECT_EQ(a.VertScrollBar, b.VertScrollBar);
    EXPECT_EQ(a.HorzScrollBar, b.HorzScrollBar);
    EXPECT_EQ(a.FrameWidth, b.FrameWidth);
    EXPECT_EQ(a.FrameHeight, b.FrameHeight);
    EXPECT_EQ(a.EffectiveHorizBorder, b.EffectiveHorizBorder);
    EXPECT_EQ(a.PitchWidth, b.PitchWidth);
    EXPECT_EQ(a.PitchHeight, b.PitchHeight);
    EXPECT_EQ(a.Columns, b.Columns);
    EXPECT_EQ(a.Rows, b.Rows);
    EXPECT_EQ(a.OffsetX, b.OffsetX);
    EXPECT_EQ(a.OffsetY, b.OffsetY);
    EXPECT_EQ(a.ContentWidth, b.ContentWidth);
    EXPECT_EQ(a.ContentHeight, b.ContentHeight);
    EXPECT_EQ(a.ScrollRangeX, b.ScrollRangeX);
    EXPECT_EQ(a.ScrollRangeY, b.ScrollRangeY);
    ASSERT_EQ(a.Cells.size(), b.Cells.size());
    EXPECT_EQ(oneByOne->VScrollBarShown(), whole->VScrollBarShown());
    EXPECT_EQ(oneByOne->ShownCount(), whole->ShownCount());
    if (c.count > 20) {
      EXPECT_TRUE(whole->VScrollBarShown());
    }
    for (int i = 0; i < c.count; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(oneByOne->ImageFileName(i), whole->ImageFileName(i));
      EXPECT_EQ(oneByOne->ThumbnailRect(i), whole->ThumbnailRect(i));
      const TVXImageInfo& x = *oneByOne->MultiBitmap().Entry(i);
      const TVXImageInfo& y = *whole->MultiBitmap().Entry(i);
      EXPECT_EQ(x.Hidden, y.Hidden);
      EXPECT_EQ(x.Row, y.Row);
      EXPECT_EQ(x.Column, y.Column);
      if (!y.Hidden) {
        EXPECT_EQ(x.CellLeft, y.CellLeft);
        EXPECT_EQ(x.CellTop, y.CellTop);
      }
    }
  }
}

// --- the loader and selection ----------------------------------------------------

namespace {

struct EventLog {
  std::vector<int> Selected;
  int SelectionChanged = 0;
  int DoubleClicks = 0;
  std::vector<int> Created;
  void Attach(TVantorMView& view) {
    view.OnImageSelect = [this](TVXCustomMView*, int i) { Selected.push_back(i); };
    view.OnSelectionChanged = [this](TVXCustomMView*) { ++SelectionChanged; };
    view.OnDblClick = [this](TVXCustomMView*) { ++DoubleClicks; };
    view.OnCreateImage = [this](TVXCustomMView*, int i) { Created.push_back(i); };
  }
};

std::vector<std::string> WriteTemplates(const ScopedTempFolder& temp, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i)
    names.push_back(
        WritePng(temp.Path() + "t" + std::to_string(i) + ".png", 30 + i, 20, i, i % 2 == 1));
  return names;
}

}   // namespace

TEST_F(TVantorMViewDemo, FiveLoadsGiveEntriesInOrderWithTheLastSelectedAndNoImageSelect) {
  EventLog log;
  log.Attach(*view);
  int finished = 0;
  view->OnFinishWork = [&](TVXCustomMView*) { ++finished; };
  for (const auto& name : WriteTemplates(temp, 5))
    EXPECT_TRUE(view->MIO().LoadFromFile(name, false));
  ASSERT_EQ(view->ImageCount(), 5);
  for (int i = 0; i < 5; ++i) {
    TVXBitmap* b = view->GetTVXBitmap(i, false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Width(), 30 + i);
    EXPECT_TRUE(HasPatternPixels(*b, i));
    EXPECT_EQ(b->HasAlphaChannel(), i % 2 == 1);   // transparency survives the store
    view->ReleaseBitmap(i, false);
  }
  EXPECT_EQ(view->SelectedIndex(), 4);
  EXPECT_TRUE(log.Selected.empty());
  EXPECT_EQ(log.SelectionChanged, 5);
  EXPECT_EQ(log.Created, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(finished, 5);

  // With a selection in the middle the next file goes right after it.
  view->SetSelectedIndex(1);
  const std::string extra = WritePng(temp.Path() + "extra.png", 77, 11, 9);
  EXPECT_TRUE(view->MIO().LoadFromFile(extra, false));
  EXPECT_EQ(view->ImageFileName(2), extra);
  EXPECT_EQ(view->SelectedIndex(), 2);
  EXPECT_EQ(view->ImageCount(), 6);

  // Bad files add nothing and do not stop the next one.
  WriteBytes(temp.Path() + "empty.png", {});
  EXPECT_FALSE(view->MIO().LoadFromFile(temp.Path() + "missing.png", false));
  EXPECT_FALSE(view->MIO().LoadFromFile(temp.Path() + "empty.png", false));
  EXPECT_EQ(view->ImageCount(), 6);
  EXPECT_EQ(view->SelectedIndex(), 2);
  EXPECT_TRUE(log.Selected.empty());
}

// A thumbnail store asks the JPEG reader for no more than the picture box
// (enlarged by the clipping), so a large photograph is decoded at a reduced
// scale; a full store asks for the whole image again with the same loader.
TEST_F(TVantorMViewDemo, ThumbnailStoresDecodeJpegAtAReducedScale) {
  const std::string photo = WriteJpeg(temp.Path() + "photo.jpg", 1600, 1200, 3);
  struct Case {
    TVXStoreType Type;
    int Clipping;
    int RequestWidth, RequestHeight;   // 0: the whole image
  } cases[] = {
      {vxtThumb, 0, 120, 120},
      {vxtThumb, 50, 180, 180},
      {vxtFastThumb, 50, 240, 240},
      {vxtNormal, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Type) * 1000 + c.Clipping);
    view->Clear();
    view->SetStoreType(c.Type);
    view->SetThumbnailClipping(c.Clipping);
    ASSERT_TRUE(view->MIO().LoadFromFile(photo, false));
    TIOParams* params = view->MultiBitmap().ImageParams(0);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->JPEG_ScaleUsed, JPEGScaleFor(1600, 1200, c.RequestWidth, c.RequestHeight));
    EXPECT_EQ(view->MultiBitmap().Entry(0)->SourceWidth, 1600);
    EXPECT_EQ(view->MultiBitmap().Entry(0)->SourceHeight, 1200);
  }
  // The reduced decode still gives the thumbnail its fitted size: 99 x 74
  // in the 120 x 120 box less the shadow.
  view->Clear();
  view->SetStoreType(vxtThumb);
  view->SetThumbnailClipping(0);
  ASSERT_TRUE(view->MIO().LoadFromFile(photo, false));
  EXPECT_GT(view->MultiBitmap().ImageParams(0)->JPEG_ScaleUsed, 1);
  EXPECT_EQ(view->MultiBitmap().ImageWidth(0), 99);
  EXPECT_EQ(view->MultiBitmap().ImageHeight(0), 74);
}

// A thumbnail store keeps only the thumbnail; the full image of an entry
// that lost its name is found again through the file its parameters name.
TEST_F(TVantorMViewDemo, FullSizeOfANamelessThumbnailEntryComesFromItsParameters) {
  const std::string file = WritePng(temp.Path() + "big.png", 400, 300, 6);
  view->SetStoreType(vxtThumb);
  ASSERT_TRUE(view->MIO().LoadFromFile(file, false));
  ASSERT_LT(view->MultiBitmap().ImageWidth(0), 400);
  view->MultiBitmap().SetImageFileName(0, "");
  TVXBitmap* full = view->GetTVXBitmap(0, true);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->Width(), 400);
  EXPECT_EQ(full->Height(), 300);
  EXPECT_TRUE(HasPatternPixels(*full, 6));
  view->ReleaseBitmap(0, false);
  // The name and the store type are as they were.
  EXPECT_EQ(view->ImageFileName(0), "");
  EXPECT_EQ(view->StoreType(), vxtThumb);
}

TEST_F(TVantorMViewDemo, ClicksSelectOnPressAndReselectOnRelease) {
  AddTemplates(*view, 5);
  view->SetSelectedIndex(4);
  EventLog log;
  log.Attach(*view);
  const int x = 75;
  const int y2 = 4 + 124 * 2 + 60;
  view->MouseDown(platform::mbLeft, platform::ssLeft, x, y2);
  EXPECT_EQ(log.Selected, std::vector<int>{2});   // on the press
  view->MouseUp(platform::mbLeft, 0, x, y2);
  EXPECT_EQ(log.Selected, std::vector<int>{2});
  view->MouseDown(platform::mbLeft, platform::ssLeft, x, y2);
  EXPECT_EQ(log.Selected, std::vector<int>{2});
  view->MouseUp(platform::mbLeft, 0, x, y2);
  EXPECT_EQ(log.Selected, (std::vector<int>{2, 2}));   // again, on the release
  EXPECT_EQ(view->SelectedIndex(), 2);

  // Every point of the column belongs to an entry.
  struct Case {
    int Y;
    int Index;
  } cases[] = {{4 + 124 * 0 + 121, 0}, {1, 0}, {760, 4}, {4 + 124 * 3 + 122, 3}};
  for (const auto& c : cases) {
    log.Selected.clear();
    view->SetSelectedIndex(c.Index == 0 ? 1 : 0);
    view->MouseDown(platform::mbLeft, platform::ssLeft, 140, c.Y);
    view->MouseUp(platform::mbLeft, 0, 140, c.Y);
    EXPECT_EQ(log.Selected, std::vector<int>{c.Index}) << c.Y;
  }
}

TEST_F(TVantorMViewDemo, DoubleClickSelectsOnce) {
  AddTemplates(*view, 5);
  EventLog log;
  log.Attach(*view);
  const int y = 4 + 124 + 60;
  view->MouseDown(platform::mbLeft, platform::ssLeft, 70, y);
  view->MouseUp(platform::mbLeft, 0, 70, y);
  view->DblClick(platform::ssLeft, 70, y);
  view->MouseUp(platform::mbLeft, 0, 70, y);
  EXPECT_EQ(log.Selected, std::vector<int>{1});
  EXPECT_EQ(log.DoubleClicks, 1);
  // The next ordinary press is not swallowed.
  view->MouseDown(platform::mbLeft, platform::ssLeft, 70, y + 124);
  EXPECT_EQ(log.Selected, (std::vector<int>{1, 2}));
}

TEST_F(TVantorMViewDemo, RefusedSelectionChangesNothing) {
  AddTemplates(*view, 5);
  view->SetSelectedIndex(0);
  EventLog log;
  log.Attach(*view);
  std::vector<int> asked;
  view->OnSelectionChanging = [&](TVXCustomMView*, int index, bool& allow) {
    asked.push_back(index);
    allow = false;
  };
  view->MouseDown(platform::mbLeft, platform::ssLeft, 70, 4 + 124 * 3 + 50);
  view->MouseUp(platform::mbLeft, 0, 70, 4 + 124 * 3 + 50);
  uint16_t key = platform::VK_DOWN;
  view->KeyDown(key, 0);
  EXPECT_EQ(view->SelectedIndex(), 0);
  EXPECT_TRUE(log.Selected.empty());
  EXPECT_EQ(asked, (std::vector<int>{3, 3, 1}));
}

TEST_F(TVantorMViewDemo, SelectionByCodeRaisesNoImageSelect) {
  AddTemplates(*view, 10);
  EventLog log;
  log.Attach(*view);
  view->SetSelectedIndex(9);
  EXPECT_TRUE(log.Selected.empty());
  EXPECT_EQ(log.SelectionChanged, 1);
  EXPECT_GT(view->ViewY(), 0);   // revealed
  view->SetSelectedIndex(9);     // the current value: nothing
  view->SetSelectedIndex(10);    // out of range: nothing
  view->SetSelectedIndex(-2);
  EXPECT_EQ(log.SelectionChanged, 1);
  EXPECT_EQ(view->SelectedIndex(), 9);
}

TEST_F(TVantorMViewDemo, ArrowKeysMoveTheSelectionAndStopAtTheEnds) {
  AddTemplates(*view, 5);
  EventLog log;
  log.Attach(*view);
  auto press = [&](uint16_t k) {
    uint16_t key = k;
    view->KeyDown(key, 0);
  };
  view->SetSelectedIndex(-1);
  press(platform::VK_UP);     // nothing selected: no target
  press(platform::VK_DOWN);   // from before the first entry
  EXPECT_EQ(log.Selected, std::vector<int>{0});
  press(platform::VK_UP);      // at the top: nothing
  press(platform::VK_RIGHT);   // the next entry in one column
  press(platform::VK_END);
  press(platform::VK_DOWN);   // at the bottom: nothing
  press(platform::VK_LEFT);
  press(platform::VK_HOME);
  EXPECT_EQ(log.Selected, (std::vector<int>{0, 1, 4, 3, 0}));
  EXPECT_EQ(view->SelectedIndex(), 0);
}

TEST_F(TVantorMViewDemo, BorrowedTemplateDrawnAndSavedIsRepainted) {
  AddTemplates(*view, 3);
  EXPECT_EQ(view->GetTVXBitmap(-1, false), nullptr);
  EXPECT_EQ(view->GetTVXBitmap(3, false), nullptr);
  TVXBitmap* t = view->GetTVXBitmap(1, false);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(view->GetTVXBitmap(1, false), t);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) t->SetPixels24(x, y, TRGB{255, 0, 0});
  view->ReleaseBitmap(1, true);
  EXPECT_EQ(view->MultiBitmap().ImageList().BorrowedBitmap(view->MultiBitmap().Entry(1)->Image), t);
  view->ReleaseBitmap(1, true);
  EXPECT_EQ(view->MultiBitmap().ImageList().BorrowedBitmap(view->MultiBitmap().Entry(1)->Image),
            nullptr);
  const Screen screen = Grab(*view);
  EXPECT_EQ(screen.At(25 + 50, 4 + 124 + 26 + 33), (TRGB{255, 0, 0}));
  EXPECT_EQ(screen.At(25 + 50, 4 + 26 + 33), TemplateColour(0));
}

TEST_F(TVantorMViewDemo, DeletingTheSelectedEntryPassesTheSelectionOn) {
  AddTemplates(*view, 4);
  view->SetSelectedIndex(2);
  view->DeleteImage(0);
  EXPECT_EQ(view->SelectedIndex(), 1);
  view->DeleteImage(1);
  EXPECT_EQ(view->SelectedIndex(), 1);   // the entry that took its place
  view->DeleteImage(1);
  EXPECT_EQ(view->SelectedIndex(), 0);   // it was the last
  view->DeleteImage(0);
  EXPECT_EQ(view->SelectedIndex(), -1);
  EXPECT_EQ(view->ImageCount(), 0);
  const Screen screen = Grab(*view);   // an empty view paints its background
  EXPECT_EQ(screen.At(70, 70), kBtnFace);
}

// --- pictures and placeholders ------------------------------------------------------

TEST_F(TVantorMViewDemo, SmallTemplatesKeepTheirSizeWithoutStretching) {
  view->SetThumbnailOptionsEx(view->ThumbnailOptionsEx() & ~vxtxStretchSmallImages);
  AddTemplates(*view, 1);
  const Screen screen = Grab(*view);
  // 60 x 40 with its shadow is 81 x 61, centred in the 120 x 120 box.
  const int left = 15 + (120 - 81) / 2 + 10;
  const int top = 4 + (120 - 61) / 2 + 10;
  EXPECT_EQ(screen.At(left, top), TemplateColour(0));
  EXPECT_EQ(screen.At(left + 59, top + 39), TemplateColour(0));
  EXPECT_NE(screen.At(left + 60, top + 20), TemplateColour(0));
  EXPECT_NE(screen.At(left + 20, top + 40), TemplateColour(0));
  EXPECT_NE(screen.At(left - 1, top + 20), TemplateColour(0));
  const TVXImageInfo* entry = view->MultiBitmap().Entry(0);
  EXPECT_EQ(entry->PictureRect, (TRect{10, 10, 10 + 60 + 1, 10 + 40 + 1}));
}

TEST_F(TVantorMViewDemo, ABoxFortyPixelsHighGetsNoShadow) {
  view->SetThumbHeight(40);
  EXPECT_EQ(view->ShadowSize(), 0);
  AddTemplates(*view, 1);
  const Screen screen = Grab(*view);
  // 60 x 40 fitted into 120 x 40 without room taken for a shadow.
  const TRect f = view->ThumbnailRect(0);
  const int left = f.Left + (120 - 60) / 2;
  EXPECT_EQ(screen.At(left, f.Top), TemplateColour(0));
  EXPECT_EQ(screen.At(left + 59, f.Top + 39), TemplateColour(0));
  EXPECT_EQ(view->MultiBitmap().Entry(0)->PictureRect, (TRect{0, 0, 60, 40}));
  view->SetThumbHeight(50);
  EXPECT_EQ(view->ShadowSize(), 21);   // 50 reaches the height that always has room
}

// Files of one type that cannot be shown show the same icon of their type,
// whatever the case of the extension; after a zoom both grow with the box.
TEST_F(TVantorMViewDemo, FilesOfOneTypeShareTheirIconAtTheBoxSize) {
  view->SetThreadPoolSize(0);
  for (const char* name : {"a.png", "b.PNG"}) {
    WriteBytes(temp.Path() + name, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    const int i = view->ImageCount();
    view->InsertImage(i);
    view->SetImageFileName(i, temp.Path() + name);
  }
  // The extent of what is drawn over the frame's fill.
  auto drawnBox = [&](const Screen& screen, int k) {
    const TRect f = view->ThumbnailRect(k);
    TRect box{f.Right, f.Bottom, f.Left, f.Top};
    for (int y = f.Top + 3; y < f.Bottom - 3; ++y)
      for (int x = f.Left + 3; x < f.Right - 3; ++x)
        if (!(screen.At(x, y) == kBtnFace))
          box = {std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1),
                 std::max(box.Bottom, y + 1)};
    return box;
  };
  auto picture = [&](const Screen& screen, int k, const TRect& box) {
    const TRect f = view->ThumbnailRect(k);
    std::vector<TRGB> pixels;
    for (int y = box.Top; y < box.Bottom; ++y)
      for (int x = box.Left; x < box.Right; ++x)
        pixels.push_back(screen.At(x - view->ThumbnailRect(0).Left + f.Left,
                                   y - view->ThumbnailRect(0).Top + f.Top));
    return pixels;
  };
  const Screen before = Grab(*view);
  const TRect small = drawnBox(before, 0);
  ASSERT_GT(small.Right - small.Left, 8);
  EXPECT_TRUE(picture(before, 0, small) == picture(before, 1, small));

  view->SetZoom(160);
  const Screen after = Grab(*view);
  const TRect large = drawnBox(after, 0);
  EXPECT_GT(large.Right - large.Left, small.Right - small.Left + 8);
  EXPECT_TRUE(picture(after, 0, large) == picture(after, 1, large));
}

TEST_F(TVantorMViewDemo, FilesThatCannotBeShownGetPlaceholders) {
  // Loaded during the paint (the loader threads' road has tests of its own).
  view->SetThreadPoolSize(0);
  WriteBytes(temp.Path() + "text.png",
             {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  for (int i = 0; i < 3; ++i) view->InsertImage(i);
  view->SetImageFileName(0, temp.Path() + "gone.png");
  view->SetImageFileName(1, temp.Path() + "text.png");
  view->SetImageFileName(2, temp.Path() + "text.png");
  std::vector<int> wrong;
  view->OnWrongImage = [&](TVXCustomMView*, TVXBitmap* bitmap, bool& handled, int index) {
    wrong.push_back(index);
    if (index != 2) return;
    for (int y = 0; y < bitmap->Height(); ++y)
      for (int x = 0; x < bitmap->Width(); ++x) bitmap->SetPixels24(x, y, TRGB{0, 255, 0});
    handled = true;
  };
  const Screen screen = Grab(*view);
  EXPECT_EQ(wrong, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(view->ImageCount(), 3);   // painting never removes entries
  EXPECT_EQ(view->MultiBitmap().Entry(0)->LoadState, vxlsPlaceholder);
  EXPECT_EQ(view->MultiBitmap().Entry(1)->LoadState, vxlsPlaceholder);
  EXPECT_EQ(view->MultiBitmap().Entry(2)->LoadState, vxlsSupplied);
  auto countCross = [&](int k) {
    const TRect f = view->ThumbnailRect(k);
    int red = 0;
    for (int y = f.Top; y < f.Bottom; ++y)
      for (int x = f.Left; x < f.Right; ++x) {
        const TRGB c = screen.At(x, y);
        if (c.r > 180 && c.g < 70 && c.b < 70) ++red;
      }
    return red;
  };
  // The missing file: the internal icon with its red cross ("VXMVRES_1001").
  EXPECT_GT(countCross(0), 20);
  // The file that exists but does not decode: its type's icon, no cross.
  EXPECT_EQ(countCross(1), 0);
  int drawn = 0;
  const TRect f1 = view->ThumbnailRect(1);
  for (int y = f1.Top; y < f1.Bottom; ++y)
    for (int x = f1.Left; x < f1.Right; ++x) drawn += screen.At(x, y) == kBtnFace ? 0 : 1;
  EXPECT_GT(drawn, 200);
  // The application's picture is used as it is.
  const TRect f2 = view->ThumbnailRect(2);
  EXPECT_EQ(screen.At(f2.Left + 60, f2.Top + 60), (TRGB{0, 255, 0}));

  // Both internal icons decode from the program itself.
  for (const char* name : {"VXMVRES_1000", "VXMVRES_1001"}) {
    TVXBitmap icon;
    EXPECT_TRUE(LoadInternalIcon(name, icon)) << name;
    EXPECT_EQ(icon.Width(), 48);
    EXPECT_TRUE(icon.HasAlphaChannel());
  }
  TVXBitmap none;
  EXPECT_FALSE(LoadInternalIcon("VXMVRES_9999", none));
}

// Without internal icons a file that cannot be shown gets a white box with
// a bold question mark: blue, over a gray copy 3 pixels right and down.
TEST_F(TVantorMViewDemo, WithoutIconsAFailedFileShowsAQuestionMark) {
  view->SetThreadPoolSize(0);
  view->SetThumbnailOptionsEx(view->ThumbnailOptionsEx() &
                              ~(vxtxEnableInternalIcons | vxtxShowIconWhileLoading));
  view->InsertImage(0);
  view->SetImageFileName(0, temp.Path() + "gone.png");
  const Screen screen = Grab(*view);
  EXPECT_EQ(view->MultiBitmap().Entry(0)->LoadState, vxlsPlaceholder);
  const TRect f = view->ThumbnailRect(0);
  int white = 0, blue = 0, gray = 0;
  double blueX = 0, blueY = 0, grayX = 0, grayY = 0;
  for (int y = f.Top; y < f.Bottom; ++y)
    for (int x = f.Left; x < f.Right; ++x) {
      const TRGB c = screen.At(x, y);
      if (c == TRGB{255, 255, 255}) ++white;
      if (c.b > 200 && c.g < 60 && c.r < 60) ++blue, blueX += x, blueY += y;
      if (c == TRGB{0x80, 0x80, 0x80}) ++gray, grayX += x, grayY += y;
    }
  EXPECT_GT(white, 120 * 120 / 2);
  ASSERT_GT(blue, 100);
  ASSERT_GT(gray, 10);
  // Where the blue mark covers the gray one only its right and lower edges show.
  EXPECT_GT(grayX / gray, blueX / blue);
  EXPECT_GT(grayY / gray, blueY / blue);
  // The mark sits in the middle of the box.
  EXPECT_NEAR(blueX / blue, f.Left + 60, 12);
  EXPECT_NEAR(blueY / blue, f.Top + 60, 12);
}

// With vxixRemoveCorrupted a file that fails while it is painted leaves the
// list, and the paint starts again with the entries after it moved up.
TEST_F(TVantorMViewDemo, CorruptedFilesAreRemovedWhenAsked) {
  view->SetThreadPoolSize(0);
  view->SetThumbnailOptionsEx(view->ThumbnailOptionsEx() & ~vxtxStretchSmallImages);
  const std::string names[] = {WritePng(temp.Path() + "a.png", 60, 40, 1),
                               temp.Path() + "broken.png",
                               WritePng(temp.Path() + "c.png", 60, 40, 3)};
  WriteBytes(names[1], {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  // Frame k's picture: 60 x 40 (81 x 61 with its shadow) centred in the box.
  auto showsPattern = [](const Screen& screen, int k, int seed) {
    const int left = 15 + (120 - 81) / 2 + 10;
    const int top = 4 + 124 * k + (120 - 61) / 2 + 10;
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{59, 39}, std::pair{30, 20}})
      if (screen.At(left + x, top + y) != PatternPixel(seed, x, y)) return false;
    return true;
  };
  struct Case {
    TVXIOOptionsEx Options;
    int Count;
    std::vector<int> Destroyed;
  } cases[] = {
      {0, 3, {}},
      {vxixRemoveCorrupted, 2, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Options));
    view->Clear();
    view->SetIOOptionsEx(c.Options);
    std::vector<int> destroyed;
    view->OnDestroyImage = [&](TVXCustomMView*, int i) { destroyed.push_back(i); };
    for (int i = 0; i < 3; ++i) {
      view->InsertImage(i);
      view->SetImageFileName(i, names[i]);
    }
    const Screen screen = Grab(*view);
    view->OnDestroyImage = nullptr;
    EXPECT_EQ(view->ImageCount(), c.Count);
    EXPECT_EQ(destroyed, c.Destroyed);
    EXPECT_TRUE(showsPattern(screen, 0, 1));
    EXPECT_EQ(showsPattern(screen, 1, 3), c.Count == 2);
    EXPECT_EQ(c.Count == 3 && showsPattern(screen, 2, 3), c.Count == 3);
  }
}

// A fast thumbnail store drops the full image of an entry that can be read
// again (a frame of a file) once its picture is made; others keep theirs.
TEST_F(TVantorMViewDemo, FastThumbnailsKeepOnlyThePictureOfAFrame) {
  view->SetThreadPoolSize(0);
  view->SetStoreType(vxtFastThumb);
  view->SetThumbnailOptionsEx(view->ThumbnailOptionsEx() & ~vxtxStretchSmallImages);
  const std::string file = WritePng(temp.Path() + "a.png", 60, 40, 2);
  view->InsertImage(0);
  view->SetImageFileName(0, file + "::0");
  view->InsertImage(1);
  view->SetImageFileName(1, file);
  for (int paint = 0; paint < 2; ++paint) {
    SCOPED_TRACE(paint);
    const Screen screen = Grab(*view);
    const TVXImageInfo* frame = view->MultiBitmap().Entry(0);
    EXPECT_EQ(frame->Image, nullptr);
    EXPECT_NE(frame->DisplayImage, nullptr);
    EXPECT_NE(view->MultiBitmap().Entry(1)->Image, nullptr);
    for (int k = 0; k < 2; ++k) {
      // 60 x 40 (81 x 61 with its shadow) centred in the box.
      const int left = 15 + (120 - 81) / 2 + 10;
      const int top = 4 + 124 * k + (120 - 61) / 2 + 10;
      EXPECT_EQ(screen.At(left + 30, top + 20), PatternPixel(2, 30, 20)) << k;
    }
  }
}

TEST_F(TVantorMViewDemo, HoverFillFollowsTheMouseAfterItMovedAway) {
  AddTemplates(*view, 3);
  view->SetSelectedIndex(0);
  view->MouseMove(0, 70, 4 + 124 + 5);   // the reference point
  EXPECT_EQ(view->HoverIndex(), -1);
  view->MouseMove(0, 70, 4 + 124 + 20);   // more than 10 pixels on
  EXPECT_EQ(view->HoverIndex(), 1);
  const Screen screen = Grab(*view);
  const TRect f = view->ThumbnailRect(1);
  // 16774117 is hexadecimal FFF3E5: blue FF, green F3, red E5.
  EXPECT_EQ(screen.At(f.Left + 4, f.Top + 4), (TRGB{0xFF, 0xF3, 0xE5}));
  const TRect f0 = view->ThumbnailRect(0);
  EXPECT_EQ(screen.At(f0.Left + 4, f0.Top + 4), kBtnFace);   // the selected one keeps its fill
  // Keys switch the hover off until the mouse moves away again.
  uint16_t key = platform::VK_DOWN;
  view->KeyDown(key, 0);
  EXPECT_EQ(view->HoverIndex(), -1);
}

TEST_F(TVantorMViewDemo, WheelScrollsOneCellAndZoomsWithCtrl) {
  AddTemplates(*view, 10);
  EventLog log;
  log.Attach(*view);
  view->MouseWheel(-120, 0, 50, 50);   // towards the user: down
  EXPECT_EQ(view->ViewY(), int(std::trunc(124 / 8.0 * 8)));
  view->MouseWheel(120, 0, 50, 50);
  EXPECT_EQ(view->ViewY(), 0);
  view->MouseWheel(-120, platform::ssCtrl, 50, 50);
  EXPECT_EQ(view->Zoom(), 100 + std::max(std::nearbyint(100 * 8 / 100.0), 1.0));
  EXPECT_EQ(view->Layout().FrameWidth, int(std::trunc(120 * 1.08)));
  EXPECT_TRUE(log.Selected.empty());
}

// Ctrl and the wheel, through the window system: the zoom stops at the
// maximum, and only the thumbnails in view get pictures at that size.
TEST_F(TVantorMViewDemo, CtrlWheelStopsAtTheMaximumZoom) {
  AddTemplates(*view, 5);
  ProcessEvents();
  for (int notch = 0; notch < 40; ++notch) {
    view->SendMouseWheel(-120, 70, 300, platform::ssCtrl);
    ProcessEvents();
  }
  EXPECT_EQ(view->Zoom(), TVXCustomMView::kDefaultMaxZoom);
  EXPECT_EQ(view->Layout().FrameWidth, 1200);
  const Screen screen = Grab(*view);
  int visible = 0;
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    const TRect f = view->ThumbnailRect(k);
    const bool inView = f.Bottom > 0 && f.Top < view->ClientHeight();
    EXPECT_EQ(view->MultiBitmap().Entry(k)->DisplayImage != nullptr, inView);
    if (!inView) continue;
    ++visible;
    int shown = 0;
    for (int y = std::max(f.Top, 0); y < std::min(f.Bottom, view->ClientHeight()); ++y)
      for (int x = 0; x < view->ClientWidth(); ++x) shown += screen.At(x, y) == TemplateColour(k);
    EXPECT_GT(shown, 0);
  }
  EXPECT_GE(visible, 1);
  EXPECT_LE(visible, 2);

  // A lower limit pulls the zoom down; 0 lifts the limit.
  view->SetMaxZoom(500);
  EXPECT_EQ(view->Zoom(), 500);
  view->SetMaxZoom(0);
  view->SendMouseWheel(-120, 70, 300, platform::ssCtrl);
  EXPECT_EQ(view->Zoom(), 540);
}

TEST(TVantorMView, LoaderSelectionFollowsTheAddOptions) {
  ScopedTempFolder temp;
  auto form = ShownForm(1036, 810);
  const auto names = WriteTemplates(temp, 2);
  struct Case {
    TVXMultiSelectionOptions Options;
    int Selected;   // after two loads into an empty view
    int Changes;
  } cases[] = {
      {0, 1, 2},
      {vxmoDontSelectOnAdd, -1, 0},
      {vxmoDontSelectOnAdd | vxmoLeaveOneSelected, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    auto view = DemoView(form.get());
    view->SetMultiSelectionOptions(c.Options);
    EventLog log;
    log.Attach(*view);
    std::vector<TVXListChangeKind> changes;
    view->OnChangedEx = [&](TVXCustomMView*, const TVXListChange& change) {
      changes.push_back(change.Kind);
    };
    for (const auto& name : names) EXPECT_TRUE(view->MIO().LoadFromFile(name, false));
    EXPECT_EQ(view->SelectedIndex(), c.Selected);
    EXPECT_EQ(log.SelectionChanged, c.Changes);
    EXPECT_TRUE(log.Selected.empty());
    EXPECT_EQ(std::count(changes.begin(), changes.end(), vxlcInsert), 2);
  }
}

TEST_F(TVantorMViewDemo, MultiSelectionWithCtrlAndShift) {
  AddTemplates(*view, 5);
  view->SetEnableMultiSelect(true);
  std::vector<int> selected, deselected;
  view->OnImageSelect = [&](TVXCustomMView*, int i) { selected.push_back(i); };
  view->OnImageDeselect = [&](TVXCustomMView*, int i) { deselected.push_back(i); };
  auto click = [&](int k, platform::TShiftState shift) {
    const int y = 4 + 124 * k + 60;
    view->MouseDown(platform::mbLeft, platform::TShiftState(shift | platform::ssLeft), 70, y);
    view->MouseUp(platform::mbLeft, shift, 70, y);
  };
  auto listed = [&] {
    std::vector<int> v;
    for (int i = 0; i < view->MultiSelectedImagesCount(); ++i)
      v.push_back(view->MultiSelectedImages(i));
    std::sort(v.begin(), v.end());
    return v;
  };
  click(1, 0);
  click(3, platform::ssCtrl);
  EXPECT_EQ(listed(), (std::vector<int>{1, 3}));
  EXPECT_EQ(view->SelectedIndex(), 3);
  // Ctrl on a listed entry takes it out on the release and leaves no current entry.
  click(3, platform::ssCtrl);
  EXPECT_EQ(listed(), std::vector<int>{1});
  EXPECT_EQ(view->SelectedIndex(), -1);
  EXPECT_EQ(deselected, std::vector<int>{3});
  EXPECT_EQ(selected, (std::vector<int>{1, 3, -1}));
  // Shift selects the range from the anchor.
  click(1, 0);
  click(4, platform::ssShift);
  EXPECT_EQ(listed(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(view->SelectedIndex(), 4);
  // A plain click keeps only the clicked entry.
  click(0, 0);
  EXPECT_EQ(listed(), std::vector<int>{0});
}
