// The application object: title, message loop, termination and the switch to
// offscreen running on a machine without a display.
#ifndef PLATFORM_GUI_APPLICATION_H
#define PLATFORM_GUI_APPLICATION_H

#include <functional>
#include <memory>
#include <string>

namespace platform {

class Form;

class Application {
 public:
  // Starts the window system. Without a display (no DISPLAY nor
  // WAYLAND_DISPLAY, and no platform chosen by QT_QPA_PLATFORM) it runs
  // offscreen: windows exist and paint, but nothing reaches a screen.
  Application(int& argc, char** argv);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  static Application* Instance();

  void SetTitle(const std::string& title);
  std::string Title() const;
  bool Offscreen() const;

  // The first form created is the main form; Run shows it.
  void SetMainForm(Form* form);
  Form* MainForm() const { return mainForm_; }

  // Shows the main form and runs the message loop until Terminate. When
  // Terminate was asked before, it returns at once without showing anything.
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  void ProcessMessages();
  // Delivers the waiting paint and timer messages but no input: a long task
  // shows its progress and the windows repaint, while the user cannot start
  // another task in the middle of this one.
  void ProcessPaintMessages();

  // Runs `action` once the loop has started and the main form has painted.
  void AfterStartup(std::function<void()> action);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Form* mainForm_ = nullptr;
  bool terminated_ = false;
  std::function<void()> afterStartup_;
};

// The busy cursor over every window of the program while it lives; nested
// ones stack.
class BusyCursor {
 public:
  BusyCursor();
  ~BusyCursor();
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// The application's standard handling of an error that an event handler
// left: its message in an information box, and the program goes on. Call it
// inside a catch block.
void ReportHandlerError();

}   // namespace platform

#endif
