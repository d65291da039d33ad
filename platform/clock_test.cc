#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <thread>

#include "platform/platform_errors.h"

namespace tavrel::platform {
namespace {

TEST(ClockTest, WallClockMillisecondsRoundHalvesAwayFromZero) {
  struct Case {
    double seconds;
    int64_t ms;
  } cases[] = {
      {1.0005, 1001}, {1.0004, 1000}, {0, 0}, {-1.0005, -1001}, {1700000000.123, 1700000000123}};
  for (const auto& c : cases) {
    FixedWallClock clock(c.seconds);
    EXPECT_EQ(clock.nowMs(), c.ms) << c.seconds;
  }
}

TEST(ClockTest, InstalledWallClockIsSeenByEveryone) {
  FixedWallClock fixed(42.0);
  setWallClockForTesting(&fixed);
  EXPECT_EQ(wallClock().now(), 42.0);
  setWallClockForTesting(nullptr);
  EXPECT_GT(wallClock().now(), 1.6e9);
}

TEST(ClockTest, SystemRuntimeClockStartsNearZeroAndSleeps) {
  SystemRuntimeClock clock;
  double start = clock.now();
  EXPECT_GE(start, 0);
  EXPECT_LT(start, 1.0);
  clock.sleepUntil(start + 0.02);
  EXPECT_GE(clock.now(), start + 0.02);
  clock.sleepUntil(start - 5);  // already passed: returns at once
}

TEST(ClockTest, SleepThrowsCancelledWhenStopped) {
  SystemRuntimeClock clock;
  std::stop_source source;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    source.request_stop();
  });
  EXPECT_THROW(clock.sleepUntil(clock.now() + 30, source.get_token()), Cancelled);
  stopper.join();
}

TEST(ClockTest, ManualClockAdvancesOnSleep) {
  ManualRuntimeClock clock(10);
  clock.sleepUntil(12.5);
  EXPECT_EQ(clock.now(), 12.5);
  clock.advance(1);
  EXPECT_EQ(clock.now(), 13.5);
}

// Spins until `clock` has `n` sleepers; the sleeping threads register on their own schedule.
void awaitSleepers(const ManualRuntimeClock& clock, size_t n) {
  while (clock.sleepers() != n) std::this_thread::yield();
}

TEST(ManualRuntimeClockTest, DeadlinesAlreadyReachedReturnAtOnce) {
  ManualRuntimeClock clock(100, false);
  clock.sleepUntil(100);
  clock.sleepUntil(50);
  EXPECT_EQ(clock.sleepers(), 0u);
  std::stop_source stopped;
  stopped.request_stop();
  // The deadline test comes before the stop test.
  clock.sleepUntil(100, stopped.get_token());
  EXPECT_THROW(clock.sleepUntil(130, stopped.get_token()), Cancelled);
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(ManualRuntimeClockTest, AdvanceWakesOnlyDueSleepers) {
  ManualRuntimeClock clock(0, false);
  std::atomic<int> woke10{0}, woke5{0};
  std::thread first([&] {
    clock.sleepUntil(10);
    woke10 = 1;
  });
  awaitSleepers(clock, 1);
  std::thread second([&] {
    clock.sleepUntil(5);
    woke5 = 1;
  });
  awaitSleepers(clock, 2);
  clock.advanceTo(7);
  second.join();
  EXPECT_EQ(woke5, 1);
  EXPECT_EQ(woke10, 0);
  EXPECT_EQ(clock.sleepers(), 1u);
  clock.advanceTo(10);
  first.join();
  EXPECT_EQ(woke10, 1);
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(ManualRuntimeClockTest, TimeNeverGoesBack) {
  ManualRuntimeClock clock(20, false);
  clock.advanceTo(10);
  EXPECT_EQ(clock.now(), 20);
  clock.advanceBy(-3);
  EXPECT_EQ(clock.now(), 20);
  clock.advanceBy(2.5);
  EXPECT_EQ(clock.now(), 22.5);
}

TEST(ManualRuntimeClockTest, StoppingASleeperRemovesIt) {
  ManualRuntimeClock clock(0, false);
  std::stop_source source;
  std::atomic<bool> cancelled{false};
  std::thread sleeper([&] {
    try {
      clock.sleepUntil(30, source.get_token());
    } catch (const Cancelled&) {
      cancelled = true;
    }
  });
  awaitSleepers(clock, 1);
  source.request_stop();
  sleeper.join();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(clock.sleepers(), 0u);
  clock.advanceTo(30);
  EXPECT_EQ(clock.now(), 30);
}

TEST(ManualRuntimeClockTest, ReleasedClockCancelsItsSleepers) {
  auto clock = std::make_unique<ManualRuntimeClock>(0, false);
  std::atomic<bool> cancelled{false};
  std::thread sleeper([&, c = clock.get()] {
    try {
      c->sleepUntil(30);
    } catch (const Cancelled&) {
      cancelled = true;
    }
  });
  awaitSleepers(*clock, 1);
  clock.reset();
  sleeper.join();
  EXPECT_TRUE(cancelled);
}

}  // namespace
}  // namespace tavrel::platform
