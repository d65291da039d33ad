#include "engine/runtime/desired_inbox.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavrel::engine {
namespace {

EngineDesired desired(bool awake, bool signedIn = true) {
  return {EngineAccount{"a", "/d"}, signedIn, awake, true};
}

// An inbox on a manual clock, polled with a stop already requested: `poll()` answers what is
// due now, or none instead of waiting.
class InboxTest : public ::testing::Test {
 protected:
  void SetUp() override { stopped.request_stop(); }
  std::optional<EngineDesired> poll() { return inbox.next(stopped.get_token()); }
  std::shared_ptr<platform::ManualRuntimeClock> clock =
      std::make_shared<platform::ManualRuntimeClock>(0, false);
  DesiredInbox inbox{clock, 1.0};
  std::stop_source stopped;
};

TEST_F(InboxTest, TrailingWindowDeliversTheNewestOnce) {
  inbox.submit(desired(true, false));
  EXPECT_FALSE(poll());  // the first submission waits out the window too
  clock->advanceTo(0.6);
  inbox.submit(desired(true, true));
  clock->advanceTo(1.5);
  EXPECT_FALSE(poll());
  clock->advanceTo(1.6);
  EXPECT_EQ(poll(), desired(true, true));
  EXPECT_FALSE(poll());
  EXPECT_EQ(inbox.counts().first, 2);
  EXPECT_EQ(inbox.counts().second, 1);
}

TEST_F(InboxTest, FallingAsleepSkipsTheWindowWakingDoesNot) {
  // Nothing taken yet: asleep waits.
  inbox.submit(desired(false));
  EXPECT_FALSE(poll());
  clock->advanceTo(1);
  EXPECT_EQ(poll(), desired(false));
  // Taken asleep: asleep again waits, awake waits.
  inbox.submit(desired(true));
  EXPECT_FALSE(poll());
  clock->advanceTo(2);
  EXPECT_EQ(poll(), desired(true));
  // Taken awake: falling asleep is delivered at once.
  inbox.submit(desired(false));
  EXPECT_EQ(poll(), desired(false));
}

TEST_F(InboxTest, BackToTheTakenValueOwesNothing) {
  inbox.submit(desired(true));
  clock->advanceTo(1);
  EXPECT_EQ(poll(), desired(true));
  inbox.submit(desired(true, false));
  inbox.submit(desired(true));
  clock->advanceTo(5);
  EXPECT_FALSE(poll());
  inbox.settled();  // parked, nothing due
  // force redelivers the same value at once, then clears.
  inbox.force();
  EXPECT_EQ(poll(), desired(true));
  EXPECT_FALSE(poll());
}

TEST_F(InboxTest, ForceBeforeSubmissionOrAfterCloseDoesNothing) {
  inbox.force();
  EXPECT_FALSE(poll());
  inbox.submit(desired(true));
  inbox.close();
  inbox.force();
  inbox.submit(desired(false));
  EXPECT_EQ(inbox.counts().first, 1);
  EXPECT_FALSE(inbox.next());
  inbox.settled();
}

TEST_F(InboxTest, SettledWaitsForTheConsumerToPark) {
  inbox.submit(desired(true));
  // Not parked yet: waits.
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    inbox.settled();
    done = true;
  });
  clock->advanceTo(1);
  EXPECT_EQ(poll(), desired(true));  // applying: still waiting
  EXPECT_FALSE(poll());              // parks and releases it
  waiter.join();
  // A submission inside its window does not hold settled back.
  inbox.submit(desired(true, false));
  inbox.settled();
}

TEST_F(InboxTest, BlockedConsumerWakesOnDeadlineAndCloses) {
  inbox.submit(desired(true));
  std::optional<EngineDesired> got;
  std::thread consumer([&] { got = inbox.next(); });
  while (clock->sleepers() == 0) std::this_thread::yield();
  clock->advanceTo(1);
  consumer.join();
  EXPECT_EQ(got, desired(true));
  std::thread closing([&] { got = inbox.next(); });
  inbox.close();
  closing.join();
  EXPECT_FALSE(got);
}

}  // namespace
}  // namespace tavrel::engine
