// The private X server of the program's tests.
#include "x11_session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

// The process environment, read by EnvironmentWith to build the environment of each child.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// Pointers into the strings' own buffers, ended by a null pointer as posix_spawn expects. The
// vector of strings must outlive the result and must not grow while the result is in use.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The current environment with some variables replaced or added.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes) {
  // Entries whose name appears in the changes are dropped first, then the changes are appended.
  // For example, DISPLAY=:0 becomes DISPLAY=:91 while PATH is kept as it was.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (!changes.count(name)) env.push_back(entry);
  }
  for (const auto& [name, value] : changes) env.push_back(name + "=" + value);
  return env;
}

// Polls every 50 ms and checks once more after the deadline, so a condition that turns true during
// the last sleep still counts.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

}   // namespace

bool CommandAvailable(const std::string& name) {
  const char* path = std::getenv("PATH");
  // With no PATH set, only /usr/bin and /bin are searched. Empty entries in PATH are skipped.
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

X11Session::X11Session() {
  if (!CommandAvailable("Xvfb") || !CommandAvailable("xdotool")) {
    error_ = "Xvfb and xdotool are needed (bash tools/install-deps.sh installs them)";
    return;
  }
  // The first display number nobody holds; the lock file is the server's own claim.
  for (int n = 91; n < 160 && display_ < 0; ++n) {
    if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
    if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) continue;
    display_ = n;
  }
  if (display_ < 0) {
    error_ = "no free X display number";
    return;
  }
  // The server's output is discarded. Because of -nolisten tcp, it is reached only through its
  // local socket, which is why the socket file is what the code waits for.
  server_ =
      Spawn({"Xvfb", Display(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"}, {},
            true);
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display_);
  if (server_ < 0 || !WaitFor([&] { return std::filesystem::exists(socket); }, 15s)) {
    error_ = "Xvfb did not start on " + Display();
    return;
  }
  // The socket exists a moment before the server answers.
  WaitFor(
      [&] {
        ::Display* d = XOpenDisplay(Display().c_str());
        if (d) XCloseDisplay(d);
        return d != nullptr;
      },
      10s);
}

X11Session::~X11Session() {
  // The program is stopped while its server still runs.
  Stop(program_);
  Stop(server_);
}

// Asks politely with SIGTERM and reaps for up to 5 s, then kills and waits without a limit.
// Setting pid to -1 makes a second call do nothing.
void X11Session::Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 5s)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  pid = -1;
}

// The arguments are copied because CStrings needs mutable strings. posix_spawnp looks up the
// program on PATH, and a failed spawn returns -1.
pid_t X11Session::Spawn(const std::vector<std::string>& argv,
                        const std::map<std::string, std::string>& environment, bool quiet) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env = EnvironmentWith(environment);
  std::vector<char*> cargs = CStrings(args);
  std::vector<char*> cenv = CStrings(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

bool X11Session::Start(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& environment) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::map<std::string, std::string> env = environment;
  // These two variables override any values of the same names that the caller passed in.
  env["DISPLAY"] = Display();
  env["QT_QPA_PLATFORM"] = "xcb";
  program_ = Spawn(argv, env, false);
  return program_ > 0;
}

bool X11Session::ProgramRunning() {
  if (program_ <= 0) return false;
  int status = 0;
  // Reaping the exited child here sets program_ to -1, so Stop later leaves it alone.
  if (waitpid(program_, &status, WNOHANG) == program_) {
    program_ = -1;
    return false;
  }
  return true;
}

std::string X11Session::Run(const std::vector<std::string>& argv, int timeoutSeconds) {
  // The timeout command kills a hung tool after the given number of seconds, so Run itself cannot
  // hang forever.
  std::vector<std::string> args{"timeout", std::to_string(timeoutSeconds)};
  args.insert(args.end(), argv.begin(), argv.end());
  std::vector<std::string> env = EnvironmentWith({{"DISPLAY", Display()}});
  std::vector<char*> cargs = CStrings(args);
  std::vector<char*> cenv = CStrings(env);
  int out[2];
  if (pipe(out) != 0) return std::string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its copy of the write end, or read would never see end of file after the
  // child exits.
  close(out[1]);
  std::string text;
  if (rc == 0) {
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(out[0]);
  return text;
}

std::string X11Session::FindWindow(const std::string& namePrefix, int seconds) {
  // The name is matched as a pattern anchored with ^, which makes it a prefix test. Only the first
  // id printed is kept, and the wait ends early if the program exits.
  std::string found;
  WaitFor(
      [&] {
        std::stringstream ids(
            Run({"xdotool", "search", "--onlyvisible", "--name", "^" + namePrefix}, 5));
        ids >> found;
        return !found.empty() || !ProgramRunning();
      },
      std::chrono::seconds(seconds));
  return found;
}

WindowGeometry X11Session::Geometry(const std::string& window) {
  WindowGeometry g;
  // xdotool prints NAME=value lines. Any key that is missing keeps its zero.
  std::stringstream lines(Run({"xdotool", "getwindowgeometry", "--shell", window}));
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (name == "X") g.x = value;
    if (name == "Y") g.y = value;
    if (name == "WIDTH") g.width = value;
    if (name == "HEIGHT") g.height = value;
  }
  return g;
}

void X11Session::Click(const std::string& window, int x, int y) {
  Run({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y)});
  // Without --window xdotool goes through XTEST, as a real mouse does.
  Run({"xdotool", "click", "1"});
}

void X11Session::MoveTo(const std::string& window, int x, int y) {
  Run({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y)});
}

std::string X11Session::Title(const std::string& window) {
  std::string name = Run({"xdotool", "getwindowname", window});
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

void X11Session::Key(const std::string& window, const std::string& keysym) {
  // The --sync option waits until the window really has focus, so the key press that follows goes
  // to it.
  Run({"xdotool", "windowfocus", "--sync", window});
  Run({"xdotool", "key", keysym});
}

// Opens its own connection. If the display cannot be opened or the image cannot be read, it
// returns an empty grab with width 0. Each pixel is masked to 24 bits, and At() indexes relative
// to left and top.
ScreenGrab X11Session::Grab(int left, int top, int width, int height) {
  ScreenGrab grab;
  ::Display* d = XOpenDisplay(Display().c_str());
  if (!d) return grab;
  XImage* image = XGetImage(d, DefaultRootWindow(d), left, top, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image) {
    grab.left = left;
    grab.top = top;
    grab.width = width;
    grab.height = height;
    grab.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        grab.pixels[static_cast<size_t>(y) * width + x] =
            static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return grab;
}
