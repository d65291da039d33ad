// The time-argument grammar and result times (see time_arguments.h).
#include "tools/time_arguments.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "platform/civil_days.h"
#include "platform/local_time.h"
#include "platform/text.h"
#include "platform/zone_days.h"

namespace tavrel::tools {
namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isAsciiDigit(c)) return false;
  }
  return true;
}

// An optionally signed base-10 integer that is the whole text.
std::optional<int64_t> signedInteger(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (!allDigits(digits)) return std::nullopt;
  int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return negative ? -value : value;
}

// The last millisecond of the day that starts at `dayStart`, or `dayStart` itself.
std::optional<int64_t> bounded(platform::ZoneDays& days, int64_t dayStart, TimeBound bound) {
  if (bound == TimeBound::start) return dayStart;
  std::optional<int64_t> next = days.nextDayStart(dayStart);
  if (!next) return std::nullopt;
  return *next - 1;
}

// Seconds since 1970 to milliseconds, halves away from zero; none when out of range.
std::optional<int64_t> secondsToMs(double seconds) {
  double ms = std::round(seconds * 1000.0);
  if (!std::isfinite(ms) || ms >= 9.2e18 || ms <= -9.2e18) return std::nullopt;
  return static_cast<int64_t>(ms);
}

// The RFC 3339 internet date-time shape: yyyy-MM-ddTHH:mm:ss[.fraction](Z|±hh:mm).
bool hasInternetDateTimeShape(std::string_view t) {
  auto digitsAt = [&](size_t at, size_t count) {
    if (at + count > t.size()) return false;
    for (size_t i = at; i < at + count; ++i) {
      if (!isAsciiDigit(t[i])) return false;
    }
    return true;
  };
  if (t.size() < 20 || !digitsAt(0, 4) || t[4] != '-' || !digitsAt(5, 2) || t[7] != '-' ||
      !digitsAt(8, 2) || t[10] != 'T' || !digitsAt(11, 2) || t[13] != ':' || !digitsAt(14, 2) ||
      t[16] != ':' || !digitsAt(17, 2)) {
    return false;
  }
  size_t at = 19;
  if (t[at] == '.') {
    size_t digits = at + 1;
    while (digits < t.size() && isAsciiDigit(t[digits])) ++digits;
    if (digits == at + 1) return false;
    at = digits;
  }
  std::string_view zone = t.substr(at);
  if (zone == "Z") return true;
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digitsAt(at + 1, 2) &&
         zone[3] == ':' && digitsAt(at + 4, 2);
}

}  // namespace

namespace TimeParser {

std::optional<int64_t> word(std::string_view text, int64_t now, TimeBound bound,
                            std::string_view timeZone) {
  const std::string lower = platform::lowercased(text);
  if (lower == "now" || lower == "\u0441\u0435\u0439\u0447\u0430\u0441") return now;
  const bool today = lower == "today" || lower == "\u0441\u0435\u0433\u043e\u0434\u043d\u044f";
  const bool yesterday = lower == "yesterday" || lower == "\u0432\u0447\u0435\u0440\u0430";
  if (!today && !yesterday) return std::nullopt;
  platform::ZoneDays days(timeZone);
  std::optional<int64_t> start = days.dayStart(now);
  if (!start) return std::nullopt;
  if (yesterday) {
    std::optional<platform::CivilDate> date = platform::parseDayText(days.dayText(*start));
    if (!date) return std::nullopt;
    start = days.localDayStart(date->year, date->month, static_cast<int64_t>(date->day) - 1,
                               platform::WallTimeRule::calendar);
    if (!start) return std::nullopt;
  }
  return bounded(days, *start, bound);
}

std::optional<int64_t> unitMs(std::string_view unit) {
  if (unit == "s") return 1000;
  if (unit == "m") return 60'000;
  if (unit == "h") return 3'600'000;
  if (unit == "d") return 86'400'000;
  if (unit == "w") return 604'800'000;
  return std::nullopt;
}

std::optional<std::pair<int64_t, int64_t>> span(std::string_view text) {
  std::string lower = platform::lowercased(text);
  std::string_view rest = lower;
  if (!rest.empty() && rest.front() == '-') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::optional<int64_t> scale = unitMs(rest.substr(rest.size() - 1));
  if (!scale) return std::nullopt;
  std::string_view amountText = rest.substr(0, rest.size() - 1);
  if (!allDigits(amountText)) return std::nullopt;
  int64_t amount = 0;
  auto [end, error] =
      std::from_chars(amountText.data(), amountText.data() + amountText.size(), amount);
  if (error != std::errc() || end != amountText.data() + amountText.size()) return std::nullopt;
  return std::make_pair(amount, *scale);
}

std::optional<CalendarDayComponents> calendarDayComponents(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t from = 0;
  while (true) {
    size_t dash = text.find('-', from);
    pieces.push_back(text.substr(from, dash == std::string_view::npos ? dash : dash - from));
    if (dash == std::string_view::npos) break;
    from = dash + 1;
  }
  if (pieces.size() != 3 || pieces[0].size() != 4 || pieces[1].size() != 2 ||
      pieces[2].size() != 2) {
    return std::nullopt;
  }
  std::optional<int64_t> year = signedInteger(pieces[0]);
  std::optional<int64_t> month = signedInteger(pieces[1]);
  std::optional<int64_t> day = signedInteger(pieces[2]);
  if (!year || !month || !day) return std::nullopt;
  return CalendarDayComponents{*year, *month, *day};
}

std::optional<int64_t> calendarDay(const CalendarDayComponents& date, TimeBound bound,
                                   std::string_view timeZone) {
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return std::nullopt;
  if (!platform::isValidCivilDate(date.year, date.month, date.day)) return std::nullopt;
  platform::ZoneDays days(timeZone);
  std::optional<int64_t> start =
      days.localDayStart(date.year, date.month, date.day, platform::WallTimeRule::calendar);
  if (!start) return std::nullopt;
  // The calendar must name the same day back: a date it cannot hold reads as another.
  std::optional<platform::CivilDate> back = platform::parseDayText(days.dayText(*start));
  if (!back || back->year != date.year || back->month != date.month || back->day != date.day) {
    return std::nullopt;
  }
  return bounded(days, *start, bound);
}

std::optional<int64_t> iso(std::string_view text, std::string_view timeZone) {
  if (hasInternetDateTimeShape(text)) {
    if (std::optional<double> seconds = platform::parseInternetDateTime(text)) {
      return secondsToMs(*seconds);
    }
  }
  static constexpr std::string_view kLocalPatterns[] = {
      "yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd'T'HH:mm", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm"};
  for (std::string_view pattern : kLocalPatterns) {
    if (std::optional<double> ms = platform::parseTimeText(text, pattern, timeZone)) {
      return secondsToMs(*ms / 1000.0);
    }
  }
  return std::nullopt;
}

}  // namespace TimeParser

namespace TimeFormatting {

std::string iso(int64_t ms, std::string_view timeZone) {
  // ZZZZZ writes "Z" at offset zero and ±hh:mm, or ±hh:mm:ss for an offset with seconds,
  // which the result drops.
  std::string text = platform::formatLocalTime(platform::floorDiv(ms, 1000) * 1000,
                                               "uuuu-MM-dd'T'HH:mm:ssZZZZZ", timeZone);
  size_t sign = text.find_first_of("+-Z", 11);
  if (sign != std::string::npos && text[sign] != 'Z' && text.size() - sign > 6) {
    text.resize(sign + 6);
  }
  return text;
}

std::string clock(int64_t ms, std::string_view timeZone) {
  return platform::formatLocalTime(ms, "HH:mm", timeZone);
}

}  // namespace TimeFormatting

}  // namespace tavrel::tools
