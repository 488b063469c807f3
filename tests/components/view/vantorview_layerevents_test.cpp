// Layer events raised by the user's mouse and keys on an image view, sent
// through the window system: which events each handler gets, none for clicks
// beside every layer, and the image and selection changes they report.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "vantorview.h"
#include "view_support.h"
#include "vxxLayers.h"

namespace {

using Events = std::vector<std::pair<int, int>>;   // index, event

// A 300 x 200 scene with two shape layers: 1 on the left, 2 on the right
// (current and selected, as the last one added; multi-selection is on).
struct EventScene {
  EventScene() : f(DemoView(400, 300)), v(*f.View) {
    LoadScene(v, 300, 200);
    v.LayersAdd(vxlkShape, TRect{20, 20, 100, 100});
    v.LayersAdd(vxlkShape, TRect{150, 20, 230, 100});
    v.OnLayerNotify = [this](TVantorView*, int i, TVXLayerEvent e) { plain.push_back({i, e}); };
    v.OnLayerNotifyEx = [this](TVantorView*, int i, TVXLayerEvent e) { ex.push_back({i, e}); };
    v.OnImageChangeEx = [this](TVantorView*, int source) { changes.push_back(source); };
    v.AddChangeListener(
        [](void* self, int code) { static_cast<EventScene*>(self)->listened.push_back(code); },
        this);
  }
  // The view tells its listeners that it goes: while the record still exists.
  ~EventScene() { f.View.reset(); }
  // The client point at the middle of a layer.
  std::pair<int, int> Middle(int index) {
    const TRect r = v.Layers(index)->CalcLayerRect();
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  TViewFixture f;
  TVantorView& v;
  Events plain, ex;
  std::vector<int> changes, listened;
};

TEST(TVantorViewLayerEvents, UserInputRaisesItsLayerEvents) {
  struct Case {
    const char* name;
    std::function<void(EventScene&)> input;
    Events plain, ex;   // what each handler gets, in order
    int current;        // LayersCurrent afterwards
  } cases[] = {
      {"left click on the other layer",
       [](EventScene& s) {
         const auto [x, y] = s.Middle(1);
         s.v.SendMouseClick(platform::mbLeft, x, y);
       },
       {{2, vxlDeselected}, {1, vxlSelected}, {1, vxlLeftClicked}},
       {{2, vxlDeselected}, {1, vxlSelected}, {1, vxlLeftClicked}},
       1},
      {"right click on the current layer",
       [](EventScene& s) {
         const auto [x, y] = s.Middle(2);
         s.v.SendMouseClick(platform::mbRight, x, y);
       },
       {{2, vxlRightClicked}},
       {{2, vxlRightClicked}},
       2},
      {"click on the image between the layers",
       [](EventScene& s) {
         const auto [x1, y1] = s.Middle(1);
         const auto [x2, y2] = s.Middle(2);
         s.v.SendMouseClick(platform::mbLeft, (x1 + x2) / 2, y1);
       },
       {{2, vxlDeselected}, {0, vxlSelected}, {0, vxlLeftClicked}},
       {{2, vxlDeselected}, {0, vxlSelected}, {0, vxlLeftClicked}},
       0},
      {"click beside everything",
       [](EventScene& s) { s.v.SendMouseClick(platform::mbLeft, 390, 290); },
       {},
       {},
       2},
      {"Delete removes the current layer with shortcuts on",
       [](EventScene& s) {
         s.v.SetLayerOptions(s.v.LayerOptions() | (1u << loKeyboardShortcuts));
         s.v.SendKey(platform::VK_DELETE);
       },
       {},
       {{2, vxlBeforeRemove}, {2, vxlRemoved}},
       1},
      {"arrow keys move it",
       [](EventScene& s) {
         s.v.SetLayerOptions(s.v.LayerOptions() | (1u << loKeyboardShortcuts));
         s.v.SendKey(platform::VK_RIGHT);
       },
       {{2, vxlMoved}},
       {{2, vxlMoved}},
       2},
      {"keys do nothing with shortcuts off",
       [](EventScene& s) {
         s.v.SendKey(platform::VK_DELETE);
         s.v.SendKey(platform::VK_RIGHT);
       },
       {},
       {},
       2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EventScene s;
    const int layers = s.v.LayersCount();
    k.input(s);
    EXPECT_EQ(s.plain, k.plain);
    EXPECT_EQ(s.ex, k.ex);
    EXPECT_EQ(s.v.LayersCurrent(), k.current);
    const bool removed = !k.ex.empty() && k.ex.back().second == vxlRemoved;
    EXPECT_EQ(s.v.LayersCount(), layers - (removed ? 1 : 0));
    // Moving and removing change the image; selecting tells the listeners.
    const bool changesImage = std::any_of(k.ex.begin(), k.ex.end(), [](const auto& e) {
      return e.second == vxlMoved || e.second == vxlRemoved;
    });
    if (changesImage) {
      EXPECT_GE(std::count(s.changes.begin(), s.changes.end(), 3), 1);
    } else {
      EXPECT_EQ(std::count(s.changes.begin(), s.changes.end(), 3), 0);
    }
    const long selections = std::count_if(k.ex.begin(), k.ex.end(), [](const auto& e) {
      return e.second == vxlSelected || e.second == vxlDeselected;
    });
    EXPECT_EQ(std::count(s.listened.begin(), s.listened.end(), int(vxccLayerSelection)),
              selections);
  }
}

TEST(TVantorViewLayerEvents, ArrowsMoveTheLayerOneImagePixel) {
  EventScene s;
  s.v.SetLayerOptions(s.v.LayerOptions() | (1u << loKeyboardShortcuts));
  s.v.SendKey(platform::VK_DOWN);
  s.v.SendKey(platform::VK_LEFT, platform::ssShift);
  EXPECT_EQ(s.v.Layers(2)->PosX(), 140);
  EXPECT_EQ(s.v.Layers(2)->PosY(), 21);
  s.v.Layers(2)->SetLocked(true);
  s.v.SendKey(platform::VK_DOWN);
  EXPECT_EQ(s.v.Layers(2)->PosY(), 21) << "a locked layer stays";
}

TEST(TVantorViewLayerEvents, HoveringReportsTheLayerUnderThePointerOnce) {
  EventScene s;
  const auto [x1, y1] = s.Middle(1);
  const auto [x2, y2] = s.Middle(2);
  s.v.SendMouseDrag(platform::mbLeft, x1, y1, x2, y2);
  const long over2 = std::count(s.ex.begin(), s.ex.end(), std::pair<int, int>{2, vxlMouseOver});
  EXPECT_EQ(over2, 1);
  EXPECT_EQ(std::count(s.ex.begin(), s.ex.end(), std::pair<int, int>{-1, vxlMouseOver}), 0)
      << "no hover events beside every layer";
}

}   // namespace
