// The program entry: the application object, its title, the main window and
// the message loop. `--screenshot FILE` saves the main window as a PNG once
// start-up has finished and the window has painted, then ends.
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "application.h"
#include "umain.h"
#include "vantorio.h"
#include "vxsettings.h"

int main(int argc, char** argv) {
  std::string screenshot;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
      screenshot = argv[++i];
    } else {
      std::cerr << "usage: " << argv[0] << " [--screenshot FILE]" << std::endl;
      return 2;
    }
  }

  VXStaticInitialize();
  // Bitmaps reach their file parameters through the I/O layer.
  InstallVXBitmapIOHooks();
  int exitCode = 0;
  {
    platform::Application application(argc, argv);
    if (application.Offscreen())
      std::cerr << "No display found: running offscreen." << std::endl;
    application.SetTitle("Kestrel Pattern Matching Demo");

    auto form = std::make_unique<TMainForm>();
    MainForm = form.get();
    application.SetMainForm(form.get());
    form->OnCreate(form.get());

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
  VXStaticFinalize();
  return exitCode;
}
