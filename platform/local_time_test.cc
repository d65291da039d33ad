#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tavrel::platform {
namespace {

class ZoneScope {
 public:
  explicit ZoneScope(const char* tz) {
    const char* old = std::getenv("TZ");
    if (old) old_ = old;
    had_ = old != nullptr;
    setenv("TZ", tz, 1);
  }
  ~ZoneScope() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }

 private:
  std::string old_;
  bool had_ = false;
};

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

TEST(LocalTime, TheHostZoneIsReadOnEveryCall) {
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

}  // namespace
}  // namespace tavrel::platform
