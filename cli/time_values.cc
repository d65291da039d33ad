#include "cli/time_values.h"

#include <cmath>
#include <cstdio>

#include "cli/arguments.h"
#include "platform/clock.h"
#include "platform/local_time.h"
#include "platform/text.h"
#include "platform/zone_days.h"

namespace tavrel::cli {
namespace {

bool mulOverflows(int64_t a, int64_t b, int64_t* out) { return __builtin_mul_overflow(a, b, out); }

// The first moment of a local calendar day "yyyy-MM-dd" in the current zone.
std::optional<int64_t> parseLocalDay(std::string_view s) {
  std::optional<platform::CivilDate> day = platform::parseDayText(s);
  if (!day) return std::nullopt;
  return platform::ZoneDays().localDayStart(day->year, day->month, day->day,
                                            platform::WallTimeRule::earliest);
}

}  // namespace

int64_t nowMs() { return platform::wallClock().nowMs(); }

namespace TimeParse {

std::optional<int64_t> relativeMs(std::string_view text) {
  if (text.empty()) return std::nullopt;
  char unit = text.back();
  int64_t factor;
  switch (unit) {
    case 's':
      factor = 1000;
      break;
    case 'm':
      factor = 60'000;
      break;
    case 'h':
      factor = 3'600'000;
      break;
    case 'd':
      factor = platform::kDayMs;
      break;
    case 'w':
      factor = 604'800'000;
      break;
    default:
      return std::nullopt;
  }
  auto number = parseWholeNumber(text.substr(0, text.size() - 1));
  if (!number || *number < 0) return std::nullopt;
  int64_t result;
  if (mulOverflows(*number, factor, &result)) return std::nullopt;
  return result;
}

std::optional<int64_t> instant(std::string_view text, int64_t now) {
  std::string trimmed = platform::trimmed(text, platform::TrimSet::whitespaces);
  if (trimmed.empty()) return std::nullopt;
  if (auto span = relativeMs(trimmed)) {
    int64_t result;
    if (__builtin_sub_overflow(now, *span, &result)) return std::nullopt;
    return result;
  }
  if (auto seconds = platform::parseInternetDateTime(trimmed)) {
    return static_cast<int64_t>(std::llround(*seconds * 1000.0));
  }
  return parseLocalDay(trimmed);
}

std::optional<int64_t> pauseDeadline(std::string_view text, int64_t now) {
  std::string lower = platform::lowercased(text);
  if (lower == "indefinite" || lower == "indefinitely" || lower == "forever") return -1;
  if (lower == "tomorrow") return platform::ZoneDays().midnightAfter(now);
  auto span = relativeMs(text);
  if (!span || *span < 1) return std::nullopt;
  int64_t result;
  if (__builtin_add_overflow(now, *span, &result)) return std::nullopt;
  return result;
}

}  // namespace TimeParse

namespace TimeFormat {

std::string local(int64_t ms, std::string_view pattern) {
  return platform::formatLocalTime(ms, pattern);
}

std::string duration(int64_t ms) {
  if (ms < 0) ms = 0;
  int64_t totalSeconds = ms / 1000;
  char buf[64];
  if (ms > 3'599'999) {
    std::snprintf(buf, sizeof buf, "%lldh %02lldm", static_cast<long long>(totalSeconds / 3600),
                  static_cast<long long>((totalSeconds % 3600) / 60));
  } else if (ms < 60'000) {
    std::snprintf(buf, sizeof buf, "%llds", static_cast<long long>(totalSeconds));
  } else {
    std::snprintf(buf, sizeof buf, "%lldm %02llds", static_cast<long long>(totalSeconds / 60),
                  static_cast<long long>(totalSeconds % 60));
  }
  return buf;
}

std::string iso(int64_t ms) { return platform::utcStamp(ms); }

}  // namespace TimeFormat

}  // namespace tavrel::cli
