#include "cli/time_values.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/text_layout.h"
#include "tests/zone_scope.h"

namespace tavrel::cli {
namespace {

using tavrel::testing::ZoneScope;

TEST(TimeParseTest, RelativeSpans) {
  struct Case {
    const char* text;
    std::optional<int64_t> ms;
  } cases[] = {{"30m", 1'800'000},
               {"2w", 1'209'600'000},
               {"0s", 0},
               {"5s", 5000},
               {"3d", 259'200'000},
               {"12h", 43'200'000},
               {"-5m", std::nullopt},
               {"m", std::nullopt},
               {"", std::nullopt},
               {"5", std::nullopt},
               {"5M", std::nullopt},
               {"5 m", std::nullopt},
               {"30min", std::nullopt},
               {"2H", std::nullopt},
               {"1.5h", std::nullopt},
               // Too large for milliseconds in 64 bits: refused, never wrapped.
               {"999999999999999w", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(TimeParse::relativeMs(c.text), c.ms) << c.text;
}

TEST(TimeParseTest, Instants) {
  ZoneScope zone("UTC");
  EXPECT_EQ(TimeParse::instant("  2h\t", 10'000'000), 2'800'000);
  EXPECT_EQ(TimeParse::instant("2025-09-06T10:00:00Z", 0), 1'757'152'800'000);
  EXPECT_EQ(TimeParse::instant("2025-09-06T12:00:00+02:00", 0), 1'757'152'800'000);
  EXPECT_EQ(TimeParse::instant("2025-09-06T10:00:00.250Z", 0), 1'757'152'800'250);
  EXPECT_EQ(TimeParse::instant("2025-09-06", 0), 1'757'116'800'000);
  EXPECT_EQ(TimeParse::instant("2025-09-06T10:00:00", 0), std::nullopt);
  EXPECT_EQ(TimeParse::instant("yesterday", 0), std::nullopt);
  EXPECT_EQ(TimeParse::instant("2025-02-30", 0), std::nullopt);
  EXPECT_EQ(TimeParse::instant("", 0), std::nullopt);
}

TEST(TimeParseTest, LocalDayFollowsTheZone) {
  ZoneScope zone("America/New_York");
  // Midnight EDT (UTC-4) on 2025-09-06.
  EXPECT_EQ(TimeParse::instant("2025-09-06", 0), 1'757'131'200'000);
  // Midnight EST (UTC-5) on 2025-12-01.
  EXPECT_EQ(TimeParse::instant("2025-12-01", 0), 1'764'565'200'000);
}

TEST(TimeParseTest, PauseDeadlines) {
  ZoneScope zone("Europe/Berlin");
  const int64_t now = 1'757'152'800'000;  // 2025-09-06 12:00 in Berlin
  EXPECT_EQ(TimeParse::pauseDeadline("FOREVER", now), -1);
  EXPECT_EQ(TimeParse::pauseDeadline("indefinitely", now), -1);
  EXPECT_EQ(TimeParse::pauseDeadline("15m", now), now + 900'000);
  EXPECT_EQ(TimeParse::pauseDeadline("0m", now), std::nullopt);
  EXPECT_EQ(TimeParse::pauseDeadline("15M", now), std::nullopt);
  EXPECT_EQ(TimeParse::pauseDeadline("999999999999999w", now), std::nullopt);
  // Next local midnight: 2025-09-07 00:00 CEST = 2025-09-06 22:00 UTC.
  EXPECT_EQ(TimeParse::pauseDeadline("Tomorrow", now), 1'757'196'000'000);
  // One second before midnight gives the midnight one second later.
  EXPECT_EQ(TimeParse::pauseDeadline("tomorrow", 1'757'195'999'000), 1'757'196'000'000);
}

TEST(TimeFormatTest, DurationsAndISO) {
  struct Case {
    int64_t ms;
    const char* text;
  } cases[] = {{-5, "0s"},
               {0, "0s"},
               {59'999, "59s"},
               {60'000, "1m 00s"},
               {61'000, "1m 01s"},
               {3'599'999, "59m 59s"},
               {3'600'000, "1h 00m"},
               {86'400'000, "24h 00m"}};
  for (const auto& c : cases) EXPECT_EQ(TimeFormat::duration(c.ms), c.text) << c.ms;
  EXPECT_EQ(TimeFormat::iso(1'757'152'800'999), "2025-09-06T10:00:00Z");
  EXPECT_EQ(TimeFormat::iso(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(TimeFormat::iso(-1), "1969-12-31T23:59:59Z");
}

TEST(TimeFormatTest, LocalTimesUseTheCurrentZone) {
  {
    ZoneScope zone("UTC");
    EXPECT_EQ(TimeFormat::local(1'757'152'800'000), "2025-09-06 10:00:00");
  }
  {
    ZoneScope zone("Asia/Kolkata");
    EXPECT_EQ(TimeFormat::local(1'757'152'800'000, "HH:mm"), "15:30");
  }
}

TEST(TextLayoutTest, OneLine) {
  EXPECT_EQ(oneLine("a\r\n\tb   c"), "a b c");
  EXPECT_EQ(oneLine("abcdef", 4), "abc\u2026");
  EXPECT_EQ(oneLine("abcdef", 0), "abcdef");
  EXPECT_EQ(oneLine("abcdef", 6), "abcdef");
  EXPECT_EQ(oneLine("  x\u2028y\u00a0 "), "x y");
  EXPECT_EQ(oneLine("\U0001F44D\U0001F3FD\U0001F44D\U0001F44D", 2), "\U0001F44D\U0001F3FD\u2026")
      << "emoji with a skin tone is one character";
}

TEST(TextLayoutTest, Fitted) {
  EXPECT_EQ(fitted("send", 9), "send     ");
  EXPECT_EQ(fitted("123456", 5), "12345");
  EXPECT_EQ(fitted("e\u0301t\u00e9", 4), "e\u0301t\u00e9 ") << "a combining accent is no character";
  EXPECT_EQ(fitted("", 2), "  ");
}

}  // namespace
}  // namespace tavrel::cli
