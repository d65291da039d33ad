#include "memory/work/work_screen_list_dates.h"

#include <gtest/gtest.h>

#include "platform/local_time.h"

namespace tavrel::memory {
namespace {

namespace L = WorkScreenLists;

// Noon of a local day in `zone`, for a capture time.
int64_t noon(const char* day, const char* zone) {
  return static_cast<int64_t>(
      *platform::parseTimeText(std::string(day) + " 12:00", "yyyy-MM-dd HH:mm", zone));
}

std::string shown(std::optional<int64_t> ms, const char* zone) {
  if (!ms) return "nil";
  return platform::formatLocalTime(*ms, "yyyy-MM-dd HH:mm:ss.SSS", zone);
}

TEST(WorkScreenListDatesTest, DueDaysAcrossZones) {
  struct Case {
    const char* text;
    const char* captured;
    const char* want;  // local end of day, or "nil"
  };
  const Case cases[] = {
      {"Jan 3", "2026-12-15", "2027-01-03 23:59:59.000"},
      {"Dec 1", "2026-12-15", "2026-12-01 23:59:59.000"},
      {"5 Mar 2024", "2026-12-15", "2024-03-05 23:59:59.000"},
      {"Feb 29", "2027-06-01", "2028-02-29 23:59:59.000"},
      {"Tomorrow, 9:00", "2026-12-31", "2027-01-01 23:59:59.000"},
      {"Завтра", "2026-12-31", "2027-01-01 23:59:59.000"},
      {"вчера", "2027-01-01", "2026-12-31 23:59:59.000"},
      {"today or tomorrow", "2026-12-15", "2026-12-15 23:59:59.000"},
      {"Tue, March 4", "2025-02-20", "2025-03-04 23:59:59.000"},
      {"March 2026", "2026-12-15", "nil"},
      {"Tue", "2026-12-15", "nil"},
      {"12 мар", "2026-03-01", "2026-03-12 23:59:59.000"},
      {"12 марта", "2026-03-01", "2026-03-12 23:59:59.000"},
      {"March 4th", "2026-03-01", "2026-03-04 23:59:59.000"},
      {"31 April", "2026-03-01", "nil"},
      {"Mar 29", "2026-03-20", "2026-03-29 23:59:59.000"},  // a daylight-saving day in Europe
      {"Mar 8", "2026-03-01", "2026-03-08 23:59:59.000"},   // and in America
      {"Oct 25", "2026-10-01", "2026-10-25 23:59:59.000"},
  };
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata"}) {
    for (const Case& c : cases) {
      EXPECT_EQ(shown(L::dueDay(c.text, noon(c.captured, zone), zone), zone), c.want)
          << c.text << " in " << zone;
    }
  }
}

TEST(WorkScreenListDatesTest, EndOfDayIsTheLastSecond) {
  // A day that lasts 23 hours and one that lasts 25 still end at 23:59:59.
  for (const char* day : {"2026-03-29", "2026-10-25"}) {
    EXPECT_EQ(shown(L::endOfDay(noon(day, "Europe/Berlin"), "Europe/Berlin"), "Europe/Berlin"),
              std::string(day) + " 23:59:59.000");
  }
  // The last day before Samoa skipped 30 December 2011 still ends at 23:59:59.
  int64_t skipped = noon("2011-12-29", "Pacific/Apia");
  EXPECT_EQ(shown(L::endOfDay(skipped, "Pacific/Apia"), "Pacific/Apia"), "2011-12-29 23:59:59.000");
}

TEST(WorkScreenListDatesTest, LooksLikeDatesAndDays) {
  EXPECT_TRUE(L::looksLikeDate("March 4"));
  EXPECT_TRUE(L::looksLikeDate("4 march"));
  EXPECT_TRUE(L::looksLikeDate("(4) март."));
  EXPECT_FALSE(L::looksLikeDate("March"));
  EXPECT_FALSE(L::looksLikeDate("March 4th"));
  EXPECT_FALSE(L::looksLikeDate("Tue"));
  EXPECT_FALSE(L::looksLikeDate("March,4"));  // split at spaces only
  EXPECT_TRUE(L::looksLikeDay("Tomorrow, 9:00"));
  EXPECT_TRUE(L::looksLikeDay("Сегодня"));
  EXPECT_TRUE(L::looksLikeDay("Mar 4"));
  EXPECT_FALSE(L::looksLikeDay("Work"));
}

TEST(WorkScreenListDatesTest, IsoDays) {
  const char* zone = "America/New_York";
  EXPECT_EQ(shown(L::isoDay("2027-03-04", zone), zone), "2027-03-04 00:00:00.000");
  for (const char* bad : {"2027-13-01", "2027-03", "03-04", "2027-02-30", "2027-00-10",
                          "2027-03-x-04x", "", "99999999999-01-01"}) {
    EXPECT_EQ(L::isoDay(bad, zone), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace tavrel::memory

namespace tavrel::memory {
namespace {

TEST(WorkScreenListDatesTest, TheHostZoneFollowsTZ) {
  const char* saved = std::getenv("TZ");
  std::string old = saved ? saved : "";
  for (const char* zone : {"America/New_York", "Australia/Lord_Howe", "UTC"}) {
    setenv("TZ", zone, 1);
    int64_t captured = noon("2026-04-04", zone);  // Lord Howe turns its clock back half an hour
    EXPECT_EQ(WorkScreenLists::dueDay("Tomorrow", captured, ""),
              WorkScreenLists::dueDay("Tomorrow", captured, zone))
        << zone;
    EXPECT_EQ(shown(WorkScreenLists::dueDay("Tomorrow", captured, ""), zone),
              "2026-04-05 23:59:59.000")
        << zone;
  }
  if (saved) {
    setenv("TZ", old.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
}

}  // namespace
}  // namespace tavrel::memory
