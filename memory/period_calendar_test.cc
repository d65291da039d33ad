#include "memory/period_calendar.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/zone_days.h"
#include "tests/zone_scope.h"

namespace tavrel::memory {
namespace {

// An Internet date and time as ms since 1970.
int64_t at(const char* text) {
  std::optional<double> s = platform::parseInternetDateTime(text);
  EXPECT_TRUE(s) << text;
  return static_cast<int64_t>(std::llround(s.value_or(0) * 1000));
}

constexpr int64_t kHour = 3600000;

TEST(PeriodCalendarTest, PeriodsFollowTheZonesCalendar) {
  const PeriodCalendar berlin("Europe/Berlin");
  struct Case {
    const char* name;
    ChronicleLevel level;
    const char* moment;
    const char* start;
    const char* nextStart;
  };
  const Case cases[] = {
      {"a 23-hour day", ChronicleLevel::day, "2024-03-31T12:00:00+02:00",
       "2024-03-31T00:00:00+01:00", "2024-04-01T00:00:00+02:00"},
      {"a 25-hour day", ChronicleLevel::day, "2024-10-27T12:00:00+01:00",
       "2024-10-27T00:00:00+02:00", "2024-10-28T00:00:00+01:00"},
      {"midnight starts its day", ChronicleLevel::day, "2024-05-02T00:00:00+02:00",
       "2024-05-02T00:00:00+02:00", "2024-05-03T00:00:00+02:00"},
      {"the last ms is the day before", ChronicleLevel::day, "2024-05-01T23:59:59.999+02:00",
       "2024-05-01T00:00:00+02:00", "2024-05-02T00:00:00+02:00"},
      {"a week ending on a Sunday over the year end", ChronicleLevel::week,
       "2024-12-29T12:00:00+01:00", "2024-12-23T00:00:00+01:00", "2024-12-30T00:00:00+01:00"},
      {"the week of New Year starts in December", ChronicleLevel::week, "2025-01-01T12:00:00+01:00",
       "2024-12-30T00:00:00+01:00", "2025-01-06T00:00:00+01:00"},
      {"a Monday starts its week", ChronicleLevel::week, "2024-12-30T00:00:00+01:00",
       "2024-12-30T00:00:00+01:00", "2025-01-06T00:00:00+01:00"},
      {"a week across the spring change", ChronicleLevel::week, "2024-03-31T12:00:00+02:00",
       "2024-03-25T00:00:00+01:00", "2024-04-01T00:00:00+02:00"},
      {"a leap February", ChronicleLevel::month, "2024-02-29T23:00:00+01:00",
       "2024-02-01T00:00:00+01:00", "2024-03-01T00:00:00+01:00"},
      {"March over the change", ChronicleLevel::month, "2024-03-31T05:00:00+02:00",
       "2024-03-01T00:00:00+01:00", "2024-04-01T00:00:00+02:00"},
      {"a year", ChronicleLevel::year, "2024-07-01T12:00:00+02:00", "2024-01-01T00:00:00+01:00",
       "2025-01-01T00:00:00+01:00"},
      {"an hour", ChronicleLevel::hour, "2024-05-01T10:59:59.999+02:00",
       "2024-05-01T10:00:00+02:00", "2024-05-01T11:00:00+02:00"},
      {"the first of a repeated hour", ChronicleLevel::hour, "2024-10-27T02:30:00+02:00",
       "2024-10-27T02:00:00+02:00", "2024-10-27T02:00:00+01:00"},
      {"the second of a repeated hour", ChronicleLevel::hour, "2024-10-27T02:30:00+01:00",
       "2024-10-27T02:00:00+01:00", "2024-10-27T03:00:00+01:00"},
  };
  for (const Case& c : cases) {
    const Period p = berlin.period(c.level, at(c.moment));
    EXPECT_EQ(p, (Period{c.level, at(c.start), at(c.nextStart) - 1})) << c.name;
  }
  EXPECT_EQ(berlin.period(ChronicleLevel::day, at("2024-03-31T12:00:00+02:00")).end + 1 -
                at("2024-03-31T00:00:00+01:00"),
            23 * kHour);
}

TEST(PeriodCalendarTest, ADayWhoseMidnightIsSkippedStartsAfterTheGap) {
  // Chile puts its clocks forward at midnight: 2024-09-08 has no 00:00.
  const PeriodCalendar santiago("America/Santiago");
  const Period day = santiago.period(ChronicleLevel::day, at("2024-09-08T12:00:00-03:00"));
  EXPECT_EQ(day.start, at("2024-09-08T01:00:00-03:00"));
  EXPECT_EQ(day.end + 1, at("2024-09-09T00:00:00-03:00"));
  // The day before ends where this one starts.
  EXPECT_EQ(santiago.period(ChronicleLevel::day, day.start - 1).end, day.start - 1);
}

TEST(PeriodCalendarTest, RunsOfPeriodsAreConsecutiveAndBounded) {
  const PeriodCalendar berlin("Europe/Berlin");
  const int64_t t = at("2024-03-30T18:30:00+01:00");
  EXPECT_EQ(berlin.periods(ChronicleLevel::hour, t, t).size(), 1u);
  EXPECT_TRUE(berlin.periods(ChronicleLevel::hour, t, t - 1).empty());

  const std::vector<Period> days =
      berlin.periods(ChronicleLevel::day, t, at("2024-04-01T00:00:00+02:00"));
  ASSERT_EQ(days.size(), 3u);  // the 30th, the 31st, and the 1st that starts at `through`
  for (size_t i = 1; i < days.size(); ++i) EXPECT_EQ(days[i].start, days[i - 1].end + 1);
  EXPECT_EQ(days[1].end - days[1].start + 1, 23 * kHour);

  // Hours over the spring change: the skipped hour is not there.
  const auto hours = berlin.periods(ChronicleLevel::hour, at("2024-03-31T00:00:00+01:00"),
                                    at("2024-03-31T04:00:00+02:00"));
  EXPECT_EQ(hours.size(), 4u);  // 00, 01, 03, 04

  const auto many = berlin.periods(ChronicleLevel::hour, t, t + 20000 * kHour);
  ASSERT_EQ(many.size(), PeriodCalendar::maxPeriods);
  EXPECT_EQ(many.front().start, at("2024-03-30T18:00:00+01:00"));
}

TEST(PeriodCalendarTest, LookbackUsesTheCalendarsArithmetic) {
  const PeriodCalendar berlin("Europe/Berlin");
  const MemoryConfig config;
  struct Case {
    ChronicleLevel level;
    const char* now;
    const char* start;
  };
  const Case cases[] = {
      {ChronicleLevel::month, "2024-03-31T10:00:00+02:00", "2024-01-31T10:00:00+01:00"},
      {ChronicleLevel::month, "2024-04-30T10:00:00+02:00", "2024-02-29T10:00:00+01:00"},
      {ChronicleLevel::hour, "2024-05-03T10:15:00+02:00", "2024-05-01T10:15:00+02:00"},
      {ChronicleLevel::day, "2024-04-03T10:00:00+02:00", "2024-03-27T10:00:00+01:00"},
      {ChronicleLevel::week, "2024-05-29T10:00:00+02:00", "2024-05-01T10:00:00+02:00"},
      {ChronicleLevel::year, "2024-02-29T10:00:00+01:00", "2023-02-28T10:00:00+01:00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(berlin.lookbackStart(c.level, at(c.now), config), at(c.start)) << c.now;

  MemoryConfig huge;
  huge.hourLookbackHours = INT64_MAX;
  const int64_t now = at("2024-05-03T10:15:00+02:00");
  EXPECT_EQ(berlin.lookbackStart(ChronicleLevel::hour, now, huge), now);
}

TEST(PeriodCalendarTest, TheLastDailySlotIsAtOrBeforeTheMoment) {
  const PeriodCalendar berlin("Europe/Berlin");
  struct Case {
    int hour, minute;
    const char* moment;
    const char* slot;
  };
  const Case cases[] = {
      {3, 0, "2024-05-02T02:59:00+02:00", "2024-05-01T03:00:00+02:00"},
      {3, 0, "2024-05-02T03:00:00.500+02:00", "2024-05-02T03:00:00+02:00"},
      {3, 0, "2024-05-02T03:00:00+02:00", "2024-05-02T03:00:00+02:00"},
      {3, 0, "2024-05-02T02:59:59.999+02:00", "2024-05-01T03:00:00+02:00"},
      // 02:30 is skipped on 2024-03-31: the first instant after the gap stands for it.
      {2, 30, "2024-03-31T12:00:00+02:00", "2024-03-31T03:00:00+02:00"},
      // ... and before the gap's end the day before counts.
      {2, 30, "2024-03-31T01:59:00+01:00", "2024-03-30T02:30:00+01:00"},
      // 02:30 is shown twice on 2024-10-27: the first showing counts.
      {2, 30, "2024-10-27T12:00:00+01:00", "2024-10-27T02:30:00+02:00"},
      {6, 30, "2024-01-01T06:29:00+01:00", "2023-12-31T06:30:00+01:00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(berlin.lastDailySlot(c.hour, c.minute, at(c.moment)), at(c.slot)) << c.moment;
  EXPECT_EQ(berlin.lastDailySlot(24, 0, at("2024-05-02T03:00:00+02:00")), std::nullopt);
  EXPECT_EQ(berlin.lastDailySlot(3, 60, at("2024-05-02T03:00:00+02:00")), std::nullopt);
}

TEST(PeriodCalendarTest, FormatsInEnglishInTheCalendarsZone) {
  const PeriodCalendar berlin("Europe/Berlin");
  const int64_t t = at("2024-03-31T01:30:00Z");
  EXPECT_EQ(berlin.string(t, "yyyy-MM-dd (EEEE)"), "2024-03-31 (Sunday)");
  EXPECT_EQ(berlin.string(t, "yyyy-MM-dd HH:mm"), "2024-03-31 03:30");
  EXPECT_EQ(berlin.string(t, "MMMM d, h a"), "March 31, 3 AM");
  EXPECT_EQ(PeriodCalendar("America/New_York").string(t, "yyyy-MM-dd HH:mm"), "2024-03-30 21:30");
}

TEST(PeriodCalendarTest, WithoutAZoneTheProcessZoneCounts) {
  tavrel::testing::ZoneScope zone("America/New_York");
  const PeriodCalendar local;
  EXPECT_EQ(local.timeZoneID(), "America/New_York");
  EXPECT_EQ(local.period(ChronicleLevel::day, at("2024-11-03T12:00:00-05:00")),
            (Period{ChronicleLevel::day, at("2024-11-03T00:00:00-04:00"),
                    at("2024-11-04T00:00:00-05:00") - 1}));
}

TEST(PeriodCalendarTest, EqualPeriodsHashAlike) {
  const Period a{ChronicleLevel::day, 1, 2};
  EXPECT_EQ(PeriodHash()(a), PeriodHash()(Period{ChronicleLevel::day, 1, 2}));
  EXPECT_NE(a, (Period{ChronicleLevel::week, 1, 2}));
}

}  // namespace
}  // namespace tavrel::memory
