#include "engine/runtime/engine_mailbox.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavrel::engine {
namespace {

using R = EngineTickReasons;
using K = EngineCommand::Kind;

// A mailbox on a manual clock, stepped by `poll()`: `next()` with a stop already requested,
// which hands out whatever is ready and answers none instead of waiting.
class MailboxTest : public ::testing::Test {
 protected:
  void make(EngineTiming timing) {
    mailbox = std::make_unique<EngineMailbox>(clock, timing);
    stopped.request_stop();
  }
  void SetUp() override { make({2, 60, std::nullopt}); }

  std::optional<EngineWork> poll() { return mailbox->next(stopped.get_token()); }
  // The kind of the next command; fails when the next work is not a command.
  K nextKind() {
    std::optional<EngineWork> w = poll();
    EXPECT_TRUE(w && !w->isTick());
    return w && !w->isTick() ? w->command().kind() : K::purge;
  }
  // The reasons of the next tick, or -1 when the next work is not a tick.
  int64_t nextTick() {
    std::optional<EngineWork> w = poll();
    return w && w->isTick() ? w->reasons().rawValue : -1;
  }

  template <typename Alternative, typename T>
  std::shared_ptr<EngineReply<T>> submit(Alternative a, ReplySlot<T> Alternative::*slot) {
    auto [command, reply] = EngineCommand::withReply(std::move(a), slot);
    mailbox->submit(std::move(command));
    return reply;
  }
  std::shared_ptr<EngineReply<PyJSON>> act() {
    return submit(EngineCommand::Act{}, &EngineCommand::Act::reply);
  }
  std::shared_ptr<EngineReply<void>> flush() {
    return submit(EngineCommand::Flush{}, &EngineCommand::Flush::reply);
  }
  std::shared_ptr<EngineReply<EngineForgetResult>> forget() {
    return submit(EngineCommand::Forget{"t", {}}, &EngineCommand::Forget::reply);
  }
  template <typename T>
  static std::optional<EngineError> errorOf(const std::shared_ptr<EngineReply<T>>& reply) {
    if (!reply->answered()) return std::nullopt;
    try {
      reply->wait();
    } catch (const EngineError& e) {
      return e;
    }
    return std::nullopt;
  }

  std::shared_ptr<platform::ManualRuntimeClock> clock =
      std::make_shared<platform::ManualRuntimeClock>(0, false);
  std::unique_ptr<EngineMailbox> mailbox;
  std::stop_source stopped;
};

TEST_F(MailboxTest, UrgentCommandsThenOthersThenTheTick) {
  auto f = forget();
  mailbox->requestTick(R(R::manual));
  auto a = act();
  EXPECT_EQ(nextKind(), K::act);
  EXPECT_EQ(nextKind(), K::forget);
  EXPECT_EQ(nextTick(), R::manual);
  EXPECT_FALSE(poll());
  EXPECT_EQ(mailbox->counts().tickRequests, 1);
}

TEST_F(MailboxTest, TickRequestedDuringATickRunsOnceAfterIt) {
  mailbox->requestTick(R(R::start));
  EXPECT_EQ(nextTick(), R::start);
  mailbox->requestTick(R(R::act));
  mailbox->requestTick(R(R::manual));
  EXPECT_EQ(mailbox->counts().coalesced, 2);
  mailbox->finishTick();
  EXPECT_EQ(nextTick(), R::act | R::manual);
  mailbox->finishTick();
  EXPECT_FALSE(poll());
}

TEST_F(MailboxTest, CaptureDebounceAndMaxWait) {
  struct Case {
    std::optional<double> maxWait;
    std::vector<double> notes;
    double tickAt;
  };
  const Case cases[] = {
      {std::nullopt, {0, 1, 2}, 4},
      {3.0, {0, 1, 2, 3}, 3},
      {3.0, {0, 1}, 3},
      {10.0, {0, 1}, 3},
  };
  for (const Case& c : cases) {
    clock = std::make_shared<platform::ManualRuntimeClock>(0, false);
    make({2, 600, c.maxWait});
    for (double t : c.notes) {
      if (t >= c.tickAt) break;  // the tick comes before this note
      clock->advanceTo(t);
      mailbox->noteCapture(true);
      EXPECT_FALSE(poll()) << t << " " << c.tickAt;
    }
    clock->advanceTo(c.tickAt - 0.001);
    EXPECT_FALSE(poll()) << c.tickAt;
    clock->advanceTo(c.tickAt);
    EXPECT_EQ(nextTick(), R::snapshots) << c.tickAt;
    mailbox->finishTick();
    EXPECT_FALSE(poll());
  }
}

TEST_F(MailboxTest, AnyTickClosesTheCaptureWindow) {
  mailbox->noteCapture(true);
  mailbox->requestTick(R(R::act));
  EXPECT_EQ(nextTick(), R::act);
  mailbox->finishTick();
  clock->advanceTo(10);
  EXPECT_FALSE(poll());
  // The periodic tick comes `period` after the tick ended.
  clock->advanceTo(60);
  EXPECT_EQ(nextTick(), R::timer);
}

TEST_F(MailboxTest, AsleepHoldsTimedTicksUntilWake) {
  mailbox->requestTick(R(R::start));
  EXPECT_EQ(nextTick(), R::start);
  mailbox->finishTick();
  mailbox->noteCapture(true);
  mailbox->sleep();
  clock->advanceTo(100);
  EXPECT_FALSE(poll());
  mailbox->wake();
  EXPECT_EQ(nextKind(), K::drain);
  EXPECT_EQ(nextTick(), R::wake | R::snapshots | R::timer);
}

TEST_F(MailboxTest, SignedOutRefusesMostCommandsAndHoldsTicks) {
  mailbox->idle();
  EXPECT_EQ(nextKind(), K::purge);
  mailbox->requestTick(R(R::manual));
  EXPECT_TRUE(mailbox->inspect([](const EngineMailbox::State& s) { return s.tick.empty(); }));
  auto a = act();
  EXPECT_EQ(errorOf(a), EngineError::signedOut());
  EXPECT_EQ(mailbox->counts().refused, 1);
  auto f = flush();
  EXPECT_EQ(nextKind(), K::flush);
  EXPECT_FALSE(poll());
  mailbox->resume();
  EXPECT_EQ(nextKind(), K::drain);
  EXPECT_EQ(nextTick(), R::manual | R::signIn);
}

TEST_F(MailboxTest, SignOutFailsQueuedCommandsAndQueuesPurgeLast) {
  bool cancelled = false;
  mailbox->armCheckpoint({1, 0, 0}, {[&] { cancelled = true; }});
  auto a = act();
  auto f = flush();
  auto g = forget();
  mailbox->idle();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(errorOf(a), EngineError::signedOut());
  EXPECT_EQ(errorOf(g), EngineError::signedOut());
  EXPECT_FALSE(f->answered());
  EXPECT_EQ(mailbox->counts().refused, 2);
  EXPECT_EQ(mailbox->signOutGeneration(), 1u);
  EXPECT_EQ(nextKind(), K::flush);
  EXPECT_EQ(nextKind(), K::purge);
  // A second sign-out changes nothing but still rings.
  mailbox->bell().wait(stopped.get_token());  // consumes the rings so far
  EXPECT_FALSE(mailbox->bell().rung());
  mailbox->idle();
  EXPECT_TRUE(mailbox->bell().rung());
  EXPECT_EQ(mailbox->signOutGeneration(), 1u);
  EXPECT_FALSE(poll());
}

TEST_F(MailboxTest, CloseCancelsThenFailsThenReleasesWaiters) {
  std::vector<std::string> order;
  mailbox->armCheckpoint({1, 0, 0}, {[&] { order.push_back("cancel"); }});
  auto a = act();
  auto g = forget();
  std::thread waiter([&] { mailbox->settled(); });
  while (mailbox->inspect([](const auto& s) { return s.settleWaiters.size(); }) == 0)
    std::this_thread::yield();
  mailbox->close();
  waiter.join();
  EXPECT_EQ(order, std::vector<std::string>{"cancel"});
  EXPECT_EQ(errorOf(a), EngineError::stopped());
  EXPECT_EQ(errorOf(g), EngineError::stopped());
  EXPECT_FALSE(mailbox->next());
  // After close: submissions fail uncounted, everything else is ignored.
  auto late = act();
  EXPECT_EQ(errorOf(late), EngineError::stopped());
  mailbox->requestTick(R(R::manual));
  mailbox->wake();
  mailbox->resume();
  EXPECT_EQ(mailbox->counts().refused, 0);
  EXPECT_EQ(mailbox->counts().tickRequests, 0);
  mailbox->settled();
  // A checkpoint armed on a closed mailbox is cancelled at once.
  bool cancelled = false;
  mailbox->armCheckpoint({2, 0, 0}, {[&] { cancelled = true; }});
  EXPECT_TRUE(cancelled);
}

TEST_F(MailboxTest, SettledWaitsForTheLoopToPark) {
  // Before the run loop's first `next()`, nothing is parked: settled waits.
  std::atomic<bool> done{false};
  std::thread early([&] {
    mailbox->settled();
    done = true;
  });
  while (mailbox->inspect([](const auto& s) { return s.settleWaiters.size(); }) == 0)
    std::this_thread::yield();
  EXPECT_FALSE(done);
  mailbox->requestTick(R(R::start));
  EXPECT_EQ(nextTick(), R::start);
  EXPECT_FALSE(done);
  mailbox->finishTick();
  EXPECT_FALSE(poll());  // parks and releases the waiter
  early.join();
  // Parked with nothing due: at once.
  mailbox->settled();
}

TEST_F(MailboxTest, ReadsMayPassOnlyWithEmptyQueuesSignedIn) {
  EXPECT_TRUE(mailbox->readsMayPass());
  mailbox->requestTick(R(R::start));
  EXPECT_EQ(nextTick(), R::start);
  mailbox->sleep();
  EXPECT_TRUE(mailbox->readsMayPass());  // ticking and asleep do not matter
  auto g = forget();
  EXPECT_FALSE(mailbox->readsMayPass());
  EXPECT_EQ(nextKind(), K::forget);
  mailbox->idle();
  EXPECT_FALSE(mailbox->readsMayPass());
}

TEST_F(MailboxTest, CheckpointHeadIsTakenOnlyWhileStillFirst) {
  EXPECT_FALSE(mailbox->checkpointHead());
  auto [command, reply] = EngineCommand::withReply(
      EngineCommand::Act{PyJSON::parse(R"({"action": "list"})"), {}}, &EngineCommand::Act::reply);
  mailbox->submit(std::move(command));
  auto head = mailbox->checkpointHead();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->kind, K::act);
  ASSERT_TRUE(head->actRequest);
  EXPECT_FALSE(mailbox->takeCheckpointHead(head->revision + 1));
  auto taken = mailbox->takeCheckpointHead(head->revision);
  ASSERT_TRUE(taken);
  EXPECT_FALSE(mailbox->takeCheckpointHead(head->revision));
  // An ordinary command waiting hides the head.
  auto a = act();
  auto g = forget();
  EXPECT_FALSE(mailbox->checkpointHead());
}

TEST_F(MailboxTest, BlockedNextWakesOnDeadlineRingOrServedJob) {
  mailbox->noteCapture(true);
  std::optional<EngineWork> got;
  std::thread loop([&] { got = mailbox->next(); });
  while (clock->sleepers() == 0) std::this_thread::yield();
  clock->advanceTo(2);
  loop.join();
  ASSERT_TRUE(got && got->isTick());
  EXPECT_EQ(got->reasons().rawValue, R::snapshots);
  mailbox->finishTick();

  // A job posted to the actor meanwhile is served while parked.
  std::atomic<int> pending{1};
  std::atomic<int> served{0};
  std::thread loop2([&] {
    got = mailbox->next({}, [&] {
      if (pending.exchange(0) == 0) return false;
      ++served;
      return true;
    });
  });
  while (clock->sleepers() == 0) std::this_thread::yield();
  EXPECT_EQ(served, 1);
  auto a = act();
  loop2.join();
  ASSERT_TRUE(got && !got->isTick());
  EXPECT_EQ(got->command().kind(), K::act);
}

}  // namespace
}  // namespace tavrel::engine
