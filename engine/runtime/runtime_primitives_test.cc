#include "engine/runtime/runtime_primitives.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tavrel::engine {
namespace {

// Spins until `done` holds; the threads under test move on their own schedule.
template <typename F>
void awaitUntil(F done) {
  while (!done()) std::this_thread::yield();
}

TEST(RuntimeBellTest, RingsWithoutWaiterCollapseIntoOne) {
  RuntimeBell bell;
  bell.ring();
  bell.ring();
  bell.ring();
  bell.wait();  // returns at once: the remembered ring
  EXPECT_FALSE(bell.rung());
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    bell.wait();
    woke = true;
  });
  // The second wait suspends until the next ring.
  std::this_thread::yield();
  EXPECT_FALSE(woke);
  bell.ring();
  waiter.join();
  EXPECT_TRUE(woke);
  EXPECT_FALSE(bell.rung());
}

TEST(RuntimeBellTest, StoppedWaiterReturnsAndLeavesNoRing) {
  RuntimeBell bell;
  std::stop_source source;
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    bell.wait(source.get_token());
    woke = true;
  });
  std::this_thread::yield();
  source.request_stop();
  waiter.join();
  EXPECT_TRUE(woke);
  EXPECT_FALSE(bell.rung());
  // A later ring with nobody waiting is remembered.
  bell.ring();
  EXPECT_TRUE(bell.rung());
  // A stopped caller returns at once and consumes it.
  bell.wait(source.get_token());
  EXPECT_FALSE(bell.rung());
  bell.wait(source.get_token());  // and returns at once again, with nothing to consume
}

TEST(RuntimeBellTest, NewerWaiterDisplacesOlderOne) {
  RuntimeBell bell;
  std::atomic<int> firstDone{0}, secondDone{0};
  std::thread first([&] {
    bell.wait();
    firstDone = 1;
  });
  awaitUntil([&] { return bell.waiting(); });
  std::thread second([&] {
    bell.wait();
    secondDone = 1;
  });
  // The second wait installs itself, then returns the first at once without a ring.
  first.join();
  EXPECT_EQ(secondDone, 0);
  EXPECT_TRUE(bell.waiting());
  bell.ring();
  second.join();
  EXPECT_EQ(secondDone, 1);
  EXPECT_FALSE(bell.rung());
}

TEST(RuntimeLatchTest, OpenReleasesEveryWaiterOnce) {
  RuntimeLatch latch;
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      latch.wait();
      ++released;
    });
  latch.open();
  latch.open();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released, 3);
  latch.wait();  // open: returns at once
  EXPECT_TRUE(latch.isOpen());
}

TEST(RuntimeWaitTest, BellOrDeadline) {
  platform::ManualRuntimeClock clock(10, false);
  RuntimeBell bell;
  EngineDiagnostics::resetPeaks();
  int64_t before = EngineDiagnostics::counts().waitTasks;

  // A deadline already reached returns promptly.
  RuntimeWait::bellOrDeadline(bell, clock, 10.0);
  RuntimeWait::bellOrDeadline(bell, clock, 5.0);
  EXPECT_EQ(EngineDiagnostics::counts().waitTasks, before);

  // Waiting for the deadline: both children count while they wait.
  std::thread deadlineWaiter([&] { RuntimeWait::bellOrDeadline(bell, clock, 20.0); });
  awaitUntil([&] { return clock.sleepers() == 1; });
  EXPECT_EQ(EngineDiagnostics::counts().waitTasks, before + 2);
  clock.advanceTo(20);
  deadlineWaiter.join();
  EXPECT_EQ(EngineDiagnostics::counts().waitTasks, before);
  EXPECT_GE(EngineDiagnostics::counts().peakWaitTasks, before + 2);

  // A ring before the deadline ends the wait and the clock's sleeper with it.
  std::thread ringWaiter([&] { RuntimeWait::bellOrDeadline(bell, clock, 100.0); });
  awaitUntil([&] { return clock.sleepers() == 1; });
  bell.ring();
  ringWaiter.join();
  EXPECT_EQ(clock.sleepers(), 0u);
  EXPECT_EQ(clock.now(), 20);
  EXPECT_FALSE(bell.rung());

  // Without a deadline it is the bell's wait: a remembered ring returns at once.
  bell.ring();
  RuntimeWait::bellOrDeadline(bell, clock, std::nullopt);
  EXPECT_FALSE(bell.rung());
}

TEST(RuntimeCountersTest, TokensCountLiveAndPeak) {
  EngineDiagnostics::resetPeaks();
  int64_t base = EngineDiagnostics::counts().liveEngines;
  auto a = std::make_unique<RuntimeToken>(RuntimeTokenKind::liveEngine);
  EXPECT_EQ(EngineDiagnostics::counts().liveEngines, base + 1);
  auto b = std::make_unique<RuntimeToken>(RuntimeTokenKind::liveEngine);
  EXPECT_EQ(EngineDiagnostics::counts().liveEngines, base + 2);
  a.reset();
  EXPECT_EQ(EngineDiagnostics::counts().liveEngines, base + 1);
  b.reset();
  EngineRuntimeCounts c = EngineDiagnostics::counts();
  EXPECT_EQ(c.liveEngines, base);
  EXPECT_EQ(c.peakLiveEngines, base + 2);
  EngineDiagnostics::resetPeaks();
  EXPECT_EQ(EngineDiagnostics::counts().peakLiveEngines, base);

  // Each kind lands on its own pair.
  {
    RuntimeToken s(RuntimeTokenKind::supervisor), cap(RuntimeTokenKind::runningCapture);
    OwnedTaskScope task;
    EngineRuntimeCounts now = EngineDiagnostics::counts();
    EXPECT_EQ(now.liveSupervisors, c.liveSupervisors + 1);
    EXPECT_EQ(now.runningCaptures, c.runningCaptures + 1);
    EXPECT_EQ(now.ownedTasks, c.ownedTasks + 1);
  }
  EXPECT_EQ(EngineDiagnostics::counts().ownedTasks, c.ownedTasks);
}

TEST(EngineQueueTest, RunsJobsInOrderOnOneThread) {
  EngineQueue queue;
  std::vector<int> order;
  std::thread::id first;
  for (int i = 0; i < 50; ++i)
    queue.enqueue([&, i] {
      if (i == 0) first = std::this_thread::get_id();
      EXPECT_EQ(std::this_thread::get_id(), first);
      EXPECT_TRUE(queue.isCurrent());
      order.push_back(i);
    });
  int answer = queue.run([&] { return static_cast<int>(order.size()); });
  EXPECT_EQ(answer, 50);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(queue.isCurrent());
  EXPECT_THROW(queue.run([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
}

TEST(EngineQueueTest, WaitPointRunsJobsPostedMeanwhile) {
  EngineQueue queue;
  RuntimeBell bell;
  std::atomic<bool> served{false};
  std::atomic<bool> waiting{false};
  RuntimeContinuation* release = nullptr;
  auto gate = RuntimeContinuation::make();
  release = gate.get();
  // A long job waits at a wait point, running what others post meanwhile.
  std::atomic<bool> ordinaryRan{false};
  queue.enqueue([&] {
    EngineQueue::WakerScope wake(queue, [&] { bell.ring(); });
    waiting = true;
    while (!served) {
      bell.wait();
      queue.runServiceJobs();
    }
    // Only the service job ran at the wait point.
    EXPECT_FALSE(ordinaryRan);
    gate->resume();
  });
  awaitUntil([&] { return waiting.load(); });
  queue.enqueue([&] { ordinaryRan = true; });
  queue.enqueue([&] { served = true; }, true);
  release->wait();
  EXPECT_TRUE(served);
  queue.run([] {});
  EXPECT_TRUE(ordinaryRan);
}

}  // namespace
}  // namespace tavrel::engine
