// Threads that free themselves when they end, thread identities and
// automatic-reset events.
#ifndef PLATFORM_THREAD_SERVICES_H
#define PLATFORM_THREAD_SERVICES_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform {

using ThreadId = uint64_t;

// The calling thread's identity; never 0.
ThreadId CurrentThreadId();

// Runs work on a new thread that is freed when it ends (nobody joins it).
// Raises std::system_error when no thread can be created.
void StartThread(std::function<void()> work);

// An event that releases one waiter and then resets itself.
class AutoResetEvent {
 public:
  explicit AutoResetEvent(bool signalled = false) : signalled_(signalled) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Set();
  void Reset();
  // Waits without a time limit.
  void Wait();
  // False when the time ran out first.
  bool WaitFor(int milliseconds);

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool signalled_;
};

}   // namespace platform

#endif
