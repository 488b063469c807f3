// The application object over QApplication.
#include "application.h"

#include <QApplication>
#include <QEventLoop>
#include <QFont>
#include <QTimer>

#include <cstdlib>
#include <exception>

#include "controls.h"
#include "message_box.h"
#include "posted_messages.h"

namespace platform {

namespace {
Application* instance = nullptr;

// An error raised by a handler of a posted message must not cross Qt's event
// loop, which cannot carry it: it is shown, as the application shows any
// error its handlers leave, after every other message of the batch ran.
void DeliverAndReport() {
  try {
    DeliverPostedMessages();
  } catch (...) {
    ReportHandlerError();
  }
}

bool HasDisplay() {
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  if (chosen && *chosen) return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}
}   // namespace

void ReportHandlerError() {
  const std::string title =
      Application::Instance() ? Application::Instance()->Title() : std::string();
  try {
    throw;
  } catch (const std::exception& e) {
    ShowInformation(title, e.what());
  } catch (...) {
    ShowInformation(title, "Unexpected Error");
  }
}

struct Application::Impl {
  std::unique_ptr<QApplication> app;
};

Application::Application(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
  if (!HasDisplay()) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  impl_->app = std::make_unique<QApplication>(argc, argv);
  // Forms ask for the classic dialog face; machines without it get a close one.
  QFont::insertSubstitutions("Tahoma", {"Liberation Sans", "DejaVu Sans", "Sans Serif"});
  instance = this;
  // Messages that other threads post are delivered by this loop.
  SetGuiThread();
  SetPostedMessagesWakeUp([] {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { DeliverAndReport(); }, Qt::QueuedConnection);
  });
}

Application::~Application() {
  SetPostedMessagesWakeUp(nullptr);
  if (instance == this) instance = nullptr;
}

Application* Application::Instance() { return instance; }

void Application::SetTitle(const std::string& title) {
  // Only the name: a display name set here would be appended by the window
  // system integration to every window's and dialog's own caption.
  QApplication::setApplicationName(QString::fromStdString(title));
}

std::string Application::Title() const { return QApplication::applicationName().toStdString(); }

bool Application::Offscreen() const { return QGuiApplication::platformName() == "offscreen"; }

void Application::SetMainForm(Form* form) {
  if (mainForm_ == nullptr) mainForm_ = form;
}

void Application::Run() {
  if (terminated_ || mainForm_ == nullptr) return;
  mainForm_->Show();
  if (afterStartup_) {
    QTimer::singleShot(0, [this] {
      ProcessMessages();
      if (afterStartup_) afterStartup_();
    });
  }
  impl_->app->exec();
}

void Application::Terminate() {
  terminated_ = true;
  QCoreApplication::quit();
}

void Application::ProcessMessages() { QCoreApplication::processEvents(); }

void Application::ProcessPaintMessages() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

BusyCursor::BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

BusyCursor::~BusyCursor() { QApplication::restoreOverrideCursor(); }

void Application::AfterStartup(std::function<void()> action) { afterStartup_ = std::move(action); }

}   // namespace platform
