#include "ingest/agents/agent_time.h"

#include <cstdlib>

#include "engine-core/core_errors.h"
#include "engine-core/py_number.h"

namespace tavrel::ingest {

using engine::CivilDate;

int64_t Civil::days(int64_t year, int64_t month, int64_t day) {
  return engine::PyLocalCalendar::days(year, month, day);
}

CivilDate Civil::ymd(int64_t days) { return engine::PyLocalCalendar::civil(days); }

int64_t Civil::floorDiv(int64_t a, int64_t b) { return engine::PyNumber::floorDiv(a, b); }

namespace {

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Monday = 0 ... Sunday = 6; 1970-01-01 was a Thursday.
int64_t weekdayOf(int64_t dayNumber) {
  return dayNumber + 3 - Civil::floorDiv(dayNumber + 3, 7) * 7;
}

}  // namespace

std::optional<CivilDate> Civil::isoToYMD(int64_t year, int64_t week, int64_t weekday) {
  if (year < 1 || year > 9999) return std::nullopt;
  if (week <= 0 || week >= 53) {
    bool ok = false;
    if (week == 53) {
      int64_t first = weekdayOf(days(year, 1, 1));
      ok = first == 3 || (first == 2 && isLeap(year));
    }
    if (!ok) return std::nullopt;
  }
  if (weekday <= 0 || weekday >= 8) return std::nullopt;
  int64_t jan4 = days(year, 1, 4);
  int64_t monday = jan4 - weekdayOf(jan4);
  return ymd(monday + (week - 1) * 7 + weekday - 1);
}

namespace {

// The text's bytes, read past the end as zero bytes (as a C string would be).
struct ISOBytes {
  std::string_view b;
  uint8_t at(size_t i) const { return i < b.size() ? static_cast<uint8_t>(b[i]) : 0; }
  bool digit(size_t i) const { return at(i) >= '0' && at(i) <= '9'; }
};

// Reads n digits at *i into *value; false when one is not a digit.
bool digits(const ISOBytes& s, size_t* i, size_t n, int64_t* value) {
  for (size_t k = 0; k < n; ++k) {
    if (!s.digit(*i)) return false;
    *value = *value * 10 + (s.at(*i) - '0');
    ++*i;
  }
  return true;
}

// The length of the date part, or nothing.
std::optional<size_t> separatorAt(const ISOBytes& s) {
  size_t len = s.b.size();
  if (len == 7) return 7;
  if (s.at(4) == '-') {
    if (s.at(5) != 'W') return 10;
    if (len < 8) return std::nullopt;
    if (len > 8 && s.at(8) == '-') {
      if (len == 9) return std::nullopt;
      if (len > 10 && s.digit(10)) return 8;
      return 10;
    }
    return 8;
  }
  if (s.at(4) == 'W') {
    size_t i = 7;
    while (i < len && s.digit(i)) ++i;
    if (i < 9) return i;
    return i % 2 == 0 ? 7 : 8;
  }
  return 8;
}

bool parseDate(const ISOBytes& s, size_t len, AgentTime::ISODateTime* d) {
  size_t i = 0;
  int64_t year = 0;
  if (!digits(s, &i, 4, &year)) return false;
  bool extended = s.at(i) == '-';
  if (extended) ++i;
  if (s.at(i) == 'W') {
    ++i;
    int64_t week = 0, weekday = 0;
    if (!digits(s, &i, 2, &week)) return false;
    if (i < len) {
      if (extended && s.at(i++) != '-') return false;
      if (!digits(s, &i, 1, &weekday)) return false;
    } else {
      weekday = 1;
    }
    auto date = Civil::isoToYMD(year, week, weekday);
    if (!date) return false;
    d->year = date->year, d->month = date->month, d->day = date->day;
    return true;
  }
  int64_t month = 0, day = 0;
  if (!digits(s, &i, 2, &month)) return false;
  if (extended && s.at(i++) != '-') return false;
  if (!digits(s, &i, 2, &day)) return false;
  d->year = year, d->month = month, d->day = day;
  return true;
}

// A clock [HH[:MM[:SS[.ffffff]]]] from `start` to `end`: -1 invalid, 0 complete, 1 complete
// with a stray byte after it.
int clock(const ISOBytes& s, size_t start, size_t end, int64_t* hms, int64_t* micro) {
  size_t p = start;
  bool extended = true;
  bool fraction = false;
  for (int k = 0; k < 3; ++k) {
    if (!digits(s, &p, 2, &hms[k])) return -1;
    uint8_t c = s.at(p++);
    if (k == 0) extended = c == ':';
    if (p >= end) return c != 0 ? 1 : 0;
    if (extended && c == ':') continue;
    if (c == '.' || c == ',') {
      fraction = true;
      break;
    }
    if (!extended) {
      --p;
      continue;
    }
    return -1;
  }
  (void)fraction;
  size_t remains = end - p;
  if (remains < 1) return -1;
  size_t take = remains >= 6 ? 6 : remains;
  int64_t value = 0;
  if (!digits(s, &p, take, &value)) return -1;
  static const int64_t scale[] = {100000, 10000, 1000, 100, 10, 1};
  *micro = value * scale[take - 1];
  while (s.digit(p)) ++p;
  return s.at(p) != 0 ? 1 : 0;
}

bool parseTime(const ISOBytes& s, size_t start, AgentTime::ISODateTime* d) {
  size_t end = s.b.size();
  size_t zone = start;
  // The first "Z", "+" or "-" of the time part (its first byte is looked at even when the
  // part is empty).
  do {
    uint8_t c = s.at(zone);
    if (c == 'Z' || c == '+' || c == '-') break;
  } while (++zone < end);
  int64_t hms[3] = {0, 0, 0};
  int64_t micro = 0;
  int rv = clock(s, start, zone, hms, &micro);
  if (rv < 0) return false;
  d->hour = hms[0], d->minute = hms[1], d->second = hms[2], d->microsecond = micro;
  if (zone == end) return rv == 0;
  d->hasZone = true;
  if (s.at(zone) == 'Z') {
    d->offsetMicroseconds = 0;
    return s.at(zone + 1) == 0;
  }
  int64_t sign = s.at(zone) == '-' ? -1 : 1;
  int64_t off[3] = {0, 0, 0};
  int64_t offMicro = 0;
  if (clock(s, zone + 1, end, off, &offMicro) != 0) return false;
  int64_t seconds = off[0] * 3600 + off[1] * 60 + off[2];
  if (seconds == 0) {
    d->offsetMicroseconds = 0;
    return true;
  }
  int64_t total = sign * (seconds * 1'000'000 + offMicro);
  if (total >= 86'400'000'000 || total <= -86'400'000'000) return false;
  d->offsetMicroseconds = total;
  return true;
}

}  // namespace

std::optional<AgentTime::ISODateTime> AgentTime::fromISOFormat(std::string_view text) {
  // At least 7 code points.
  size_t points = 0;
  for (unsigned char c : text) points += (c & 0xC0) != 0x80;
  if (points < 7) return std::nullopt;
  ISOBytes s{text};
  auto sep = separatorAt(s);
  if (!sep) return std::nullopt;
  ISODateTime d;
  if (!parseDate(s, *sep, &d)) return std::nullopt;
  size_t len = text.size();
  if (len > *sep) {
    uint8_t lead = s.at(*sep);
    size_t width = (lead & 0x80) == 0      ? 1
                   : (lead & 0xF0) == 0xE0 ? 3
                   : (lead & 0xF0) == 0xF0 ? 4
                                           : 2;
    if (!parseTime(s, *sep + width, &d)) return std::nullopt;
  }
  if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 ||
      d.day > engine::PyLocalCalendar::daysInMonth(d.year, d.month) || d.hour > 23 ||
      d.minute > 59 || d.second > 59 || d.microsecond > 999'999) {
    return std::nullopt;
  }
  return d;
}

namespace {

// n / 1,000,000 correctly rounded, as Python's int true division.
double microsToSeconds(int64_t n) {
  uint64_t a = n < 0 ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
  std::string text = n < 0 ? "-" : "";
  text += std::to_string(a / 1'000'000);
  std::string frac = std::to_string(a % 1'000'000);
  text += "." + std::string(6 - frac.size(), '0') + frac;
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace

std::optional<double> AgentTime::timestamp(std::string_view text, const engine::TimeZone& zone) {
  auto d = fromISOFormat(text);
  if (!d) return std::nullopt;
  int64_t t = Civil::days(d->year, d->month, d->day) * 86'400 + d->hour * 3'600 + d->minute * 60 +
              d->second;
  if (d->hasZone) return microsToSeconds(t * 1'000'000 + d->microsecond - d->offsetMicroseconds);
  try {
    int64_t s = engine::PyLocalCalendar::instant(t, false, zone);
    return static_cast<double>(s) + static_cast<double>(d->microsecond) / 1e6;
  } catch (const engine::EngineDayError&) {
    return std::nullopt;
  }
}

std::optional<double> AgentTime::parseTS(const std::optional<std::string>& text,
                                         const engine::TimeZone& zone) {
  if (!text || text->empty()) return std::nullopt;
  std::string replaced;
  replaced.reserve(text->size() + 8);
  for (char c : *text) {
    if (c == 'Z') {
      replaced += "+00:00";
    } else {
      replaced += c;
    }
  }
  return timestamp(replaced, zone);
}

std::optional<double> AgentTime::parseTS(const std::optional<engine::PyJSON>& value,
                                         const engine::TimeZone& zone) {
  if (!value || !value->stringValue()) return std::nullopt;
  return parseTS(std::optional<std::string>(*value->stringValue()), zone);
}

}  // namespace tavrel::ingest
