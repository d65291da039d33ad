#include "cli/time_values.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "cli/arguments.h"
#include "platform/clock.h"
#include "platform/local_time.h"
#include "platform/text.h"

namespace tavrel::cli {
namespace {

// The current zone: ICU reads $TZ once and caches it, so ask for it afresh each time.
std::unique_ptr<icu::TimeZone> currentZone() {
  icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
}

bool mulOverflows(int64_t a, int64_t b, int64_t* out) { return __builtin_mul_overflow(a, b, out); }

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int64_t y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

bool readDigits(std::string_view s, size_t& pos, size_t count, int64_t& out) {
  if (pos + count > s.size()) return false;
  int64_t v = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += count;
  out = v;
  return true;
}

// "yyyy-MM-ddTHH:mm:ss[.fraction](Z|±HH:mm|±HHmm)" as seconds since 1970.
std::optional<double> parseInternetDateTime(std::string_view s) {
  size_t p = 0;
  int64_t y, mo, d, h, mi, se;
  if (!readDigits(s, p, 4, y) || p >= s.size() || s[p++] != '-') return std::nullopt;
  if (!readDigits(s, p, 2, mo) || p >= s.size() || s[p++] != '-') return std::nullopt;
  if (!readDigits(s, p, 2, d) || p >= s.size() || s[p++] != 'T') return std::nullopt;
  if (!readDigits(s, p, 2, h) || p >= s.size() || s[p++] != ':') return std::nullopt;
  if (!readDigits(s, p, 2, mi) || p >= s.size() || s[p++] != ':') return std::nullopt;
  if (!readDigits(s, p, 2, se)) return std::nullopt;
  double fraction = 0;
  if (p < s.size() && s[p] == '.') {
    ++p;
    size_t start = p;
    double scale = 0.1;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      fraction += (s[p] - '0') * scale;
      scale /= 10;
      ++p;
    }
    if (p == start) return std::nullopt;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, static_cast<int>(mo)) || h > 23 || mi > 59 ||
      se > 59) {
    return std::nullopt;
  }
  if (p >= s.size()) return std::nullopt;  // a zone is required
  int64_t offset = 0;
  if (s[p] == 'Z') {
    ++p;
  } else if (s[p] == '+' || s[p] == '-') {
    int sign = s[p] == '-' ? -1 : 1;
    ++p;
    int64_t oh, om;
    if (!readDigits(s, p, 2, oh)) return std::nullopt;
    if (p < s.size() && s[p] == ':') ++p;
    if (!readDigits(s, p, 2, om)) return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    offset = sign * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  if (p != s.size()) return std::nullopt;
  int64_t days = daysFromCivil(y, mo, d);
  double seconds = static_cast<double>(days * 86400 + h * 3600 + mi * 60 + se - offset);
  return seconds + fraction;
}

// The first moment of a local calendar day "yyyy-MM-dd".
std::optional<int64_t> parseLocalDay(std::string_view s) {
  size_t p = 0;
  int64_t y, mo, d;
  if (!readDigits(s, p, 4, y) || p >= s.size() || s[p++] != '-') return std::nullopt;
  if (!readDigits(s, p, 2, mo) || p >= s.size() || s[p++] != '-') return std::nullopt;
  if (!readDigits(s, p, 2, d) || p != s.size()) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, static_cast<int>(mo))) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar cal(currentZone().release(), icu::Locale("en_US_POSIX"), status);
  if (U_FAILURE(status)) return std::nullopt;
  cal.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  cal.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  cal.clear();
  cal.set(static_cast<int32_t>(y), static_cast<int32_t>(mo - 1), static_cast<int32_t>(d), 0, 0, 0);
  UDate t = cal.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return static_cast<int64_t>(std::llround(t));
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
      factor = 86'400'000;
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
  if (auto seconds = parseInternetDateTime(trimmed)) {
    return static_cast<int64_t>(std::llround(*seconds * 1000.0));
  }
  return parseLocalDay(trimmed);
}

std::optional<int64_t> pauseDeadline(std::string_view text, int64_t now) {
  std::string lower = platform::lowercased(text);
  if (lower == "indefinite" || lower == "indefinitely" || lower == "forever") return -1;
  if (lower == "tomorrow") {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar cal(currentZone().release(), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return std::nullopt;
    cal.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    cal.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    cal.setTime(static_cast<UDate>(now), status);
    cal.add(UCAL_DATE, 1, status);
    cal.set(UCAL_HOUR_OF_DAY, 0);
    cal.set(UCAL_MINUTE, 0);
    cal.set(UCAL_SECOND, 0);
    cal.set(UCAL_MILLISECOND, 0);
    UDate t = cal.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    int64_t midnight = static_cast<int64_t>(std::llround(t));
    // Where midnight does not exist on that day the calendar moves on to the next valid
    // time, which is not midnight; search later days then, as the user meant "midnight".
    for (int i = 0; i < 7 && midnight <= now; ++i) {
      cal.add(UCAL_DATE, 1, status);
      midnight = static_cast<int64_t>(std::llround(cal.getTime(status)));
    }
    if (U_FAILURE(status) || midnight <= now) return std::nullopt;
    return midnight;
  }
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

std::string iso(int64_t ms) {
  int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  int64_t secOfDay = seconds - days * 86400;
  // Civil date from days since 1970.
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  char buf[128];
  std::snprintf(
      buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(y),
      static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(secOfDay / 3600),
      static_cast<long long>((secOfDay % 3600) / 60), static_cast<long long>(secOfDay % 60));
  return buf;
}

}  // namespace TimeFormat

}  // namespace tavrel::cli
