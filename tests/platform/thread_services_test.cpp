// Self-freeing threads, thread identities and automatic-reset events.
#include "thread_services.h"

#include <gtest/gtest.h>

#include <atomic>

TEST(Threads, StartedThreadRunsWithItsOwnIdentity) {
  platform::AutoResetEvent done;
  // Atomic because the started thread writes it and this thread reads it after the wait.
  std::atomic<platform::ThreadId> seen{0};
  platform::StartThread([&] {
    seen = platform::CurrentThreadId();
    done.Set();
  });
  done.Wait();
  EXPECT_NE(seen.load(), 0u);
  // The started thread's id differs from this one's, and repeated calls on one thread agree.
  EXPECT_NE(seen.load(), platform::CurrentThreadId());
  EXPECT_EQ(platform::CurrentThreadId(), platform::CurrentThreadId());
}

TEST(Threads, AutoResetEventReleasesOneWaitAndResets) {
  platform::AutoResetEvent event;
  EXPECT_FALSE(event.WaitFor(10));
  event.Set();
  EXPECT_TRUE(event.WaitFor(10));
  // Reset clears a Set that no wait has consumed yet.
  EXPECT_FALSE(event.WaitFor(10)) << "the event reset itself";
  event.Set();
  event.Reset();
  EXPECT_FALSE(event.WaitFor(10));
  // Constructed with true, the event starts signalled, so a zero timeout succeeds.
  platform::AutoResetEvent signalled(true);
  EXPECT_TRUE(signalled.WaitFor(0));
}
