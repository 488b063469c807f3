// The process-wide queue of posted messages.
#include "posted_messages.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace platform {

// State shared by a window and every message queued for it. Post stores only a weak reference, so
// a queued message never keeps the state alive, and a destroyed window's messages are skipped.
struct MessageWindow::State {
  Handler handler;
  std::atomic<bool> alive{true};
};

namespace {

struct Posted {
  std::weak_ptr<MessageWindow::State> target;
  uint32_t message;
  intptr_t wparam;
  intptr_t lparam;
};

struct Queue {
  std::mutex mutex;
  std::deque<Posted> items;
  std::function<void()> wakeUp;
  bool guiThreadSet = false;
  std::thread::id guiThread;
};

Queue& TheQueue() {
  static Queue queue;
  return queue;
}

}   // namespace

MessageWindow::MessageWindow(Handler handler) : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
}

// Clearing alive also stops delivery when a delivery loop already holds a locked reference to this
// state while the window is destroyed.
MessageWindow::~MessageWindow() { state_->alive = false; }

void MessageWindow::Post(uint32_t message, intptr_t wparam, intptr_t lparam) {
  Queue& q = TheQueue();
  std::function<void()> wakeUp;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.items.push_back(Posted{state_, message, wparam, lparam});
    // The wake-up is copied under the lock and called after the lock is released. The callback may
    // then post or replace the wake-up without blocking on the mutex.
    wakeUp = q.wakeUp;
  }
  if (wakeUp) wakeUp();
}

size_t DeliverPostedMessages() {
  Queue& q = TheQueue();
  std::deque<Posted> batch;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    // The whole queue is taken in one swap, and handlers run unlocked. A handler that posts adds
    // to the next batch, never to this one.
    batch.swap(q.items);
  }
  size_t delivered = 0;
  std::exception_ptr firstError;
  for (Posted& item : batch) {
    std::shared_ptr<MessageWindow::State> target = item.target.lock();
    // Messages for a gone window or an empty handler are dropped and not counted in the result.
    if (!target || !target->alive || !target->handler) continue;
    ++delivered;
    // The batch is already off the queue: a message left behind here would
    // be lost for good (a loader's finish notice among them).
    try {
      target->handler(item.message, item.wparam, item.lparam);
    } catch (...) {
      // Only the first exception is kept; later ones are discarded once their handlers have run.
      if (!firstError) firstError = std::current_exception();
    }
  }
  if (firstError) std::rethrow_exception(firstError);
  return delivered;
}

size_t PendingPostedMessages() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  return q.items.size();
}

void SetPostedMessagesWakeUp(std::function<void()> wakeUp) {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  q.wakeUp = std::move(wakeUp);
}

void SetGuiThread() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  q.guiThreadSet = true;
  q.guiThread = std::this_thread::get_id();
}

bool IsGuiThread() {
  Queue& q = TheQueue();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    // The stored identity counts only once SetGuiThread has run; a default thread id would match
    // no thread.
    if (q.guiThreadSet) return q.guiThread == std::this_thread::get_id();
  }
  // On Linux the main thread's kernel thread id equals the process id.
  return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

}   // namespace platform
