#include "memory/followups/followup_due.h"

#include <unicode/uchar.h>

#include <array>
#include <cstdlib>
#include <string>

#include "memory/digest/line_stop_list.h"
#include "platform/civil_days.h"
#include "platform/text.h"

namespace tavrel::memory::FollowupDue {

namespace {

constexpr int64_t kMinuteMs = 60'000;
constexpr int64_t kHourMs = 3'600'000;
// Seven days: "add one day at a time, at most this often" for weekdays and week ends.
constexpr int kWeekSteps = 7;
constexpr int kFriday = 6;
constexpr int kMonday = 2;
// Hours of the anchor in which "завтра" still means the day that has begun, and up to which
// it may mean either day.
constexpr int kSmallHoursEnd = 3;
constexpr int kMorningEnd = 11;

// Words after which a day or month word is passed over.
constexpr std::array<std::string_view, 29> kDisqualifiers = {
    "not", "no",      "never",   "last",      "past",    "previous", "since", "ago",
    "was", "wasn",    "isn",     "yesterday", "earlier", "already",  "were",  "не",
    "нет", "никогда", "прошлый", "прошлом",   "прошлую", "прошлой",  "вчера", "раньше",
    "уже", "было",    "была",    "были",      "назад"};

constexpr std::array<std::string_view, 5> kTodayWords = {"today", "tonight", "eod", "сегодня",
                                                         "вечером"};

constexpr std::array<std::pair<std::string_view, int>, 27> kWeekdays = {{
    {"sunday", 1},      {"sun", 1},     {"воскресенье", 1}, {"monday", 2},   {"mon", 2},
    {"понедельник", 2}, {"tuesday", 3}, {"tue", 3},         {"tues", 3},     {"вторник", 3},
    {"wednesday", 4},   {"wed", 4},     {"среда", 4},       {"среду", 4},    {"thursday", 5},
    {"thu", 5},         {"thur", 5},    {"thurs", 5},       {"четверг", 5},  {"friday", 6},
    {"fri", 6},         {"пятница", 6}, {"пятницу", 6},     {"saturday", 7}, {"sat", 7},
    {"суббота", 7},     {"субботу", 7},
}};

template <size_t N>
bool inWords(const std::array<std::string_view, N>& table, std::string_view word) {
  for (std::string_view entry : table) {
    if (entry == word) return true;
  }
  return false;
}

std::optional<int> weekdayOf(std::string_view word) {
  for (const auto& [name, number] : kWeekdays) {
    if (name == word) return number;
  }
  return std::nullopt;
}

bool isAgo(std::string_view word) { return word == "ago" || word == "назад"; }

// The skip rule: a word after the first is passed over after a disqualifier or before
// "ago" / "назад".
bool skipped(const std::vector<std::string>& words, size_t i) {
  if (i == 0) return false;
  if (inWords(kDisqualifiers, words[i - 1])) return true;
  return i + 1 < words.size() && isAgo(words[i + 1]);
}

bool isWordCodePoint(char32_t c) {
  return c == U':' || platform::isAlphabetic(c) || platform::hasNumericType(c);
}

bool isMark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

size_t characterCount(std::string_view s) { return platform::graphemeCount(s); }

bool endsWithText(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

std::vector<std::string_view> colonPieces(std::string_view word) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= word.size()) {
    size_t end = word.find(':', start);
    if (end == std::string_view::npos) end = word.size();
    if (end > start) out.push_back(word.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The time of day read from one word (and the word after it, for a lone meridiem).
std::optional<Time> timeAt(const std::vector<std::string>& words, size_t j) {
  std::string_view word = words[j];
  if (word == "noon") return Time{12, 0, "noon"};
  if (word == "midnight") return Time{23, 59, "midnight"};
  std::string_view meridiem;
  if (characterCount(word) > 2 && (endsWithText(word, "am") || endsWithText(word, "pm"))) {
    meridiem = word.substr(word.size() - 2);
    word = word.substr(0, word.size() - 2);
  } else if (j + 1 < words.size() && (words[j + 1] == "am" || words[j + 1] == "pm")) {
    meridiem = words[j + 1];
  }
  const std::vector<std::string_view> pieces = colonPieces(word);
  if (pieces.empty()) return std::nullopt;
  const std::optional<int64_t> hour = decimalInteger(pieces[0]);
  if (!hour || *hour < 0 || *hour > 23) return std::nullopt;
  int64_t minute = 0;
  if (pieces.size() == 2) {
    const std::optional<int64_t> m = decimalInteger(pieces[1]);
    if (!m || *m < 0 || *m > 59) return std::nullopt;
    minute = *m;
    if (meridiem.empty()) {
      return Time{static_cast<int>(*hour), static_cast<int>(minute), std::string(word)};
    }
  } else if (meridiem.empty()) {
    return std::nullopt;
  }
  if (*hour < 1 || *hour > 12) return std::nullopt;
  int h = static_cast<int>(*hour);
  if (meridiem == "pm" && h != 12) h += 12;
  if (meridiem == "am" && h == 12) h = 0;
  std::string span(word);
  if (pieces.size() == 2) span += " ";
  span += meridiem;
  return Time{h, static_cast<int>(minute), std::move(span)};
}

// Whether the words say the weekday named is today: a today word that stands free, or a
// time of day that is still ahead of the anchor today.
bool saysToday(const std::vector<std::string>& words, int64_t anchor, int64_t today,
               const Calendar& calendar) {
  for (size_t i = 0; i < words.size(); ++i) {
    if (!inWords(kTodayWords, words[i])) continue;
    if (i == 0) return true;
    if (!inWords(kDisqualifiers, words[i - 1]) && (i + 1 == words.size() || !isAgo(words[i + 1])))
      return true;
  }
  const std::optional<Time> time = findTime(words);
  if (!time) return false;
  const std::optional<int64_t> then = calendar.at(today, time->hour, time->minute, 0);
  return then && *then > anchor;
}

int64_t endOfDay(int64_t moment, const Calendar& calendar) {
  const std::optional<int64_t> start = calendar.startOfDay(moment);
  if (!start || *start != moment) return moment;
  return calendar.at(moment, 23, 59, 59).value_or(moment);
}

// The first day, from `from` on (itself included when `includeFirst`), whose weekday is
// `target`, stepping at most a week; none when the calendar gives out.
std::optional<int64_t> stepToWeekday(int64_t from, int target, bool includeFirst,
                                     const Calendar& calendar) {
  int64_t day = from;
  if (includeFirst) {
    const std::optional<Calendar::Fields> f = calendar.fields(day);
    if (f && f->weekday == target) return day;
  }
  for (int step = 0; step < kWeekSteps; ++step) {
    const std::optional<int64_t> next = calendar.addingDays(day, 1);
    if (!next) return std::nullopt;
    day = *next;
    const std::optional<Calendar::Fields> f = calendar.fields(day);
    if (f && f->weekday == target) return day;
  }
  return std::nullopt;
}

int64_t endOfWeek(int64_t moment, const Calendar& calendar) {
  return stepToWeekday(moment, kFriday, true, calendar).value_or(moment);
}

Day dayAnswer(int64_t date, FollowupDuePrecision precision, std::string span) {
  return Day{date, precision, std::move(span), true, {}};
}

// "завтра": the day that has begun in the small hours (or before the person slept).
Day zavtra(int64_t anchor, int64_t today, std::optional<int64_t> sleepAt,
           const Calendar& calendar) {
  const int64_t tomorrow = calendar.addingDays(today, 1).value_or(today);
  const std::string span = "завтра";
  if (sleepAt)
    return dayAnswer(anchor < *sleepAt ? today : tomorrow, FollowupDuePrecision::day, span);
  const int hour = calendar.fields(anchor).value_or(Calendar::Fields{}).hour;
  if (hour <= kSmallHoursEnd) return dayAnswer(today, FollowupDuePrecision::day, span);
  Day out = dayAnswer(tomorrow, FollowupDuePrecision::day, span);
  if (hour <= kMorningEnd) out.alternatives.push_back(today);
  return out;
}

// Whether a word is one the word tests may answer for (the rest are passed over without
// asking the calendar).
bool mayNameDay(std::string_view w) {
  return inWords(kTodayWords, w) || weekdayOf(w) || w == "tomorrow" || w == "завтра" ||
         w == "end" || w == "утру" || w == "утра" || w == "in" || w == "next" || w == "следующей" ||
         w == "следующую" || w == "через" || w == "течение";
}

std::optional<Day> wordDay(const std::vector<std::string>& words, size_t i, int64_t anchor,
                           int64_t today, const Calendar& calendar,
                           std::optional<int64_t> sleepAt) {
  const std::string& w = words[i];
  const size_t n = words.size();
  if (inWords(kTodayWords, w)) return dayAnswer(today, FollowupDuePrecision::day, w);
  if (w == "tomorrow") {
    return dayAnswer(calendar.addingDays(today, 1).value_or(today), FollowupDuePrecision::day, w);
  }
  if (w == "завтра") return zavtra(anchor, today, sleepAt, calendar);
  if (w == "end" && i + 2 < n && words[i + 1] == "of") {
    if (words[i + 2] == "day") return dayAnswer(today, FollowupDuePrecision::day, "end of day");
    if (words[i + 2] == "week") {
      return dayAnswer(endOfWeek(today, calendar), FollowupDuePrecision::week, "end of week");
    }
    return std::nullopt;
  }
  if ((w == "утру" || w == "утра") && i >= 1 && words[i - 1] == "к") {
    const int64_t tomorrow = calendar.addingDays(today, 1).value_or(today);
    return dayAnswer(calendar.at(tomorrow, 9, 0, 0).value_or(tomorrow),
                     FollowupDuePrecision::minute, "к утру");
  }
  if (w == "in") return interval(words, i, anchor, calendar);
  if ((w == "next" || w == "следующей" || w == "следующую") && i + 1 < n &&
      (words[i + 1] == "week" || words[i + 1] == "неделе" || words[i + 1] == "неделю")) {
    const int64_t monday = stepToWeekday(today, kMonday, false, calendar).value_or(today);
    return dayAnswer(monday, FollowupDuePrecision::week, w + " " + words[i + 1]);
  }
  if (w == "через") return intervalRU(words, i, anchor, calendar);
  if (w == "течение" && i >= 1 && words[i - 1] == "в")
    return intervalRU(words, i, anchor, calendar);
  if (const std::optional<int> target = weekdayOf(w)) {
    const std::optional<Calendar::Fields> f = calendar.fields(today);
    if (!f) return std::nullopt;
    if (f->weekday != *target) {
      const std::optional<int64_t> date = stepToWeekday(today, *target, false, calendar);
      if (!date) return std::nullopt;
      return dayAnswer(*date, FollowupDuePrecision::day, w);
    }
    if (saysToday(words, anchor, today, calendar)) {
      return dayAnswer(today, FollowupDuePrecision::day, w);
    }
    return dayAnswer(calendar.addingDays(today, kWeekSteps).value_or(today),
                     FollowupDuePrecision::day, w);
  }
  return std::nullopt;
}

}  // namespace

// ---- Calendar ------------------------------------------------------------------------------

std::optional<int64_t> Calendar::startOfDay(int64_t ms) const {
  const auto day = zone_.interval(platform::CalendarUnit::day, ms);
  if (!day) return std::nullopt;
  return day->first;
}

std::optional<int64_t> Calendar::addingDays(int64_t ms, int64_t days) const {
  return zone_.adding(platform::CalendarUnit::day, days, ms);
}

std::optional<int64_t> Calendar::addingHours(int64_t ms, int64_t hours) const {
  int64_t delta = 0;
  int64_t out = 0;
  if (__builtin_mul_overflow(hours, kHourMs, &delta) || __builtin_add_overflow(ms, delta, &out))
    return std::nullopt;
  return out;
}

std::optional<int64_t> Calendar::addingMinutes(int64_t ms, int64_t minutes) const {
  int64_t delta = 0;
  int64_t out = 0;
  if (__builtin_mul_overflow(minutes, kMinuteMs, &delta) || __builtin_add_overflow(ms, delta, &out))
    return std::nullopt;
  return out;
}

std::optional<int64_t> Calendar::at(int64_t ms, int hour, int minute, int second) const {
  const auto day = zone_.interval(platform::CalendarUnit::day, ms);
  if (!day) return std::nullopt;
  // The last showing of hour:minute before the next day begins: a time the day skips
  // stands at the first instant after the gap, a repeated one at its first showing.
  const std::optional<int64_t> t = zone_.lastClockTime(hour, minute, day->second - 1);
  if (!t || *t < day->first || *t >= day->second) return std::nullopt;
  return *t + int64_t{second} * 1000;
}

std::optional<Calendar::Fields> Calendar::fields(int64_t ms) const {
  const std::string text = zone_.format(ms, "u M d H");
  if (text.empty()) return std::nullopt;
  const char* p = text.c_str();
  char* end = nullptr;
  Fields f;
  f.year = std::strtoll(p, &end, 10);
  if (end == p) return std::nullopt;
  p = end;
  const long month = std::strtol(p, &end, 10);
  if (end == p) return std::nullopt;
  p = end;
  const long day = std::strtol(p, &end, 10);
  if (end == p) return std::nullopt;
  p = end;
  const long hour = std::strtol(p, &end, 10);
  if (end == p || !platform::isValidCivilDate(f.year, month, day)) return std::nullopt;
  f.month = static_cast<int>(month);
  f.day = static_cast<int>(day);
  f.hour = static_cast<int>(hour);
  // 1970-01-01 was a Thursday (weekday 5).
  const int64_t days = platform::daysFromCivil(f.year, f.month, f.day);
  f.weekday = static_cast<int>(platform::floorMod(days + 4, 7)) + 1;
  return f;
}

std::optional<int64_t> Calendar::day(int64_t year, int64_t month, int64_t day) const {
  // Years this far out are past every calendar's range.
  constexpr int64_t kYearBound = 1'000'000;
  if (year < -kYearBound || year > kYearBound || !platform::isValidCivilDate(year, month, day))
    return std::nullopt;
  const int64_t days = platform::daysFromCivil(year, month, day);
  // Noon UTC of that date, moved by whole days until the zone's local date is the one
  // wanted (zones lie within a day and a half of UTC).
  int64_t t = days * platform::kDayMs + platform::kDayMs / 2;
  for (int tries = 0; tries < 3; ++tries) {
    const std::optional<Fields> f = fields(t);
    if (!f) return std::nullopt;
    const int64_t local = platform::daysFromCivil(f->year, f->month, f->day);
    if (local == days) return startOfDay(t);
    t += (days - local) * platform::kDayMs;
  }
  return std::nullopt;
}

// ---- Words ---------------------------------------------------------------------------------

std::vector<std::string> tokenize(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  bool inWord = false;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = at;
    const char32_t c = platform::nextCodePoint(text, at);
    if (isWordCodePoint(c) || (inWord && isMark(c))) {
      current.append(c == 0xFFFD ? std::string_view("\xEF\xBF\xBD")
                                 : text.substr(start, at - start));
      inWord = true;
    } else {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
      inWord = false;
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

std::optional<int64_t> decimalInteger(std::string_view word) {
  if (word.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value))
      return std::nullopt;
  }
  return value;
}

std::optional<int> dayOfMonth(std::string_view word) {
  size_t digits = 0;
  while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9') ++digits;
  // The leading run of number characters must be ASCII digits to read as a decimal; a
  // number character of another script ends the word's chances.
  if (digits < word.size()) {
    size_t at = digits;
    if (platform::hasNumericType(platform::nextCodePoint(word, at))) return std::nullopt;
  }
  if (digits < 1 || digits > 2) return std::nullopt;
  const std::string_view rest = word.substr(digits);
  if (!rest.empty() && rest != "st" && rest != "nd" && rest != "rd" && rest != "th")
    return std::nullopt;
  const int value = std::stoi(std::string(word.substr(0, digits)));
  if (value < 1 || value > 31) return std::nullopt;
  return value;
}

std::optional<int> writtenYear(std::string_view word) {
  while (!word.empty() && word.back() == ':') word.remove_suffix(1);
  if (word.size() != 4) return std::nullopt;
  const std::optional<int64_t> value = decimalInteger(word);
  if (!value || *value < 1970 || *value > 2100) return std::nullopt;
  return static_cast<int>(*value);
}

bool contains(std::string_view text, std::string_view phrase) {
  const std::vector<std::string> wanted = tokenize(platform::lowercased(phrase));
  if (wanted.empty()) return false;
  const std::vector<std::string> words = tokenize(platform::lowercased(text));
  for (const std::string& w : wanted) {
    bool found = false;
    for (const std::string& have : words) {
      if (have == w) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

std::optional<Time> findTime(const std::vector<std::string>& words) {
  for (size_t j = 0; j < words.size(); ++j) {
    if (std::optional<Time> time = timeAt(words, j)) return time;
  }
  return std::nullopt;
}

// ---- Finders -------------------------------------------------------------------------------

std::optional<Day> isoDate(const std::vector<std::string>& words, const Calendar& calendar) {
  for (size_t i = 0; i + 2 < words.size(); ++i) {
    if (characterCount(words[i]) != 4) continue;
    const std::optional<int64_t> y = decimalInteger(words[i]);
    if (!y || *y < 1970) continue;
    const std::optional<int64_t> m = decimalInteger(words[i + 1]);
    if (!m || *m < 1 || *m > 12) continue;
    const std::optional<int64_t> d = decimalInteger(words[i + 2]);
    if (!d || *d < 1 || *d > 31) continue;
    const std::optional<int64_t> date = calendar.day(*y, *m, *d);
    if (!date) continue;
    return dayAnswer(*date, FollowupDuePrecision::day,
                     words[i] + "-" + words[i + 1] + "-" + words[i + 2]);
  }
  return std::nullopt;
}

std::optional<Day> monthDate(const std::vector<std::string>& words, int64_t anchor,
                             const Calendar& calendar) {
  const size_t n = words.size();
  for (size_t i = 0; i < n; ++i) {
    const std::optional<int> month = MonthNames::number(words[i]);
    if (!month || skipped(words, i)) continue;
    std::optional<int> dayNumber;
    std::string span;
    size_t yearAt = 0;
    if (i + 1 < n && (dayNumber = dayOfMonth(words[i + 1]))) {
      span = words[i] + " " + words[i + 1];
      yearAt = i + 2;
    } else if (i >= 1 && (dayNumber = dayOfMonth(words[i - 1]))) {
      span = words[i - 1] + " " + words[i];
      yearAt = i + 1;
    } else {
      continue;
    }
    // The calendar is asked only once a month word stands beside a day number.
    const std::optional<int64_t> today = calendar.startOfDay(anchor);
    const std::optional<Calendar::Fields> now = calendar.fields(anchor);
    if (!today || !now) return std::nullopt;
    int64_t year = now->year;
    bool yearWritten = false;
    if (yearAt < n) {
      if (const std::optional<int> y = writtenYear(words[yearAt])) {
        year = *y;
        yearWritten = true;
        span += " " + words[yearAt];
      }
    }
    std::optional<int64_t> date = calendar.day(year, *month, *dayNumber);
    if (!date) continue;
    if (!yearWritten && *date < *today) {
      date = calendar.day(year + 1, *month, *dayNumber).value_or(*date);
    }
    return dayAnswer(*date, FollowupDuePrecision::day, std::move(span));
  }
  return std::nullopt;
}

std::optional<Day> findDay(const std::vector<std::string>& words, int64_t anchor,
                           const Calendar& calendar, std::optional<int64_t> sleepAt) {
  // The start of the anchor's day, asked of the calendar only once some word may need it.
  std::optional<int64_t> today;
  bool todayAsked = false;
  auto todayOf = [&] {
    if (!todayAsked) {
      today = calendar.startOfDay(anchor);
      todayAsked = true;
    }
    return today;
  };
  if (std::optional<Day> day = isoDate(words, calendar)) {
    if (!todayOf()) return std::nullopt;
    return day;
  }
  if (std::optional<Day> day = monthDate(words, anchor, calendar)) return day;
  for (size_t i = 0; i < words.size(); ++i) {
    if (!mayNameDay(words[i]) || skipped(words, i)) continue;
    if (!todayOf()) return std::nullopt;
    if (std::optional<Day> day = wordDay(words, i, anchor, *today, calendar, sleepAt)) return day;
  }
  if (findTime(words)) {
    if (!todayOf()) return std::nullopt;
    return Day{*today, FollowupDuePrecision::day, "", false, {}};
  }
  return std::nullopt;
}

std::optional<Resolution> scan(std::string_view text, int64_t createdAt,
                               const platform::ZoneCalendar& zone, std::optional<int64_t> sleepAt) {
  const std::vector<std::string> words = tokenize(platform::lowercased(text));
  if (words.empty()) return std::nullopt;
  const Calendar calendar(zone);
  const int64_t anchor = createdAt;
  const std::optional<Day> day = findDay(words, anchor, calendar, sleepAt);
  if (!day) return std::nullopt;
  const std::optional<Time> time = findTime(words);
  Resolution out;
  out.isExplicit = day->isExplicit;
  int64_t moment = day->date;
  if (time) {
    moment = calendar.at(day->date, time->hour, time->minute, 0).value_or(day->date);
    if (day->isExplicit) {
      out.span = day->span + " " + time->span;
    } else {
      out.span = time->span;
      if (moment < anchor) moment = calendar.addingDays(moment, 1).value_or(moment);
    }
    out.precision = FollowupDuePrecision::minute;
  } else {
    moment = endOfDay(day->date, calendar);
    out.span = day->span;
    out.precision = day->precision;
  }
  out.at = moment;
  for (int64_t alternative : day->alternatives) {
    out.alternatives.push_back(
        time ? calendar.at(alternative, time->hour, time->minute, 0).value_or(alternative)
             : endOfDay(alternative, calendar));
  }
  return out;
}

}  // namespace tavrel::memory::FollowupDue
