// The view tests' application object and forms.
#include "view_support.h"

#include "vantorview.h"
#include "vxxBitmaps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

std::unique_ptr<platform::Application>& AppSlot() {
  static std::unique_ptr<platform::Application> app;
  return app;
}

// The application goes before the process's exit handlers run: the window
// system's own statics are gone by then.
class ApplicationEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { AppSlot().reset(); }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

}  // namespace

platform::Application& TestApplication() {
  static int argc = 1;
  static char name[] = "view-test";
  static char* argv[] = {name, nullptr};
  if (!AppSlot()) AppSlot() = std::make_unique<platform::Application>(argc, argv);
  return *AppSlot();
}

void ProcessEvents(int milliseconds) {
  TestApplication().ProcessMessages();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    TestApplication().ProcessMessages();
  }
}

std::unique_ptr<platform::Form> ShownForm(int width, int height) {
  TestApplication();
  auto form = std::make_unique<platform::Form>();
  form->SetClientSize(width, height);
  form->Show();
  ProcessEvents();
  return form;
}

void FillScene(TVXBitmap& bitmap, int width, int height) {
  bitmap.Allocate(width, height, vx24RGB);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.Scanline(y);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = uint8_t(x * 7 + y * 3);
      row[3 * x + 1] = uint8_t((x * x + y * 13) >> 2);
      row[3 * x + 2] = uint8_t(x ^ (y * 5));
    }
  }
}

TViewFixture DemoView(int width, int height) {
  TViewFixture f;
  f.Form = ShownForm(width + 40, height + 40);
  f.View = std::make_unique<TVantorView>(f.Form.get());
  f.View->SetBounds(0, 0, width, height);
  ProcessEvents();
  return f;
}

void LoadScene(TVantorView& view, int width, int height) {
  FillScene(*view.VXBitmap(), width, height);
  view.Update();
  view.ImageChange(0);
}
