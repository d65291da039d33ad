// Reading due days in English and Russian, on the calendar of one time zone.
#include "memory/work/work_screen_list_dates.h"

#include <charconv>
#include <cstdlib>
#include <set>
#include <vector>

#include "memory/work/work_text.h"
#include "platform/local_time.h"
#include "platform/text.h"
#include "platform/zone_days.h"

namespace tavrel::memory::WorkScreenLists {

namespace {

constexpr int64_t kLastSecondOfMinuteMs = 59'000;

const std::set<std::string>& todayWords() {
  static const std::set<std::string> words = {"today", "сегодня"};
  return words;
}
const std::set<std::string>& tomorrowWords() {
  static const std::set<std::string> words = {"tomorrow", "завтра"};
  return words;
}
const std::set<std::string>& yesterdayWords() {
  static const std::set<std::string> words = {"yesterday", "вчера"};
  return words;
}

// The lower-cased text split at the given separator bytes, each word trimmed of punctuation;
// empty words kept out.
std::vector<std::string> dateWords(std::string_view text, std::string_view separators) {
  std::string lower = platform::lowercased(text);
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= lower.size()) {
    size_t end = lower.find_first_of(separators, start);
    if (end == std::string::npos) end = lower.size();
    if (end > start) {
      std::string w =
          WorkText::punctuationTrimmed(std::string_view(lower).substr(start, end - start));
      if (!w.empty()) out.push_back(std::move(w));
    }
    start = end + 1;
  }
  return out;
}

// A whole decimal number, optionally signed, ASCII digits only.
std::optional<int64_t> wholeNumber(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  int64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// The numbers of a word joined and read as a decimal integer ("4th" 4, "9:30" 930).
std::optional<int64_t> digitsOf(std::string_view word) {
  std::string digits;
  for (char32_t c : platform::codePoints(word)) {
    if (!platform::hasNumericType(c)) continue;
    if (c < '0' || c > '9') return std::nullopt;  // only ASCII digits read as a number
    digits += static_cast<char>(c);
  }
  if (digits.empty()) return std::nullopt;
  return wholeNumber(digits);
}

int dayOfMonth(int64_t ms, std::string_view zoneID) {
  return std::atoi(platform::formatLocalTime(ms, "d", zoneID).c_str());
}

// The start of year-month-day, when the calendar has that day.
std::optional<int64_t> startOfDay(platform::ZoneDays& days, int64_t year, int64_t month,
                                  int64_t day, std::string_view zoneID) {
  auto start = days.localDayStart(year, month, day, platform::WallTimeRule::calendar);
  if (!start || dayOfMonth(*start, zoneID) != day) return std::nullopt;
  return start;
}

}  // namespace

const std::map<std::string, int>& months() {
  static const std::map<std::string, int> table = {
      {"january", 1},  {"jan", 1},       {"январь", 1},    {"января", 1},   {"янв", 1},
      {"february", 2}, {"feb", 2},       {"февраль", 2},   {"февраля", 2},  {"фев", 2},
      {"февр", 2},     {"march", 3},     {"mar", 3},       {"март", 3},     {"марта", 3},
      {"мар", 3},      {"april", 4},     {"apr", 4},       {"апрель", 4},   {"апреля", 4},
      {"апр", 4},      {"may", 5},       {"май", 5},       {"мая", 5},      {"june", 6},
      {"jun", 6},      {"июнь", 6},      {"июня", 6},      {"июн", 6},      {"july", 7},
      {"jul", 7},      {"июль", 7},      {"июля", 7},      {"июл", 7},      {"august", 8},
      {"aug", 8},      {"август", 8},    {"августа", 8},   {"авг", 8},      {"september", 9},
      {"sep", 9},      {"sept", 9},      {"сентябрь", 9},  {"сентября", 9}, {"сен", 9},
      {"сент", 9},     {"october", 10},  {"oct", 10},      {"октябрь", 10}, {"октября", 10},
      {"окт", 10},     {"november", 11}, {"nov", 11},      {"ноябрь", 11},  {"ноября", 11},
      {"ноя", 11},     {"нояб", 11},     {"december", 12}, {"dec", 12},     {"декабрь", 12},
      {"декабря", 12}, {"дек", 12},
  };
  return table;
}

bool looksLikeDate(std::string_view text) {
  bool month = false, number = false;
  for (const std::string& w : dateWords(text, " ")) {
    month = month || months().count(w) > 0;
    number = number || wholeNumber(w).has_value();
  }
  return month && number;
}

bool looksLikeDay(std::string_view text) {
  for (const std::string& w : dateWords(text, " ,")) {
    if (todayWords().count(w) || tomorrowWords().count(w) || yesterdayWords().count(w)) {
      return true;
    }
  }
  return looksLikeDate(text);
}

int64_t endOfDay(int64_t ms, std::string_view zoneID) {
  platform::ZoneDays days(zoneID);
  auto start = days.dayStart(ms);
  if (!start) return ms;
  // 23:59:00 of that day (past a gap when the clock skips it), then the last 59 seconds.
  auto minute = days.nextClockTime(*start - 1, 23, 59);
  if (!minute) return ms;
  return *minute + kLastSecondOfMinuteMs;
}

std::optional<int64_t> dueDay(std::string_view text, int64_t capturedAt, std::string_view zoneID) {
  platform::ZoneDays days(zoneID);
  auto today = days.dayStart(capturedAt);
  if (!today) return std::nullopt;
  std::vector<std::string> words = dateWords(text, " ,");
  auto any = [&](const std::set<std::string>& set) {
    for (const auto& w : words) {
      if (set.count(w)) return true;
    }
    return false;
  };
  if (any(todayWords())) return endOfDay(*today, zoneID);
  if (any(tomorrowWords())) {
    auto next = days.nextDayStart(*today);
    if (!next) return std::nullopt;
    return endOfDay(*next, zoneID);
  }
  if (any(yesterdayWords())) {
    auto previous = days.dayStart(*today - 1);
    if (!previous) return std::nullopt;
    return endOfDay(*previous, zoneID);
  }
  std::optional<int> month;
  for (const auto& w : words) {
    if (auto m = months().find(w); m != months().end()) {
      month = m->second;
      break;
    }
  }
  if (!month) return std::nullopt;
  std::vector<int64_t> numbers;
  for (const auto& w : words) {
    if (auto n = digitsOf(w); n && *n > 0) numbers.push_back(*n);
  }
  std::optional<int64_t> day, year;
  for (int64_t n : numbers) {
    if (!day && n <= 31) day = n;
    if (!year && n >= 1970) year = n;
  }
  if (!day) return std::nullopt;
  std::vector<int64_t> years;
  if (year) {
    years = {*year};
  } else {
    int64_t current = std::atoll(platform::formatLocalTime(capturedAt, "y", zoneID).c_str());
    years = {current - 1, current, current + 1};
  }
  std::optional<int64_t> best;
  for (int64_t y : years) {
    auto candidate = startOfDay(days, y, *month, *day, zoneID);
    if (!candidate) continue;
    if (!best || std::llabs(*candidate - *today) < std::llabs(*best - *today)) best = candidate;
  }
  if (!best) return std::nullopt;
  return endOfDay(*best, zoneID);
}

std::optional<int64_t> isoDay(std::string_view text, std::string_view zoneID) {
  std::vector<int64_t> numbers;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('-', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      if (auto n = wholeNumber(text.substr(start, end - start))) numbers.push_back(*n);
    }
    start = end + 1;
  }
  if (numbers.size() != 3) return std::nullopt;
  if (numbers[1] < 1 || numbers[1] > 12 || numbers[2] < 1 || numbers[2] > 31) return std::nullopt;
  if (numbers[0] < INT32_MIN || numbers[0] > INT32_MAX) return std::nullopt;
  platform::ZoneDays days(zoneID);
  return startOfDay(days, numbers[0], numbers[1], numbers[2], zoneID);
}

}  // namespace tavrel::memory::WorkScreenLists
