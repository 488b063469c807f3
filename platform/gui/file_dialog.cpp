// The open-file dialog over QFileDialog.
#include "file_dialog.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QStringList>

#include <mutex>
#include <utility>

#include "controls.h"

namespace platform {

namespace {
std::mutex hookLock;
OpenFileHook currentHook;
}   // namespace

OpenFileHook SetOpenFileHook(OpenFileHook hook) {
  // hookLock guards currentHook; the previous hook is handed back so a caller can reinstall it
  // later.
  std::lock_guard<std::mutex> guard(hookLock);
  return std::exchange(currentHook, std::move(hook));
}

std::vector<std::string> AskOpenFileNames(Control* owner, const OpenFileRequest& request) {
  OpenFileHook hook;
  {
    std::lock_guard<std::mutex> guard(hookLock);
    // The hook is copied under the lock and called outside it, so a hook may itself call
    // SetOpenFileHook, or block, without holding the lock.
    hook = currentHook;
  }
  if (hook) return hook(request);
  if (QGuiApplication::platformName() == "offscreen") return {};

  QWidget* parent = owner ? owner->Widget() : nullptr;
  const QString title = QString::fromStdString(request.title);
  const QString folder = QString::fromStdString(request.folder);
  const QString filter = QString::fromStdString(request.filter);
  QStringList chosen;
  if (request.multiple) {
    chosen = QFileDialog::getOpenFileNames(parent, title, folder, filter);
  } else {
    const QString one = QFileDialog::getOpenFileName(parent, title, folder, filter);
    // A cancelled single-file dialog gives an empty string, which becomes an empty result.
    if (!one.isEmpty()) chosen.push_back(one);
  }
  std::vector<std::string> files;
  // Qt converts each name to UTF-8.
  for (const QString& file : chosen) files.push_back(file.toStdString());
  return files;
}

}   // namespace platform
