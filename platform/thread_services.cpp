// Threads and events over the C++ thread library.
#include "thread_services.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {

ThreadId CurrentThreadId() {
  // Small sequential numbers read better in logs than hashed identities.
  static std::atomic<ThreadId> next{1};
  thread_local const ThreadId id = next.fetch_add(1);
  return id;
}

void StartThread(std::function<void()> work) {
  std::thread thread(std::move(work));
  thread.detach();
}

void AutoResetEvent::Set() {
  // Notified under the lock: a waiter that sees the signal may destroy the
  // event at once (a component waiting for its last loader thread), and the
  // notification must not reach a destroyed condition.
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = true;
  condition_.notify_one();
}

void AutoResetEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = false;
}

void AutoResetEvent::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  condition_.wait(lock, [this] { return signalled_; });
  signalled_ = false;
}

bool AutoResetEvent::WaitFor(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!condition_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [this] { return signalled_; }))
    return false;
  signalled_ = false;
  return true;
}

}   // namespace platform
