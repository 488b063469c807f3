// The open-file dialog, which tests can replace so that none ever blocks.
#ifndef PLATFORM_GUI_FILE_DIALOG_H
#define PLATFORM_GUI_FILE_DIALOG_H

#include <functional>
#include <string>
#include <vector>

namespace platform {

class Control;

struct OpenFileRequest {
  std::string title;
  // Pattern groups in the classic form: "Images (*.png *.jpg);;All files (*)".
  std::string filter;
  std::string folder;      // where the dialog starts; empty for the last one used
  bool multiple = false;   // several files may be chosen
};

// Asks the user for existing files; the chosen files' full names, or none
// when the dialog was cancelled. With a hook installed the hook answers
// instead and nothing is shown; offscreen, without a hook, nobody could
// answer and the request counts as cancelled.
std::vector<std::string> AskOpenFileNames(Control* owner, const OpenFileRequest& request);

using OpenFileHook = std::function<std::vector<std::string>(const OpenFileRequest&)>;
// Installs a hook (an empty one removes it); returns the previous hook.
OpenFileHook SetOpenFileHook(OpenFileHook hook);

}   // namespace platform

#endif
