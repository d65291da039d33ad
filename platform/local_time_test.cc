#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include "tests/zone_scope.h"

namespace tavrel::platform {
namespace {

using tavrel::testing::ZoneScope;

// 2025-03-09 06:30:00 UTC: 01:30 in New York (standard time, an hour before the change to
// daylight saving), 15:30 in Tokyo.
constexpr int64_t kInstant = 1'741'501'800'000;

// Formatters are kept and reused between calls: each call must still use its own zone and its
// own pattern, whatever came before it.
TEST(LocalTime, EachCallUsesItsOwnZoneAndPattern) {
  struct Row {
    const char* pattern;
    const char* zone;
    const char* expected;
  } rows[] = {
      {"yyyy-MM-dd HH:mm", "America/New_York", "2025-03-09 01:30"},
      {"yyyy-MM-dd HH:mm", "Asia/Tokyo", "2025-03-09 15:30"},
      {"yyyy-MM-dd HH:mm", "UTC", "2025-03-09 06:30"},
      {"HH:mm:ss", "Asia/Tokyo", "15:30:00"},
      {"yyyy-MM-dd HH:mm", "America/New_York", "2025-03-09 01:30"},
      {"EEE MMM d", "America/New_York", "Sun Mar 9"},
      {"yyyy-MM-dd HH:mm", "No/Such_Zone", "2025-03-09 06:30"},  // unknown: UTC
  };
  for (int round = 0; round < 2; ++round) {
    for (const Row& row : rows) {
      EXPECT_EQ(formatLocalTime(kInstant, row.pattern, row.zone), row.expected)
          << row.pattern << " " << row.zone;
    }
  }
  // An hour later New York has moved to daylight saving time.
  EXPECT_EQ(formatLocalTime(kInstant + 3'600'000, "HH:mm zzz", "America/New_York"), "03:30 EDT");
}

// Ids ICU does not know, its own unknown zone among them, are not time zones; custom GMT
// offsets and aliases are.
TEST(LocalTime, KnownTimeZones) {
  for (const char* zone :
       {"UTC", "GMT", "GMT+02:00", "Europe/Berlin", "US/Pacific", "Etc/GMT-14"}) {
    EXPECT_TRUE(isKnownTimeZone(zone)) << zone;
  }
  for (const char* zone :
       {"", "Etc/Unknown", "No/Such_Zone", "berlin", "UTC+2", "Europe/Berlin "}) {
    EXPECT_FALSE(isKnownTimeZone(zone)) << zone;
  }
}

// Purely numeric patterns are formatted without an ICU formatter. A quoted literal makes a
// pattern go to ICU, so each numeric text is checked against ICU's own for the same instant,
// over zones with half-hour, quarter-hour and large offsets, daylight saving changes (Lord Howe
// moves by half an hour), leap days, year ends, negative offsets near the earliest instants the
// fast form takes and sub-second instants on both sides of a second.
TEST(LocalTime, NumericPatternsAgreeWithICU) {
  const char* zones[] = {"UTC",
                         "America/New_York",
                         "Europe/Berlin",
                         "Asia/Kolkata",
                         "Asia/Kathmandu",
                         "Australia/Lord_Howe",
                         "America/St_Johns",
                         "Pacific/Kiritimati",
                         "Pacific/Pago_Pago",
                         "No/Such_Zone"};
  const int64_t bases[] = {
      86'400'000,           // 1970-01-02, the first instant formatted without ICU
      86'399'999,           // the last before it
      951'782'400'000,      // 2000-02-29
      1'709'164'800'000,    // 2024-02-29
      1'735'689'599'999,    // 2024-12-31 23:59:59.999 UTC
      1'741'501'800'000,    // 2025-03-09, New York moves to daylight saving time
      1'743'296'400'000,    // 2025-03-30, Berlin moves
      1'743'868'800'000,    // 2025-04-06, Lord Howe moves back half an hour
      1'762'063'200'000,    // 2025-11-02, New York moves back
      253'402'127'999'999,  // 9999-12-29, the last formatted without ICU
      253'402'128'000'000,
  };
  const char* patterns[] = {"yyyy-MM-dd HH:mm:ss", "HH:mm:ss", "yyyy-MM-dd", "dd.MM.yyyy/HHmm"};
  for (const char* zone : zones) {
    for (int64_t base : bases) {
      for (int64_t step = -16; step <= 16; ++step) {
        int64_t ms = base + step * 15 * 60'000 + (step % 3 == 0 ? 999 : step % 3 == 1 ? 1 : 0);
        for (const char* pattern : patterns) {
          std::string viaICU = formatLocalTime(ms, std::string(pattern) + "''", zone);
          ASSERT_EQ(formatLocalTime(ms, pattern, zone) + "'", viaICU)
              << zone << " " << ms << " " << pattern;
        }
      }
    }
  }
  ZoneScope host("Asia/Kathmandu");
  EXPECT_EQ(formatLocalTime(kInstant, "yyyy-MM-dd HH:mm:ss"), "2025-03-09 12:15:00");
}

TEST(LocalTime, TheHostZoneFollowsEveryChangeOfTZ) {
  {
    ZoneScope zone("Asia/Tokyo");
    EXPECT_EQ(formatLocalTime(kInstant, "HH:mm"), "15:30");
    EXPECT_EQ(formatLocalTime(kInstant, "EEE HH:mm"), "Sun 15:30");
    EXPECT_EQ(timeZoneID(""), "Asia/Tokyo");
  }
  {
    ZoneScope zone("America/New_York");
    EXPECT_EQ(formatLocalTime(kInstant, "HH:mm"), "01:30");
  }
  {
    ZoneScope zone("Asia/Tokyo");
    EXPECT_EQ(formatLocalTime(kInstant, "HH:mm"), "15:30");
  }
  {
    ZoneScope zone("America/New_York");
    EXPECT_EQ(formatLocalTime(kInstant, "HH:mm"), "01:30");
  }
  {
    ZoneScope zone("UTC");
    EXPECT_EQ(formatLocalTime(kInstant, "HH:mm"), "06:30");
  }
}

TEST(LocalTime, MorePatternsThanAThreadKeepsStillFormat) {
  EXPECT_EQ(formatLocalTime(kInstant, "yyyy-MM-dd", "UTC"), "2025-03-09");
  for (int i = 0; i < 40; ++i) {
    std::string pattern = "'" + std::to_string(i) + "' yyyy";
    EXPECT_EQ(formatLocalTime(kInstant, pattern, "UTC"), std::to_string(i) + " 2025");
  }
  EXPECT_EQ(formatLocalTime(kInstant, "yyyy-MM-dd", "Asia/Tokyo"), "2025-03-09");
}

// Texts read whole and strictly with a pattern, in the zone named.
TEST(LocalTime, ParsesTimeTextsWhole) {
  const char* http = "EEE, dd MMM yyyy HH:mm:ss zzz";
  EXPECT_EQ(parseTimeText("Wed, 21 Oct 2015 07:28:00 GMT", http, "GMT"), 1'445'412'480'000.0);
  for (const char* bad : {"Wed, 21 Oct 2015 07:28:00 GMT ", "Wed, 21 Oct 2015 07:28 GMT",
                          "Wed, 32 Oct 2015 07:28:00 GMT", "120", ""}) {
    EXPECT_EQ(parseTimeText(bad, http, "GMT"), std::nullopt) << bad;
  }
  EXPECT_EQ(parseTimeText("2025-03-09 01:30", "yyyy-MM-dd HH:mm", "America/New_York"),
            static_cast<double>(kInstant));
}

TEST(LocalTime, ZoneIDs) {
  EXPECT_EQ(timeZoneID("Europe/Berlin"), "Europe/Berlin");
  EXPECT_EQ(timeZoneID("No/Such_Zone"), "Etc/Unknown");
  EXPECT_EQ(timeZoneID("GMT+5"), "GMT+05:00");
  ZoneScope zone("Asia/Tokyo");
  EXPECT_EQ(timeZoneID(""), "Asia/Tokyo");
}

}  // namespace
}  // namespace tavrel::platform
