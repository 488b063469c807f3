// Information boxes over QMessageBox.
#include "message_box.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <iostream>
#include <mutex>

namespace platform {

namespace {
std::mutex hookLock;
MessageBoxHook currentHook;
}   // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard<std::mutex> guard(hookLock);
  return std::exchange(currentHook, std::move(hook));
}

void ShowInformation(const std::string& caption, const std::string& text) {
  MessageBoxHook hook;
  {
    std::lock_guard<std::mutex> guard(hookLock);
    hook = currentHook;
  }
  if (hook) {
    hook(MessageBoxRequest{caption, text});
    return;
  }
  // Offscreen nobody could press OK: say it where a person will read it.
  if (QGuiApplication::platformName() == "offscreen") {
    std::cerr << caption << ": " << text << std::endl;
    return;
  }
  QMessageBox box(QMessageBox::Information, QString::fromStdString(caption),
                  QString::fromStdString(text), QMessageBox::Ok);
  box.exec();
}

}   // namespace platform
