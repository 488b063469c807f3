// Modal message boxes, which tests can intercept so that none ever blocks.
#ifndef PLATFORM_GUI_MESSAGE_BOX_H
#define PLATFORM_GUI_MESSAGE_BOX_H

#include <functional>
#include <string>

namespace platform {

struct MessageBoxRequest {
  std::string caption;
  std::string text;
};

// A modal information box with only an OK button; returns when it is closed.
// With a hook installed the hook receives the request instead and nothing is
// shown; offscreen, without a hook, the text goes to the standard error.
void ShowInformation(const std::string& caption, const std::string& text);

using MessageBoxHook = std::function<void(const MessageBoxRequest&)>;
// Installs a hook (an empty one removes it); returns the previous hook.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

}   // namespace platform

#endif
