// The warning sound through the window system's bell.
#include "warning_sound.h"

#include <QApplication>

namespace platform {

namespace {

std::function<void()>& Handler() {
  static std::function<void()> handler;
  return handler;
}

}   // namespace

void PlayWarningSound() {
  if (Handler())
    Handler()();
  else
    QApplication::beep();
}

void SetWarningSoundHandler(std::function<void()> handler) { Handler() = std::move(handler); }

}   // namespace platform
