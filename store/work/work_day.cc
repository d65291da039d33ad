#include "store/work/work_day.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace tavrel::store {

namespace {

// Digits only, read as base 10; none when empty, not all digits, or too large.
std::optional<int64_t> digits(std::string_view s) {
  if (s.empty() || s.size() > 9) return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return v;
}

std::optional<std::chrono::year_month_day> readDay(std::string_view text, bool strict) {
  const size_t a = text.find('-');
  const size_t b = a == std::string_view::npos ? a : text.find('-', a + 1);
  if (b == std::string_view::npos || text.find('-', b + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view ys = text.substr(0, a), ms = text.substr(a + 1, b - a - 1),
                   ds = text.substr(b + 1);
  if (ys.size() != 4) return std::nullopt;
  if (strict ? (ms.size() != 2 || ds.size() != 2)
             : (ms.empty() || ms.size() > 2 || ds.empty() || ds.size() > 2)) {
    return std::nullopt;
  }
  std::optional<int64_t> y = digits(ys), m = digits(ms), d = digits(ds);
  if (!y || !m || !d) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(*y)),
                                  std::chrono::month(static_cast<unsigned>(*m)),
                                  std::chrono::day(static_cast<unsigned>(*d))};
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

}  // namespace

bool isValidDayText(std::string_view text) { return readDay(text, true).has_value(); }

std::optional<std::string> dayAfter(std::string_view day) {
  std::optional<std::chrono::year_month_day> ymd = readDay(day, false);
  if (!ymd) return std::nullopt;
  const std::chrono::year_month_day next{std::chrono::sys_days(*ymd) + std::chrono::days(1)};
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(next.year()),
                static_cast<unsigned>(next.month()), static_cast<unsigned>(next.day()));
  return std::string(out);
}

std::optional<int64_t> startOfPlannedDay(std::string_view day, const std::string& zoneID) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start <= day.size()) {
    size_t dash = day.find('-', start);
    std::string_view piece = day.substr(start, dash == std::string_view::npos ? dash : dash - start);
    if (!piece.empty()) pieces.push_back(piece);
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (pieces.size() != 3 || pieces[0].size() != 4) return std::nullopt;
  std::optional<int64_t> y = digits(pieces[0]), m = digits(pieces[1]), d = digits(pieces[2]);
  if (!y || !m || !d) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  icu::TimeZone* zone = zoneID.empty()
                            ? icu::TimeZone::detectHostTimeZone()
                            : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneID));
  icu::GregorianCalendar calendar(zone, status);  // adopts the zone
  if (U_FAILURE(status)) return std::nullopt;
  calendar.clear();
  calendar.set(static_cast<int32_t>(*y), static_cast<int32_t>(*m - 1), static_cast<int32_t>(*d),
               0, 0, 0);
  const UDate at = calendar.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return static_cast<int64_t>(at);
}

}  // namespace tavrel::store
