// Posted messages: order, delivery on the calling thread, messages posted
// during delivery, and targets destroyed before delivery.
#include "posted_messages.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// One handler call's message and its two parameters; the defaulted equality lets a whole vector of
// them be checked in one EXPECT_EQ.
struct Received {
  uint32_t message;
  intptr_t wparam;
  intptr_t lparam;
  bool operator==(const Received&) const = default;
};

}   // namespace

TEST(PostedMessages, DeliversInPostingOrderOnTheDeliveringThread) {
  // Empties the queue left by earlier tests, so the counts below start from zero.
  platform::DeliverPostedMessages();
  std::vector<Received> got;
  std::thread::id deliveredOn;
  platform::MessageWindow window([&](uint32_t m, intptr_t w, intptr_t l) {
    got.push_back({m, w, l});
    deliveredOn = std::this_thread::get_id();
  });
  // Messages posted from another thread are only queued; none is delivered until this thread calls
  // DeliverPostedMessages.
  std::thread poster([&] {
    window.Post(1, 10, 0);
    window.Post(2, 20, 1);
  });
  poster.join();
  // With the parameters left out they arrive as 0 and 0, as the third expected entry shows.
  window.Post(3);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(platform::PendingPostedMessages(), 3u);
  EXPECT_EQ(platform::DeliverPostedMessages(), 3u);
  EXPECT_EQ(got, (std::vector<Received>{{1, 10, 0}, {2, 20, 1}, {3, 0, 0}}));
  EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

TEST(PostedMessages, MessagesPostedDuringDeliveryWaitForTheNextRound) {
  platform::DeliverPostedMessages();
  int count = 0;
  std::unique_ptr<platform::MessageWindow> window;
  // The window is held through a pointer so that its handler can post to the same window.
  window = std::make_unique<platform::MessageWindow>([&](uint32_t, intptr_t, intptr_t) {
    if (++count < 5) window->Post(0);
  });
  window->Post(0);
  // A round delivers only what was queued before it began, so the handler's repost waits: two
  // rounds give a count of 2, not 5.
  EXPECT_EQ(platform::DeliverPostedMessages(), 1u);
  EXPECT_EQ(platform::DeliverPostedMessages(), 1u);
  EXPECT_EQ(count, 2);
}

TEST(PostedMessages, DestroyedTargetsLoseTheirMessages) {
  platform::DeliverPostedMessages();
  int kept = 0;
  int lost = 0;
  platform::MessageWindow stays([&](uint32_t, intptr_t, intptr_t) { ++kept; });
  {
    platform::MessageWindow goes([&](uint32_t, intptr_t, intptr_t) { ++lost; });
    // This message is dropped when goes leaves the scope, so only the one for stays is delivered.
    goes.Post(1);
    stays.Post(1);
  }
  EXPECT_EQ(platform::DeliverPostedMessages(), 1u);
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(lost, 0);
}

TEST(PostedMessages, WakeUpHookAndGuiThread) {
  int wakeUps = 0;
  platform::SetPostedMessagesWakeUp([&] { ++wakeUps; });
  platform::MessageWindow window([](uint32_t, intptr_t, intptr_t) {});
  window.Post(1);
  // The hook runs once for the one post.
  EXPECT_EQ(wakeUps, 1);
  platform::SetPostedMessagesWakeUp(nullptr);
  // Empties the queue so that later tests start with nothing pending.
  platform::DeliverPostedMessages();
  // IsGuiThread holds on this test's thread and not on a newly started one.
  EXPECT_TRUE(platform::IsGuiThread());
  bool otherIsGui = true;
  std::thread([&] { otherIsGui = platform::IsGuiThread(); }).join();
  EXPECT_FALSE(otherIsGui);
}

// A handler that raises costs nobody else their messages: the whole batch is
// delivered (here a finish notice after two failures), then the first error
// comes out of the delivery call.
TEST(PostedMessages, AHandlerThatRaisesDoesNotDropTheRestOfTheBatch) {
  platform::DeliverPostedMessages();
  std::vector<uint32_t> got;
  platform::MessageWindow failing([&](uint32_t m, intptr_t, intptr_t) {
    got.push_back(m);
    if (m == 2) throw std::runtime_error("first");
    if (m == 4) throw std::logic_error("second");
  });
  std::vector<uint32_t> other;
  platform::MessageWindow finishing([&](uint32_t m, intptr_t, intptr_t) { other.push_back(m); });
  // Messages 2 and 4 throw; 100 goes to another window after them.
  for (uint32_t m = 1; m <= 5; ++m) failing.Post(m);
  finishing.Post(100);
  try {
    platform::DeliverPostedMessages();
    ADD_FAILURE() << "the error was swallowed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  EXPECT_EQ(got, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(other, (std::vector<uint32_t>{100}));
  EXPECT_EQ(platform::PendingPostedMessages(), 0u);
}
