// Going back and forth through several snapshots: undoing to an older one
// moves every newer state to the redo store in order, redoing to a position
// moves them back, and ClearRedo drops one entry by its position. The
// window shows each restored picture.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gdi_dc.h"
#include "vantorproc.h"
#include "vantorview.h"
#include "view_support.h"
#include "vxxBitmaps.h"

namespace {

// Marks the image: the top-left pixel's blue byte becomes `mark`.
void Mark(TVantorView& v, uint8_t mark) {
  v.VXBitmap()->Scanline(0)[0] = mark;
  v.VXBitmap()->NotifyChanged();
}

uint8_t ImageMark(TVantorView& v) { return v.VXBitmap()->Scanline(0)[0]; }

uint8_t ShownMark(TVantorView& v) {
  platform::GdiBitmap shown;
  EXPECT_TRUE(v.GrabClient(shown));
  return uint8_t(platform::ReadBitmapPixel(shown, v.DrawOffsetX(), v.DrawOffsetY()) >> 16);
}

// A view of a small scene whose undo keeps up to `limit` snapshots.
TViewFixture ViewWithUndo(int limit) {
  TViewFixture f = DemoView(300, 200);
  LoadScene(*f.View, 64, 48);
  f.View->Proc().SetUndoLimit(limit);
  return f;
}

TEST(TVantorProcRedo, UndoAndRedoAtAPositionMoveTheStatesBetweenTheStores) {
  auto f = ViewWithUndo(5);
  TVantorView& v = *f.View;
  TVantorProc& p = v.Proc();
  // Snapshots of the states 10, 20 and 30; the image is at 40.
  for (const uint8_t mark : {10, 20, 30}) {
    Mark(v, mark);
    ASSERT_TRUE(p.SaveUndo());
  }
  Mark(v, 40);
  ASSERT_EQ(p.UndoCount(), 3);

  // Back to the oldest: the newer states wait in the redo store, the one
  // left last (40) at its far end.
  p.UndoAt(2, true);
  EXPECT_EQ(ImageMark(v), 10);
  EXPECT_EQ(ShownMark(v), 10);
  EXPECT_EQ(p.UndoCount(), 0);
  ASSERT_EQ(p.RedoCount(), 3);

  // The second newest redo entry is 30: it comes back, and 10 and 20 go to
  // the undo store.
  p.RedoAt(1, true);
  EXPECT_EQ(ImageMark(v), 30);
  EXPECT_EQ(ShownMark(v), 30);
  EXPECT_EQ(p.UndoCount(), 2);
  EXPECT_EQ(p.RedoCount(), 1);
  p.Undo(true);
  EXPECT_EQ(ImageMark(v), 20);
  ASSERT_EQ(p.RedoCount(), 2);   // 40, then 30

  // Dropping the older redo entry (40) leaves 30 to redo.
  p.ClearRedo(1);
  ASSERT_EQ(p.RedoCount(), 1);
  p.ClearRedo(5);   // no such entry
  EXPECT_EQ(p.RedoCount(), 1);
  p.Redo(true);
  EXPECT_EQ(ImageMark(v), 30);
  EXPECT_EQ(ShownMark(v), 30);
  EXPECT_EQ(p.RedoCount(), 0);
  EXPECT_EQ(p.UndoCount(), 2);
  // Positions outside the store restore nothing.
  p.RedoAt(0, true);
  p.UndoAt(7, true);
  EXPECT_EQ(ImageMark(v), 30);
}

// Without removing, the same redo entry can be restored again and again.
TEST(TVantorProcRedo, RedoWithoutRemovingKeepsTheEntry) {
  auto f = ViewWithUndo(3);
  TVantorView& v = *f.View;
  TVantorProc& p = v.Proc();
  Mark(v, 10);
  ASSERT_TRUE(p.SaveUndo());
  Mark(v, 20);
  p.Undo(true);
  ASSERT_EQ(p.RedoCount(), 1);
  for (int i = 0; i < 2; ++i) {
    Mark(v, 99);
    p.Redo(false);
    EXPECT_EQ(ImageMark(v), 20);
    EXPECT_EQ(p.RedoCount(), 1);
  }
}

}   // namespace
