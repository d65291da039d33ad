#include "platform/clock.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/platform_errors.h"

namespace tavrel::platform {
namespace {

TEST(ClockTest, WallClockMillisecondsRoundHalvesAwayFromZero) {
  struct Case {
    double seconds;
    int64_t ms;
  } cases[] = {{1.0005, 1001}, {1.0004, 1000}, {0, 0}, {-1.0005, -1001}, {1700000000.123, 1700000000123}};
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

}  // namespace
}  // namespace tavrel::platform
