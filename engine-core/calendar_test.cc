// The local calendar and the engine day. Zones are read from the system's zone files, so
// the cases here fix zones by name; the oracle test replays CPython's answers for random
// instants in several zones with daylight saving.
#include "engine-core/calendar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "engine-core/engine_clock.h"
#include "engine-core/engine_day.h"

namespace tavrel::engine {
namespace {

TimeZone zone(const char* id) {
  auto z = TimeZone::named(id);
  if (!z) throw std::runtime_error(std::string("zone file missing: ") + id);
  return *z;
}

TEST(PyLocalCalendar, DayNumbers) {
  EXPECT_EQ(PyLocalCalendar::days(1970, 1, 1), 0);
  EXPECT_EQ(PyLocalCalendar::days(2000, 3, 1), 11017);
  EXPECT_EQ(PyLocalCalendar::civil(-1), (CivilDate{1969, 12, 31}));
  int64_t first = PyLocalCalendar::days(1, 1, 1), last = PyLocalCalendar::days(9999, 12, 31);
  CivilDate expected{1, 1, 1};
  for (int64_t n = first; n <= last; ++n) {
    CivilDate c = PyLocalCalendar::civil(n);
    ASSERT_EQ(c, expected) << n;
    ASSERT_EQ(PyLocalCalendar::days(c.year, c.month, c.day), n);
    if (++expected.day > PyLocalCalendar::daysInMonth(expected.year, expected.month)) {
      expected.day = 1;
      if (++expected.month > 12) expected.month = 1, ++expected.year;
    }
  }
  EXPECT_EQ(PyLocalCalendar::daysInMonth(2000, 2), 29);
  EXPECT_EQ(PyLocalCalendar::daysInMonth(2024, 2), 29);
  EXPECT_EQ(PyLocalCalendar::daysInMonth(1900, 2), 28);
  EXPECT_EQ(PyLocalCalendar::daysInMonth(2023, 2), 28);
}

TEST(PyLocalCalendar, FromTimestampRoundsMicrosecondsHalfToEven) {
  TimeZone utc = TimeZone::utc();
  struct Case {
    double x;
    PyNaiveDateTime want;
  } cases[] = {
      {-1.5, {1969, 12, 31, 23, 59, 58, 500000}}, {-0.5, {1969, 12, 31, 23, 59, 59, 500000}},
      {5e-07, {1970, 1, 1, 0, 0, 0, 0}},          {1.5e-06, {1970, 1, 1, 0, 0, 0, 2}},
      {1.9999995, {1970, 1, 1, 0, 0, 1, 999999}},
  };
  for (const Case& c : cases) EXPECT_EQ(PyLocalCalendar::fromTimestamp(c.x, utc), c.want) << c.x;
}

TEST(PyLocalCalendar, FromTimestampRefusals) {
  TimeZone utc = TimeZone::utc();
  auto error = [&](double x) {
    try {
      PyLocalCalendar::fromTimestamp(x, utc);
    } catch (const EngineDayError& e) {
      return e;
    }
    return EngineDayError::invalidDate("no error");
  };
  EXPECT_EQ(error(std::nan("")), EngineDayError::invalidDate("timestamp must be finite"));
  EXPECT_EQ(error(std::numeric_limits<double>::infinity()),
            EngineDayError::invalidDate("timestamp must be finite"));
  EXPECT_EQ(error(1e17), EngineDayError::outOfRange("timestamp out of range for platform time_t"));
  EXPECT_EQ(error(253402300800.0), EngineDayError::invalidDate("year 10000 is out of range"));
  EXPECT_EQ(error(-62135596801.0), EngineDayError::invalidDate("year 0 is out of range"));
}

TEST(PyLocalCalendar, FoldAndGapsInNewYork) {
  TimeZone ny = zone("America/New_York");
  // 2024-11-03 01:30 happens twice: 05:30Z (fold 0) and 06:30Z (fold 1).
  PyNaiveDateTime first = PyLocalCalendar::fromTimestamp(1730611800, ny);
  PyNaiveDateTime second = PyLocalCalendar::fromTimestamp(1730615400, ny);
  EXPECT_EQ(first, (PyNaiveDateTime{2024, 11, 3, 1, 30, 0, 0, false}));
  EXPECT_EQ(second, (PyNaiveDateTime{2024, 11, 3, 1, 30, 0, 0, true}));
  int64_t wall = first.wallSeconds();
  EXPECT_EQ(PyLocalCalendar::instant(wall, false, ny), 1730611800);
  EXPECT_EQ(PyLocalCalendar::instant(wall, true, ny), 1730615400);
  // 2024-03-10 02:30 does not exist: fold 0 gives the later candidate, fold 1 the earlier.
  int64_t gap = PyNaiveDateTime(2024, 3, 10, 2, 30).wallSeconds();
  EXPECT_EQ(PyLocalCalendar::instant(gap, false, ny), 1710055800);
  EXPECT_EQ(PyLocalCalendar::instant(gap, true, ny), 1710052200);
  // Far from the listed transitions: local mean time before, the footer rule after.
  EXPECT_EQ(PyLocalCalendar::fromTimestamp(-5e9, ny), (PyNaiveDateTime{1811, 7, 23, 10, 10, 38}));
  EXPECT_EQ(PyLocalCalendar::fromTimestamp(4e9, ny), (PyNaiveDateTime{2096, 10, 2, 3, 6, 40}));
}

TEST(PyLocalCalendar, ParseDate) {
  struct Case {
    const char* text;
    CivilDate date;
    const char* error;
  } cases[] = {
      {"2024-02-29", {2024, 2, 29}, nullptr},
      {"2024-1-5", {2024, 1, 5}, nullptr},
      {"2024-01- 5", {2024, 1, 5}, nullptr},
      {"2024-10-1", {2024, 10, 1}, nullptr},
      {"2024-3-5", {2024, 3, 5}, nullptr},
      {"2023-02-29", {}, "day is out of range for month"},
      {"0000-01-01", {}, "year 0 is out of range"},
      {"2024-01-32", {}, "unconverted data remains: 2"},
      {"2024-01-05x", {}, "unconverted data remains: x"},
      {"2024-13-01", {}, "time data '2024-13-01' does not match format '%Y-%m-%d'"},
      {"2024-00-10", {}, "time data '2024-00-10' does not match format '%Y-%m-%d'"},
      {"2024-01-00", {}, "time data '2024-01-00' does not match format '%Y-%m-%d'"},
      {"24-01-01", {}, "time data '24-01-01' does not match format '%Y-%m-%d'"},
      {"2024-01-", {}, "time data '2024-01-' does not match format '%Y-%m-%d'"},
      {"", {}, "time data '' does not match format '%Y-%m-%d'"},
  };
  for (const Case& c : cases) {
    if (!c.error) {
      EXPECT_EQ(PyLocalCalendar::parseDate(c.text), c.date) << c.text;
      continue;
    }
    try {
      PyLocalCalendar::parseDate(c.text);
      ADD_FAILURE() << c.text;
    } catch (const EngineDayError& e) {
      EXPECT_EQ(e, EngineDayError::invalidDate(c.error)) << c.text;
    }
  }
}

TEST(TimeZone, NamesPosixRulesAndTheCurrentZone) {
  EXPECT_FALSE(TimeZone::named("No/Such_Zone").has_value());
  EXPECT_FALSE(TimeZone::named("../../etc/passwd").has_value());
  EXPECT_FALSE(TimeZone::named("/etc/localtime").has_value());
  const char* saved = std::getenv("TZ");
  std::string old = saved ? saved : "";
  // A rule that names no file, with daylight saving from the last Sunday of March 01:00 UTC.
  setenv("TZ", "XST-1XDT,M3.5.0,M10.5.0/3", 1);
  TimeZone rule = TimeZone::current();
  EXPECT_EQ(rule.offset(1711846799), 3600);  // 2024-03-31 00:59:59Z
  EXPECT_EQ(rule.offset(1711846800), 7200);
  EXPECT_EQ(rule.offset(1729990799), 7200);  // 2024-10-27 00:59:59Z
  EXPECT_EQ(rule.offset(1729990800), 3600);
  setenv("TZ", ":Asia/Kolkata", 1);
  EXPECT_EQ(TimeZone::current().offset(0), 19800);
  setenv("TZ", "", 1);
  EXPECT_EQ(TimeZone::current().offset(1700000000), 0);
  if (saved)
    setenv("TZ", old.c_str(), 1);
  else
    unsetenv("TZ");
}

// The local zone is rebuilt whenever what decides it changes: the TZ value, the zone
// directory, a zone file replaced by rename or rewritten in place, a file that appears.
TEST(TimeZone, TheCurrentZoneFollowsItsSettingAndFile) {
  const char* savedTZ = std::getenv("TZ");
  const char* savedDir = std::getenv("TZDIR");
  std::string oldTZ = savedTZ ? savedTZ : "", oldDir = savedDir ? savedDir : "";
  std::string dir = std::filesystem::temp_directory_path().string() + "/tavrel-zone-XXXXXX";
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  auto copyZone = [&](const char* zone, const std::string& to) {
    std::filesystem::copy_file(std::string("/usr/share/zoneinfo/") + zone, to,
                               std::filesystem::copy_options::overwrite_existing);
  };
  const std::string file = dir + "/zone";
  copyZone("Asia/Kolkata", file);
  setenv("TZ", file.c_str(), 1);
  EXPECT_EQ(TimeZone::current().offset(0), 19800);
  EXPECT_EQ(TimeZone::current().offset(0), 19800);
  // Replaced by rename: a new file.
  copyZone("Asia/Tokyo", dir + "/next");
  std::filesystem::rename(dir + "/next", file);
  EXPECT_EQ(TimeZone::current().offset(0), 32400);
  // Rewritten in place: the same file with new contents.
  {
    std::ifstream in("/usr/share/zoneinfo/Europe/Berlin", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }
  EXPECT_EQ(TimeZone::current().offset(0), 3600);
  // Another value of TZ, and back.
  setenv("TZ", "Asia/Kolkata", 1);
  EXPECT_EQ(TimeZone::current().offset(0), 19800);
  EXPECT_EQ(TimeZone::current().identifier(), "Asia/Kolkata");
  setenv("TZ", file.c_str(), 1);
  EXPECT_EQ(TimeZone::current().offset(0), 3600);
  // A name under TZDIR with no file yet is read as a rule (none here: UTC), then the file
  // appears.
  setenv("TZDIR", dir.c_str(), 1);
  setenv("TZ", "Test/Zone", 1);
  EXPECT_EQ(TimeZone::current().offset(0), 0);
  std::filesystem::create_directory(dir + "/Test");
  copyZone("Asia/Tokyo", dir + "/Test/Zone");
  EXPECT_EQ(TimeZone::current().offset(0), 32400);
  EXPECT_EQ(TimeZone::current().identifier(), "Test/Zone");

  if (savedTZ)
    setenv("TZ", oldTZ.c_str(), 1);
  else
    unsetenv("TZ");
  if (savedDir)
    setenv("TZDIR", oldDir.c_str(), 1);
  else
    unsetenv("TZDIR");
  std::filesystem::remove_all(dir);
}

// The zone reader against the C library itself: the offsets of TimeZone::current() equal
// localtime_r's tm_gmtoff under each TZ value, zone files and POSIX rules alike.
TEST(TimeZone, AgreesWithTheCLibrary) {
  const char* saved = std::getenv("TZ");
  std::string old = saved ? saved : "";
  const char* tzValues[] = {"America/New_York",
                            "Europe/Berlin",
                            "Australia/Lord_Howe",
                            "Pacific/Apia",
                            "Europe/Dublin",
                            "America/Sao_Paulo",
                            "Asia/Tehran",
                            ":Africa/Casablanca",
                            "EST5EDT",
                            "<+0330>-3:30",
                            "UTC",
                            "AAA3BBB,M3.2.0/-1,M11.1.0/26",
                            "CET-1CEST,J60/2,300/3"};
  uint64_t state = 88172645463325252ull;
  for (const char* tzValue : tzValues) {
    setenv("TZ", tzValue, 1);
    tzset();
    TimeZone zone = TimeZone::current();
    for (int i = 0; i < 4000; ++i) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      time_t t = static_cast<time_t>(static_cast<int64_t>(state % 9000000000ull) - 3000000000ll);
      struct tm tm;
      ASSERT_NE(localtime_r(&t, &tm), nullptr);
      ASSERT_EQ(zone.offset(t), tm.tm_gmtoff) << tzValue << " at " << t;
    }
  }
  if (saved)
    setenv("TZ", old.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(EngineDay, LabelsAndRangesInAFixedZone) {
  EngineDay day(TimeZone::fixed(7200));
  EXPECT_EQ(day.dayOf(1710035999), "2024-03-09");  // 2024-03-10T01:59:59Z, 03:59:59 local
  EXPECT_EQ(day.dayOf(1710036000), "2024-03-10");
  EXPECT_EQ(day.dayRange("2024-03-10"), (std::pair<double, double>{1710036000, 1710122400}));
  EXPECT_EQ(day.dayStart(1710035999), 1710036000 - 86400);
  EXPECT_EQ(day.midnight(1710036000 + 3600), 1710021600);  // 00:00 local on the 10th
  EXPECT_EQ(day.hhmm(1710036000 + 5 * 60 + 3), "04:05");
  EXPECT_EQ(day.hhmm(1710036000 + 5 * 60 + 3, true), "04:05:03");
  EXPECT_EQ(day.dayRange("2024-3-5").first, day.dayRange("2024-03-05").first);
}

TEST(EngineDay, DaylightSavingMakesDaysOf23And25Hours) {
  EngineDay day(zone("America/New_York"));
  auto length = [&](const char* label) {
    auto [start, end] = day.dayRange(label);
    return end - start;
  };
  EXPECT_EQ(length("2024-03-09"), 23 * 3600);
  EXPECT_EQ(length("2024-11-02"), 25 * 3600);
  EXPECT_EQ(day.dayRange("2024-03-10"), (std::pair<double, double>{1710057600, 1710144000}));
  EXPECT_EQ(day.timestamp(PyNaiveDateTime(2024, 11, 3, 1, 30, 0, 0, true)), 1730615400);
  EXPECT_EQ(day.timestamp(PyNaiveDateTime(2024, 11, 3, 1, 30, 0, 250000)), 1730611800.25);
  EXPECT_EQ(day.local(1730615400).fold, true);
}

TEST(EngineDay, RangeErrors) {
  EngineDay day(TimeZone::utc());
  auto error = [&](const char* label) {
    try {
      day.dayRange(label);
    } catch (const EngineDayError& e) {
      return e;
    }
    return EngineDayError::invalidDate("no error");
  };
  EXPECT_EQ(error("2024-02-30"), EngineDayError::invalidDate("day is out of range for month"));
  EXPECT_EQ(error("2024-03-05x"), EngineDayError::invalidDate("unconverted data remains: x"));
  EXPECT_EQ(error("9999-12-31"), EngineDayError::outOfRange("date value out of range"));
  EXPECT_FALSE(day.localIfRepresentable(std::nan("")).has_value());
  EXPECT_TRUE(day.localIfRepresentable(0).has_value());
}

TEST(PyNaiveDateTime, TextForms) {
  EXPECT_EQ(PyNaiveDateTime(2024, 1, 2, 3, 4, 5).isoformat(), "2024-01-02T03:04:05");
  EXPECT_EQ(PyNaiveDateTime(2024, 1, 2, 3, 4, 5, 7).isoformat(), "2024-01-02T03:04:05.000007");
  EXPECT_EQ(PyNaiveDateTime(33, 1, 2).dateString(), "0033-01-02");
  EXPECT_EQ(PyNaiveDateTime(2024, 12, 31, 23, 59, 59, 9, true).adding(1),
            (PyNaiveDateTime{2025, 1, 1, 0, 0, 0, 9, false}));
  EXPECT_THROW(PyNaiveDateTime(2023, 2, 29), std::invalid_argument);
}

TEST(FixedClock, ZonesAndSteps) {
  EXPECT_FALSE(FixedClock::make(0, "Mars/Olympus").has_value());
  auto clock = FixedClock::make(1710039600, "Europe/Berlin");
  ASSERT_TRUE(clock.has_value());
  FixedClock later = clock->advanced(60);
  EXPECT_EQ(later.now(), 1710039660);
  EXPECT_EQ(later.timeZone(), clock->timeZone());
  EXPECT_EQ(clock->day().dayOf(clock->now()), "2024-03-10");  // 03:00 UTC is 04:00 CET
  EXPECT_EQ(clock->dayStart(), 1710039600);
  EXPECT_EQ(clock->midnightToday(), 1710025200);
  EXPECT_FALSE(*clock == later);
  SystemClock system(TimeZone::utc());
  EXPECT_EQ(system.timeZone(), TimeZone::utc());
  EXPECT_GT(system.now(), 1.7e9);
}

}  // namespace
}  // namespace tavrel::engine
