#include "store/work/work_day.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/zone_days.h"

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

// "yyyy-M-d" or "yyyy-MM-dd": a four-digit year, month and day of one or two digits, a day
// that exists.
std::optional<platform::CivilDate> readLooseDay(std::string_view text) {
  const size_t a = text.find('-');
  const size_t b = a == std::string_view::npos ? a : text.find('-', a + 1);
  if (b == std::string_view::npos || text.find('-', b + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view ys = text.substr(0, a), ms = text.substr(a + 1, b - a - 1),
                   ds = text.substr(b + 1);
  if (ys.size() != 4 || ms.empty() || ms.size() > 2 || ds.empty() || ds.size() > 2) {
    return std::nullopt;
  }
  std::optional<int64_t> y = digits(ys), m = digits(ms), d = digits(ds);
  if (!y || !m || !d || !platform::isValidCivilDate(*y, *m, *d)) return std::nullopt;
  return platform::CivilDate{*y, static_cast<unsigned>(*m), static_cast<unsigned>(*d)};
}

}  // namespace

bool isValidDayText(std::string_view text) { return platform::parseDayText(text).has_value(); }

std::optional<std::string> dayAfter(std::string_view day) {
  std::optional<platform::CivilDate> date = readLooseDay(day);
  if (!date) return std::nullopt;
  const platform::CivilDate next =
      platform::civilFromDays(platform::daysFromCivil(date->year, date->month, date->day) + 1);
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(next.year), next.month,
                next.day);
  return std::string(out);
}

std::optional<int64_t> startOfPlannedDay(std::string_view day, const std::string& zoneID) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start <= day.size()) {
    size_t dash = day.find('-', start);
    std::string_view piece =
        day.substr(start, dash == std::string_view::npos ? dash : dash - start);
    if (!piece.empty()) pieces.push_back(piece);
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (pieces.size() != 3 || pieces[0].size() != 4) return std::nullopt;
  std::optional<int64_t> y = digits(pieces[0]), m = digits(pieces[1]), d = digits(pieces[2]);
  if (!y || !m || !d) return std::nullopt;
  return platform::ZoneDays(zoneID).localDayStart(*y, *m, *d, platform::WallTimeRule::calendar);
}

}  // namespace tavrel::store
