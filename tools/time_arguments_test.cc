#include "tools/time_arguments.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

#include "platform/civil_days.h"
#include "tools/tool_failure.h"
#include "tools/tools_errors.h"

namespace tavrel::tools {
namespace {

constexpr int64_t kHour = 3'600'000;

// UTC milliseconds of a wall time, shifted by an offset in hours (local = UTC + offset).
int64_t at(int64_t y, int64_t mo, int64_t d, int64_t h, int64_t mi, double offsetHours = 0) {
  return platform::daysFromCivil(y, mo, d) * platform::kDayMs + h * kHour + mi * 60'000 -
         static_cast<int64_t>(offsetHours * kHour);
}

// Sets $TZ for one test and puts back what was there.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
  }
  ~ScopedTZ() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
  }

 private:
  std::optional<std::string> old_;
};

int64_t read(const char* text, TimeBound bound, int64_t now) {
  return ToolFailure::time(text, "from", bound, now);
}

TEST(TimeArguments, WordsAreDaysOfTheZoneBoundedAtEitherEnd) {
  struct Case {
    const char* zone;
    int64_t now;
    int64_t dayStart;  // local midnight of `now`'s day
    int64_t nextStart;
    int64_t yesterdayStart;
  };
  const Case cases[] = {
      {"UTC", at(2026, 9, 6, 12, 0), at(2026, 9, 6, 0, 0), at(2026, 9, 7, 0, 0),
       at(2026, 9, 5, 0, 0)},
      // The spring change: 29 March 2026 lasts 23 hours in Berlin.
      {"Europe/Berlin", at(2026, 3, 29, 10, 0), at(2026, 3, 29, 0, 0, 1), at(2026, 3, 30, 0, 0, 2),
       at(2026, 3, 28, 0, 0, 1)},
      // The autumn change: 1 November 2026 lasts 25 hours in New York.
      {"America/New_York", at(2026, 11, 1, 20, 0), at(2026, 11, 1, 0, 0, -4),
       at(2026, 11, 2, 0, 0, -5), at(2026, 10, 31, 0, 0, -4)},
      // A minute before midnight in Kolkata.
      {"Asia/Kolkata", at(2026, 9, 6, 23, 59, 5.5), at(2026, 9, 6, 0, 0, 5.5),
       at(2026, 9, 7, 0, 0, 5.5), at(2026, 9, 5, 0, 0, 5.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    ScopedTZ tz(c.zone);
    EXPECT_EQ(read("  NOW \n", TimeBound::start, c.now), c.now);
    EXPECT_EQ(read("now", TimeBound::end, c.now), c.now);
    EXPECT_EQ(read("Today", TimeBound::start, c.now), c.dayStart);
    EXPECT_EQ(read("today", TimeBound::end, c.now), c.nextStart - 1);
    EXPECT_EQ(read("YESTERDAY", TimeBound::start, c.now), c.yesterdayStart);
    EXPECT_EQ(read("yesterday", TimeBound::end, c.now), c.dayStart - 1);
    EXPECT_EQ(read("\u0421\u0435\u0433\u043e\u0434\u043d\u044f", TimeBound::start, c.now),
              c.dayStart);
    EXPECT_EQ(read("2026-09-06", TimeBound::start, at(2026, 1, 1, 0, 0)),
              *TimeParser::calendarDay({2026, 9, 6}, TimeBound::start, c.zone));
  }
  EXPECT_EQ(at(2026, 3, 30, 0, 0, 2) - at(2026, 3, 29, 0, 0, 1), 23 * kHour);
}

TEST(TimeArguments, SpansReachBackFromNow) {
  const int64_t now = at(2026, 9, 6, 12, 0);
  EXPECT_EQ(read("45m", TimeBound::start, now), now - 2'700'000);
  EXPECT_EQ(read("-45m", TimeBound::start, now), now - 2'700'000);
  EXPECT_EQ(read("45M", TimeBound::start, now), now - 2'700'000);
  EXPECT_EQ(read("0m", TimeBound::end, now), now);
  EXPECT_EQ(read("2w", TimeBound::start, now), now - 2 * 604'800'000);
  EXPECT_EQ(TimeParser::span("30s"), std::make_pair(int64_t{30}, int64_t{1000}));
  EXPECT_EQ(TimeParser::unitMs("d"), 86'400'000);
  EXPECT_EQ(TimeParser::unitMs("y"), std::nullopt);
}

TEST(TimeArguments, UnreadableTextsFailWithTheAcceptedForms) {
  ScopedTZ tz("Europe/Berlin");
  const int64_t now = at(2026, 9, 6, 12, 0);
  const char* bad[] = {"",
                       "   ",
                       "\n",
                       "45",
                       "m",
                       "4.5h",
                       "45 m",
                       "+45m",
                       "1y",
                       "\u0664\u0665m",
                       "2026-02-30",
                       "2026-13-01",
                       "2026-00-10",
                       "2026-9-6",
                       "26-09-06",
                       "next friday",
                       "2026-09-06T25:00",
                       "9223372036854775807s",
                       "153722867280912931m"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    try {
      ToolFailure::time(text, "to", TimeBound::end, now);
      ADD_FAILURE() << "read";
    } catch (const ToolArgumentError& e) {
      EXPECT_EQ(e.field(), "to");
      EXPECT_EQ(e.reason(), ToolFailure::timeReason);
      EXPECT_EQ(e.description(), std::string("to: ") + ToolFailure::timeReason);
    }
  }
  // A span whose subtraction from now leaves the 64-bit range.
  EXPECT_THROW(ToolFailure::time("1s", "to", TimeBound::end, std::numeric_limits<int64_t>::min()),
               ToolArgumentError);
}

TEST(TimeArguments, PlainDatesAndISOForms) {
  ScopedTZ tz("America/New_York");
  const int64_t now = at(2026, 1, 1, 0, 0);
  EXPECT_EQ(read("2026-09-06", TimeBound::start, now), at(2026, 9, 6, 0, 0, -4));
  EXPECT_EQ(read("2026-09-06", TimeBound::end, now), at(2026, 9, 7, 0, 0, -4) - 1);
  EXPECT_EQ(read("2028-02-29", TimeBound::start, now), at(2028, 2, 29, 0, 0, -5));
  EXPECT_EQ(read("2026-09-06T09:30:00+02:00", TimeBound::start, now), at(2026, 9, 6, 7, 30));
  EXPECT_EQ(read("2026-09-06T07:30:00Z", TimeBound::end, now), at(2026, 9, 6, 7, 30));
  EXPECT_EQ(read("2026-09-06T07:30:00.250Z", TimeBound::end, now), at(2026, 9, 6, 7, 30) + 250);
  EXPECT_EQ(read("2026-09-06T09:30:00", TimeBound::start, now), at(2026, 9, 6, 9, 30, -4));
  EXPECT_EQ(read("2026-09-06T09:30", TimeBound::start, now), at(2026, 9, 6, 9, 30, -4));
  EXPECT_EQ(read("2026-09-06 09:30:15", TimeBound::start, now), at(2026, 9, 6, 9, 30, -4) + 15'000);
  EXPECT_EQ(read("2026-09-06 09:30", TimeBound::start, now), at(2026, 9, 6, 9, 30, -4));
  EXPECT_EQ(TimeParser::calendarDayComponents("2026-09-06"),
            (TimeParser::CalendarDayComponents{2026, 9, 6}));
  EXPECT_EQ(TimeParser::iso("2026-09-06T09:30:00+0200", "UTC"), std::nullopt);
}

TEST(TimeArguments, FormattingWritesTheZonesOffset) {
  const int64_t t = at(2026, 9, 6, 7, 30) + 999;
  EXPECT_EQ(TimeFormatting::iso(t, "UTC"), "2026-09-06T07:30:00Z");
  EXPECT_EQ(TimeFormatting::iso(t, "Asia/Kolkata"), "2026-09-06T13:00:00+05:30");
  EXPECT_EQ(TimeFormatting::iso(t, "America/Sao_Paulo"), "2026-09-06T04:30:00-03:00");
  EXPECT_EQ(TimeFormatting::iso(t, "Europe/Berlin"), "2026-09-06T09:30:00+02:00");
  EXPECT_EQ(TimeFormatting::iso(-1, "UTC"), "1969-12-31T23:59:59Z");
  EXPECT_EQ(TimeFormatting::clock(at(2026, 9, 6, 7, 5), "Europe/Berlin"), "09:05");
}

}  // namespace
}  // namespace tavrel::tools
