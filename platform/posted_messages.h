// Messages posted from any thread to a target that handles them on the GUI
// thread, the way a window receives posted window messages.
//
// The GUI event loop calls DeliverPostedMessages(); tests call it directly.
// Targets are created and destroyed on the GUI thread; messages still queued
// for a destroyed target are dropped.
#ifndef PLATFORM_POSTED_MESSAGES_H
#define PLATFORM_POSTED_MESSAGES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class MessageWindow {
 public:
  using Handler = std::function<void(uint32_t message, intptr_t wparam, intptr_t lparam)>;

  explicit MessageWindow(Handler handler);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  // Queues a message; safe from any thread.
  void Post(uint32_t message, intptr_t wparam = 0, intptr_t lparam = 0);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Runs the handlers of every message queued before the call, in posting
// order; messages posted meanwhile wait for the next call. The number run.
// A handler that raises does not stop the batch: every other message is
// still delivered, then the first error is raised again.
size_t DeliverPostedMessages();
size_t PendingPostedMessages();

// Called after every post, from the posting thread, so that an event loop can
// wake up and deliver; empty by default.
void SetPostedMessagesWakeUp(std::function<void()> wakeUp);

// The GUI thread is the one that last called SetGuiThread, or the process's
// main thread when none did.
void SetGuiThread();
bool IsGuiThread();

}   // namespace platform

#endif
