// The tests' application object.
#include "test_application.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// A function-local static, so the slot exists on first use whatever order the static initialisers
// run in.
std::unique_ptr<platform::Application>& AppSlot() {
  static std::unique_ptr<platform::Application> app;
  return app;
}

// The application goes before the process's exit handlers run: the window
// system's own statics are gone by then.
class ApplicationEnvironment : public ::testing::Environment {
 public:
  // After this, a later call to TestApplication would build a new application.
  void TearDown() override { AppSlot().reset(); }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

}   // namespace

platform::Application& TestApplication() {
  // argc and argv are static so they stay valid for as long as the application built from them.
  static int argc = 1;
  static char name[] = "vantor-test";
  static char* argv[] = {name, nullptr};
  if (!AppSlot()) AppSlot() = std::make_unique<platform::Application>(argc, argv);
  return *AppSlot();
}

void ProcessEvents(int milliseconds) {
  // One pass always runs, so ProcessEvents(0) still delivers what is queued; the loop then polls
  // every 5 ms and can overrun by up to one sleep.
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
  // Delivering the queue lets the resize and show take effect before the caller draws or grabs.
  ProcessEvents();
  return form;
}
