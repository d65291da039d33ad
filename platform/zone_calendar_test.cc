#include "platform/zone_calendar.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavrel::platform {
namespace {

constexpr int64_t kMay1 = 1714521600000;  // 2024-05-01T00:00:00Z

TEST(ZoneCalendarTest, AnUnknownZoneReadsAsGMT) {
  const ZoneCalendar cal("Nowhere/Atlantis");
  EXPECT_EQ(cal.zoneID(), "Etc/Unknown");
  EXPECT_EQ(cal.interval(CalendarUnit::day, kMay1 + 5), std::pair(kMay1, kMay1 + 86400000));
}

TEST(ZoneCalendarTest, RefusesWhatTheCalendarCannotDo) {
  const ZoneCalendar cal("Europe/Berlin");
  EXPECT_EQ(cal.adding(CalendarUnit::day, int64_t{1} << 40, kMay1), std::nullopt);
  EXPECT_EQ(cal.lastClockTime(-1, 0, kMay1), std::nullopt);
  EXPECT_TRUE(cal.intervals(CalendarUnit::hour, kMay1, kMay1 - 1, 10).empty());
  EXPECT_EQ(cal.intervals(CalendarUnit::hour, kMay1, kMay1 + 100 * 3600000, 10).size(), 10u);
}

TEST(ZoneCalendarTest, OneValueServesManyThreads) {
  const ZoneCalendar cal("America/New_York");
  const auto expected = cal.interval(CalendarUnit::week, kMay1);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (cal.interval(CalendarUnit::week, kMay1) != expected) ++wrong;
        if (cal.format(kMay1, "yyyy-MM-dd HH:mm") != "2024-04-30 20:00") ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace tavrel::platform
