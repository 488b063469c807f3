// The program entry: the application object, its title, the main window and
// the message loop; or, when the first argument is "match", the command-line
// matcher without any window. `--select N` clicks thumbnail N once start-up has
// finished (it may repeat); `--screenshot FILE` then saves the main window as
// a PNG and ends. The window system's own options (-platform, -style, ...)
// are taken by it first.
#include <unistd.h>

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "application.h"
#include "uMatchCommand.h"
#include "umain.h"
#include "vantorio.h"
#include "vxsettings.h"

namespace {

struct ProgramOptions {
  std::string screenshot;
  std::vector<int> selections;
  bool help = false;
};

// A thumbnail number: decimal digits only.
bool ParseIndex(const std::string& text, int& index) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  index = std::stoi(text);
  return true;
}

// One option of the program: its name, whether a value follows it, and what
// it sets.
struct OptionRule {
  const char* name;
  const char* valueName;   // null for an option without a value
  const char* help;
  // False when the value is not acceptable.
  std::function<bool(ProgramOptions&, const std::string&)> apply;
};

const std::vector<OptionRule>& OptionRules() {
  static const std::vector<OptionRule> rules = {
      {"--select", "N", "after start-up click thumbnail N (0 = first) as a user would; may repeat",
       [](ProgramOptions& o, const std::string& v) {
         int index = 0;
         if (!ParseIndex(v, index)) return false;
         o.selections.push_back(index);
         return true;
       }},
      {"--screenshot", "FILE",
       "after start-up (and the selections) save the main window as PNG, then end",
       [](ProgramOptions& o, const std::string& v) {
         o.screenshot = v;
         return true;
       }},
      {"--help", nullptr, "print this help and end",
       [](ProgramOptions& o, const std::string&) {
         o.help = true;
         return true;
       }},
  };
  return rules;
}

void PrintUsage(const char* program, std::ostream& out) {
  out << "usage: " << program;
  for (const OptionRule& rule : OptionRules())
    out << " [" << rule.name << (rule.valueName ? std::string(" ") + rule.valueName : "") << "]";
  out << " [window system options, e.g. -platform NAME, -style NAME]" << std::endl;
  for (const OptionRule& rule : OptionRules())
    out << "  " << rule.name << (rule.valueName ? std::string(" ") + rule.valueName : "") << "  "
        << rule.help << std::endl;
  out << "  exit status 0, 1 when a thumbnail or the screenshot failed, 2 on a bad option, 3 "
         "without the vision plug-in"
      << std::endl;
  out << "or: ";
  PrintMatchUsage(program, out);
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
      PrintUsage(argv[0], std::cerr);
      return false;
    }
    std::string value;
    if (match->valueName != nullptr) {
      if (i + 1 >= argc) {
        std::cerr << argv[0] << ": " << match->name << " needs " << match->valueName << std::endl;
        PrintUsage(argv[0], std::cerr);
        return false;
      }
      value = argv[++i];
    }
    if (!match->apply(options, value)) {
      std::cerr << argv[0] << ": " << match->name << " does not take " << value << std::endl;
      PrintUsage(argv[0], std::cerr);
      return false;
    }
  }
  return true;
}

}   // namespace

int main(int argc, char** argv) {
  VXStaticInitialize();
  // Bitmaps reach their file parameters through the I/O layer.
  InstallVXBitmapIOHooks();
  int exitCode = 0;
  if (argc > 1 && std::string(argv[1]) == "match") {
    // A progress bar only where a person watches: a terminal.
    exitCode = RunMatchCommand(std::vector<std::string>(argv + 2, argv + argc), std::cout,
                               std::cerr, isatty(STDERR_FILENO) == 1);
  } else {
    // The window system takes its own options out of the arguments.
    platform::Application application(argc, argv);
    ProgramOptions options;
    if (!ParseOptions(argc, argv, options)) {
      exitCode = 2;
    } else if (options.help) {
      PrintUsage(argv[0], std::cout);
    } else {
      if (application.Offscreen()) std::cerr << "No display found: running offscreen." << std::endl;
      application.SetTitle("Kestrel Pattern Matching Demo");

      auto form = std::make_unique<TMainForm>();
      MainForm = form.get();
      application.SetMainForm(form.get());
      form->OnCreate(form.get());

      const std::string& screenshot = options.screenshot;
      if (!form->PlugInActive()) {
        // The window said why and ends at once; a script must not take that
        // for a run that did what it asked.
        if (!screenshot.empty())
          std::cerr << "The screenshot was not made: the vision plug-in is missing." << std::endl;
        exitCode = 3;
      } else if (!screenshot.empty() || !options.selections.empty()) {
        application.AfterStartup([&] {
          for (int index : options.selections)
            if (!form->ClickThumbnail(index)) {
              std::cerr << "There is no thumbnail " << index << "." << std::endl;
              exitCode = 1;
            }
          if (screenshot.empty()) return;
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
