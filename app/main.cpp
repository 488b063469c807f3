// The program entry: the application object, its title, the main window and
// the message loop. `--screenshot FILE` saves the main window as a PNG once
// start-up has finished and the window has painted, then ends. The window
// system's own options (-platform, -style, ...) are taken by it first.
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "application.h"
#include "umain.h"
#include "vantorio.h"
#include "vxsettings.h"

namespace {

struct ProgramOptions {
  std::string screenshot;
};

// One option of the program: its name, whether a value follows it, and what
// it sets.
struct OptionRule {
  const char* name;
  const char* valueName;   // null for an option without a value
  const char* help;
  std::function<void(ProgramOptions&, const std::string&)> apply;
};

const std::vector<OptionRule>& OptionRules() {
  static const std::vector<OptionRule> rules = {
      {"--screenshot", "FILE", "save the main window as PNG after start-up, then end",
       [](ProgramOptions& o, const std::string& v) { o.screenshot = v; }},
  };
  return rules;
}

void PrintUsage(const char* program) {
  std::cerr << "usage: " << program;
  for (const OptionRule& rule : OptionRules())
    std::cerr << " [" << rule.name << (rule.valueName ? std::string(" ") + rule.valueName : "")
              << "]";
  std::cerr << " [window system options, e.g. -platform NAME, -style NAME]" << std::endl;
  for (const OptionRule& rule : OptionRules())
    std::cerr << "  " << rule.name << (rule.valueName ? std::string(" ") + rule.valueName : "")
              << "  " << rule.help << std::endl;
}

// Reads the arguments the window system left; false (after saying why) on
// one it does not know or a missing value.
bool ParseOptions(int argc, char** argv, ProgramOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const OptionRule* match = nullptr;
    for (const OptionRule& rule : OptionRules())
      if (argument == rule.name) match = &rule;
    if (match == nullptr) {
      std::cerr << argv[0] << ": unknown option " << argument << std::endl;
      PrintUsage(argv[0]);
      return false;
    }
    std::string value;
    if (match->valueName != nullptr) {
      if (i + 1 >= argc) {
        std::cerr << argv[0] << ": " << match->name << " needs " << match->valueName << std::endl;
        PrintUsage(argv[0]);
        return false;
      }
      value = argv[++i];
    }
    match->apply(options, value);
  }
  return true;
}

}   // namespace

int main(int argc, char** argv) {
  VXStaticInitialize();
  // Bitmaps reach their file parameters through the I/O layer.
  InstallVXBitmapIOHooks();
  int exitCode = 0;
  {
    // The window system takes its own options out of the arguments.
    platform::Application application(argc, argv);
    ProgramOptions options;
    if (!ParseOptions(argc, argv, options)) {
      exitCode = 2;
    } else {
      if (application.Offscreen()) std::cerr << "No display found: running offscreen." << std::endl;
      application.SetTitle("Kestrel Pattern Matching Demo");

      auto form = std::make_unique<TMainForm>();
      MainForm = form.get();
      application.SetMainForm(form.get());
      form->OnCreate(form.get());

      const std::string& screenshot = options.screenshot;
      if (!screenshot.empty()) {
        application.AfterStartup([&] {
          if (form->SaveScreenshot(screenshot)) {
            std::cout << "Screenshot saved to " << screenshot << std::endl;
          } else {
            std::cerr << "Could not save the screenshot to " << screenshot << std::endl;
            exitCode = 1;
          }
          application.Terminate();
        });
      }
      application.Run();
    }
  }
  VXStaticFinalize();
  return exitCode;
}
