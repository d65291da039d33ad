#include "platform/zone_days.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/zone_scope.h"

namespace tavrel::platform {
namespace {

// Day numbers and dates agree both ways across eras, leap days and the years before 1970.
TEST(CivilDays, DayNumbersAndDates) {
  struct Case {
    CivilDate date;
    int64_t days;
  };
  for (const Case& c :
       {Case{{1970, 1, 1}, 0}, Case{{1969, 12, 31}, -1}, Case{{2024, 2, 29}, 19782},
        Case{{2000, 3, 1}, 11017}, Case{{1900, 3, 1}, -25508}, Case{{1, 1, 1}, -719162},
        Case{{0, 3, 1}, -719468}, Case{{-1, 12, 31}, -719529}, Case{{9999, 12, 31}, 2932896}}) {
    EXPECT_EQ(daysFromCivil(c.date.year, c.date.month, c.date.day), c.days) << c.days;
    EXPECT_EQ(civilFromDays(c.days), c.date) << c.days;
  }
  for (int64_t days = -800'000; days <= 3'000'000; days += 997) {
    const CivilDate d = civilFromDays(days);
    ASSERT_TRUE(isValidCivilDate(d.year, d.month, d.day)) << days;
    ASSERT_EQ(daysFromCivil(d.year, d.month, d.day), days);
  }
  EXPECT_TRUE(isValidCivilDate(2000, 2, 29));
  EXPECT_FALSE(isValidCivilDate(1900, 2, 29));
  EXPECT_FALSE(isValidCivilDate(2023, 13, 1));
  EXPECT_FALSE(isValidCivilDate(2023, 4, 31));
}

TEST(CivilDays, UTCTimesAndStamps) {
  struct Case {
    int64_t ms;
    const char* stamp;
  };
  for (const Case& c : {Case{0, "1970-01-01T00:00:00Z"}, Case{-1, "1969-12-31T23:59:59Z"},
                        Case{1'709'251'199'999, "2024-02-29T23:59:59Z"},
                        Case{253'402'300'800'000, "10000-01-01T00:00:00Z"},
                        Case{-62'167'305'600'000, "-001-12-31T00:00:00Z"}}) {
    EXPECT_EQ(utcStamp(c.ms), c.stamp) << c.ms;
  }
  const UTCTime t = utcTime(-1);
  EXPECT_EQ(t.date, (CivilDate{1969, 12, 31}));
  EXPECT_EQ(t.hour * 10000 + t.minute * 100 + t.second, 235959u);
  EXPECT_EQ(t.millisecond, 999u);
  // The ends of the 64-bit range neither overflow nor wrap.
  EXPECT_EQ(utcStamp(INT64_MIN), "-292275055-05-16T16:47:04Z");
  EXPECT_EQ(utcStamp(INT64_MAX), "292278994-08-17T07:12:55Z");
}

TEST(ZoneDayTexts, DayTexts) {
  EXPECT_EQ(parseDayText("2024-02-29"), (CivilDate{2024, 2, 29}));
  for (const char* bad : {"2023-02-29", "2024-2-29", "2024-02-29 ", "24-02-29", "2024-13-01",
                          "2024-00-10", "2024-02-00", "", "2024/02/29", "+024-02-29"}) {
    EXPECT_EQ(parseDayText(bad), std::nullopt) << bad;
  }
}

TEST(ZoneDayTexts, InternetDateTimes) {
  struct Case {
    const char* text;
    std::optional<double> seconds;
  };
  for (const Case& c :
       {Case{"2026-03-01T00:00:00Z", 1772323200.0}, Case{"2026-03-01T01:30:00+01:30", 1772323200.0},
        Case{"2026-03-01T00:00:00-0100", 1772326800.0},
        Case{"2026-03-01T00:00:00.25Z", 1772323200.25}, Case{"2024-02-29T23:59:59Z", 1709251199.0},
        Case{"2023-02-29T00:00:00Z", std::nullopt}, Case{"2026-03-01T24:00:00Z", std::nullopt},
        Case{"2026-03-01T00:00:60Z", std::nullopt}, Case{"2026-03-01T00:00:00", std::nullopt},
        Case{"2026-03-01T00:00:00.Z", std::nullopt},
        Case{"2026-03-01T00:00:00+24:00", std::nullopt},
        Case{"2026-03-01T00:00:00Z ", std::nullopt}, Case{"2026-03-01 00:00:00Z", std::nullopt}}) {
    EXPECT_EQ(parseInternetDateTime(c.text), c.seconds) << c.text;
  }
}

// 2024-09-08 in Santiago skips midnight (00:00 -04 becomes 01:00 -03); 2024-11-03 in Havana
// has it twice (01:00 -04 goes back to 00:00 -05).
constexpr int64_t kSantiagoGap = 1'725'768'000'000;   // 2024-09-08T04:00Z
constexpr int64_t kHavanaFirst = 1'730'606'400'000;   // 2024-11-03T04:00Z
constexpr int64_t kHavanaSecond = 1'730'610'000'000;  // 2024-11-03T05:00Z

TEST(ZoneDays, LocalDayStartsByRule) {
  struct Case {
    const char* zone;
    CivilDate day;
    int64_t earliest;
    int64_t calendar;
  };
  for (const Case& c : {Case{"Europe/Berlin", {2026, 3, 29}, 1'774'738'800'000, 1'774'738'800'000},
                        Case{"UTC", {2025, 3, 7}, 1'741'305'600'000, 1'741'305'600'000},
                        Case{"America/Santiago", {2024, 9, 8}, kSantiagoGap, kSantiagoGap},
                        Case{"America/Havana", {2024, 11, 3}, kHavanaFirst, kHavanaSecond}}) {
    ZoneDays days(c.zone);
    EXPECT_EQ(days.localDayStart(c.day.year, c.day.month, c.day.day, WallTimeRule::earliest),
              c.earliest)
        << c.zone;
    EXPECT_EQ(days.localDayStart(c.day.year, c.day.month, c.day.day, WallTimeRule::calendar),
              c.calendar)
        << c.zone;
    // The rule of one call does not stay for the next.
    EXPECT_EQ(days.dayStart(c.earliest + 3'600'000 * 12), c.calendar) << c.zone;
  }
  // Months and days out of range roll over.
  ZoneDays utc("UTC");
  EXPECT_EQ(utc.localDayStart(2025, 2, 29, WallTimeRule::calendar), 1'740'787'200'000);  // 03-01
  EXPECT_EQ(utc.localDayStart(2024, 13, 1, WallTimeRule::calendar), 1'735'689'600'000);  // 2025
}

TEST(ZoneDays, MidnightAfter) {
  // Noon, the next midnight; midnight itself, the one after it.
  ZoneDays berlin("Europe/Berlin");
  EXPECT_EQ(berlin.midnightAfter(1'774'738'800'000 - 12 * 3'600'000), 1'774'738'800'000);
  EXPECT_EQ(berlin.midnightAfter(1'774'738'800'000), 1'774'738'800'000 + 23 * 3'600'000);
  // Santiago's skipped midnight: the first instant after the gap.
  EXPECT_EQ(ZoneDays("America/Santiago").midnightAfter(kSantiagoGap - 12 * 3'600'000),
            kSantiagoGap);
  // Havana's twice-met midnight: the first of the two.
  EXPECT_EQ(ZoneDays("America/Havana").midnightAfter(kHavanaFirst - 3'600'000), kHavanaFirst);
}

TEST(ZoneDays, AnEmptyZoneIsTheProcesssZoneReadAfresh) {
  {
    testing::ZoneScope zone("Asia/Tokyo");
    EXPECT_EQ(ZoneDays().localDayStart(2025, 3, 7, WallTimeRule::earliest),
              1'741'305'600'000 - 9 * 3'600'000);
  }
  {
    testing::ZoneScope zone("America/New_York");
    EXPECT_EQ(ZoneDays().localDayStart(2025, 3, 7, WallTimeRule::earliest),
              1'741'305'600'000 + 5 * 3'600'000);
  }
}

}  // namespace
}  // namespace tavrel::platform
