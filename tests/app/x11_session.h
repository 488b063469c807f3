// A private X server for the program's tests: starts Xvfb on a free display,
// runs the built program on it, drives it with xdotool as a user would and
// grabs what the server shows.
#ifndef TESTS_APP_X11_SESSION_H
#define TESTS_APP_X11_SESSION_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A rectangle of the screen grabbed from the X server, 0xRRGGBB per pixel.
struct ScreenGrab {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  uint32_t At(int x, int y) const {
    return pixels[static_cast<size_t>(y - top) * width + (x - left)];
  }
  bool Contains(int x, int y) const {
    return x >= left && y >= top && x < left + width && y < top + height;
  }
};

struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class X11Session {
 public:
  X11Session();
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  // Empty when the server runs, else why it does not.
  const std::string& Error() const { return error_; }
  std::string Display() const { return ":" + std::to_string(display_); }

  // Starts a program on the server with extra environment variables.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& environment);
  // True while the started program runs.
  bool ProgramRunning();

  // The first visible window whose name starts with the text, waiting up to
  // the given seconds; empty when none appears.
  std::string FindWindow(const std::string& namePrefix, int seconds);
  WindowGeometry Geometry(const std::string& window);
  // A left click at a position inside the window.
  void Click(const std::string& window, int x, int y);
  // Moves the pointer to a position inside the window, with no button held.
  void MoveTo(const std::string& window, int x, int y);
  // The window's title as the window manager reads it.
  std::string Title(const std::string& window);
  // Presses a key (an X keysym name such as "Down") with the window focused.
  void Key(const std::string& window, const std::string& keysym);

  ScreenGrab Grab(int left, int top, int width, int height);

  // Runs a command with the session's DISPLAY and gives its standard output.
  std::string Run(const std::vector<std::string>& argv, int timeoutSeconds = 20);

 private:
  pid_t Spawn(const std::vector<std::string>& argv,
              const std::map<std::string, std::string>& environment, bool quiet);
  static void Stop(pid_t& pid);

  int display_ = -1;
  pid_t server_ = -1;
  pid_t program_ = -1;
  std::string error_;
};

// Whether a command can be found on PATH.
bool CommandAvailable(const std::string& name);

#endif
