// Calendar arithmetic with exact integers and floor division (eras of 400 years, 146097
// days; 0000-03-01 lies 719468 days before 1970-01-01), the zone-file reader behind
// TimeZone, and Python's fromtimestamp/timestamp algorithms over it.
#include "engine-core/calendar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <vector>

#include <sys/stat.h>

namespace tavrel::engine {
namespace {

int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// ---- POSIX TZ rules (the footer of a zone file, or $TZ itself) ----

struct PosixDate {
  enum class Form { julianNoLeap, zeroBased, monthWeekDay } form = Form::monthWeekDay;
  int month = 0, week = 0, weekday = 0, day = 0;
  int64_t secs = 7200;  // local time of the change, default 02:00:00
};

struct PosixRule {
  int64_t stdOffset = 0;  // seconds east of UTC
  bool hasDST = false;
  int64_t dstOffset = 0;
  PosixDate start, end;
};

class PosixParser {
 public:
  explicit PosixParser(std::string_view s) : s_(s) {}

  std::optional<PosixRule> parse() {
    PosixRule r;
    if (!name()) return std::nullopt;
    auto off = offset(false);
    if (!off) return std::nullopt;
    r.stdOffset = -*off;
    if (p_ == s_.size()) return r;
    if (!name()) return std::nullopt;
    r.hasDST = true;
    r.dstOffset = r.stdOffset + 3600;
    if (p_ < s_.size() && s_[p_] != ',') {
      auto d = offset(false);
      if (!d) return std::nullopt;
      r.dstOffset = -*d;
    }
    if (p_ == s_.size()) {
      // glibc's default rule when none is given: the US rules.
      r.start = {PosixDate::Form::monthWeekDay, 3, 2, 0, 0, 7200};
      r.end = {PosixDate::Form::monthWeekDay, 11, 1, 0, 0, 7200};
      return r;
    }
    if (s_[p_++] != ',' || !date(r.start)) return std::nullopt;
    if (p_ >= s_.size() || s_[p_++] != ',' || !date(r.end)) return std::nullopt;
    if (p_ != s_.size()) return std::nullopt;
    return r;
  }

 private:
  bool name() {
    if (p_ < s_.size() && s_[p_] == '<') {
      size_t close = s_.find('>', p_);
      if (close == std::string_view::npos || close - p_ - 1 < 3) return false;
      p_ = close + 1;
      return true;
    }
    size_t b = p_;
    while (p_ < s_.size() &&
           ((s_[p_] >= 'a' && s_[p_] <= 'z') || (s_[p_] >= 'A' && s_[p_] <= 'Z'))) {
      ++p_;
    }
    return p_ - b >= 3;
  }
  std::optional<int64_t> number(int maxDigits) {
    size_t b = p_;
    int64_t v = 0;
    while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9' && p_ - b < size_t(maxDigits)) {
      v = v * 10 + (s_[p_++] - '0');
    }
    if (p_ == b) return std::nullopt;
    return v;
  }
  // [+-]hh[:mm[:ss]] in seconds, sign as written (west positive for offsets).
  std::optional<int64_t> offset(bool) {
    int sign = 1;
    if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) sign = s_[p_++] == '-' ? -1 : 1;
    auto h = number(3);
    if (!h) return std::nullopt;
    int64_t v = *h * 3600;
    if (p_ < s_.size() && s_[p_] == ':') {
      ++p_;
      auto m = number(2);
      if (!m) return std::nullopt;
      v += *m * 60;
      if (p_ < s_.size() && s_[p_] == ':') {
        ++p_;
        auto sec = number(2);
        if (!sec) return std::nullopt;
        v += *sec;
      }
    }
    return sign * v;
  }
  bool date(PosixDate& d) {
    if (p_ < s_.size() && s_[p_] == 'M') {
      ++p_;
      auto m = number(2);
      if (!m || p_ >= s_.size() || s_[p_++] != '.') return false;
      auto w = number(1);
      if (!w || p_ >= s_.size() || s_[p_++] != '.') return false;
      auto wd = number(1);
      if (!wd || *m < 1 || *m > 12 || *w < 1 || *w > 5 || *wd > 6) return false;
      d.form = PosixDate::Form::monthWeekDay;
      d.month = int(*m), d.week = int(*w), d.weekday = int(*wd);
    } else if (p_ < s_.size() && s_[p_] == 'J') {
      ++p_;
      auto n = number(3);
      if (!n || *n < 1 || *n > 365) return false;
      d.form = PosixDate::Form::julianNoLeap;
      d.day = int(*n);
    } else {
      auto n = number(3);
      if (!n || *n > 365) return false;
      d.form = PosixDate::Form::zeroBased;
      d.day = int(*n);
    }
    d.secs = 7200;
    if (p_ < s_.size() && s_[p_] == '/') {
      ++p_;
      auto t = offset(false);
      if (!t) return false;
      d.secs = *t;
    }
    return true;
  }

  std::string_view s_;
  size_t p_ = 0;
};

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Seconds from 1970 (UTC scale) of local midnight of the rule's day in `year`, as glibc's
// compute_change counts it. glibc starts every year up to 1970 at 1970-01-01 (while taking
// the day within the year from the real year), so rules give pre-1970 instants the state
// of early 1970; CPython inherits that, and so do we.
int64_t ruleDayStart(const PosixDate& d, int64_t year) {
  int64_t jan1 = PyLocalCalendar::days(year, 1, 1);
  int64_t yearStart = year > 1970 ? jan1 * 86400 : 0;
  int64_t dayInYear = 0;
  switch (d.form) {
    case PosixDate::Form::julianNoLeap:
      dayInYear = d.day - 1 + ((isLeap(year) && d.day >= 60) ? 1 : 0);
      break;
    case PosixDate::Form::zeroBased:
      dayInYear = d.day;
      break;
    case PosixDate::Form::monthWeekDay: {
      int64_t first = PyLocalCalendar::days(year, d.month, 1);
      int64_t dow = ((first + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
      int64_t dom = d.weekday - dow;
      if (dom < 0) dom += 7;
      int64_t length = PyLocalCalendar::daysInMonth(year, d.month);
      for (int i = 1; i < d.week; ++i) {
        if (dom + 7 >= length) break;
        dom += 7;
      }
      dayInYear = first + dom - jan1;
      break;
    }
  }
  return yearStart + dayInYear * 86400;
}

int64_t posixOffset(const PosixRule& r, int64_t t) {
  if (!r.hasDST) return r.stdOffset;
  int64_t year = PyLocalCalendar::civil(floorDiv(t, 86400)).year;  // the UTC year, as glibc
  int64_t startChange = ruleDayStart(r.start, year) + r.start.secs - r.stdOffset;
  int64_t endChange = ruleDayStart(r.end, year) + r.end.secs - r.dstOffset;
  bool dst = startChange > endChange ? (t < endChange || t >= startChange)
                                     : (t >= startChange && t < endChange);
  return dst ? r.dstOffset : r.stdOffset;
}

// ---- TZif files ----

struct ZoneData {
  std::vector<int64_t> transitions;
  std::vector<uint8_t> typeIndex;
  std::vector<int64_t> typeOffset;
  std::vector<bool> typeIsDST;
  std::optional<PosixRule> footer;
};

int64_t readBE(const std::string& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  if (bytes == 4) return static_cast<int32_t>(static_cast<uint32_t>(v));
  return static_cast<int64_t>(v);
}

std::optional<ZoneData> parseTZif(const std::string& b) {
  auto header = [&](size_t at, uint32_t counts[6]) {
    if (b.size() < at + 44 || b.compare(at, 4, "TZif") != 0) return false;
    for (int i = 0; i < 6; ++i) counts[i] = static_cast<uint32_t>(readBE(b, at + 20 + 4 * i, 4));
    return true;
  };
  uint32_t c[6];  // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
  if (!header(0, c)) return std::nullopt;
  char version = b[4];
  int timeBytes = 4;
  size_t at = 44;
  auto blockSize = [&](int tb) {
    return size_t(c[3]) * tb + c[3] + size_t(c[4]) * 6 + c[5] + size_t(c[2]) * (tb + 4) + c[1] +
           c[0];
  };
  if (version >= '2') {
    at += blockSize(4);
    if (!header(at, c)) return std::nullopt;
    at += 44;
    timeBytes = 8;
  }
  if (c[4] == 0 || b.size() < at + blockSize(timeBytes)) return std::nullopt;
  ZoneData z;
  for (uint32_t i = 0; i < c[3]; ++i)
    z.transitions.push_back(readBE(b, at + i * timeBytes, timeBytes));
  at += size_t(c[3]) * timeBytes;
  for (uint32_t i = 0; i < c[3]; ++i) {
    uint8_t idx = static_cast<uint8_t>(b[at + i]);
    if (idx >= c[4]) return std::nullopt;
    z.typeIndex.push_back(idx);
  }
  at += c[3];
  for (uint32_t i = 0; i < c[4]; ++i) {
    z.typeOffset.push_back(readBE(b, at + 6 * i, 4));
    z.typeIsDST.push_back(b[at + 6 * i + 4] != 0);
  }
  at += size_t(c[4]) * 6 + c[5] + size_t(c[2]) * (timeBytes + 4) + c[1] + c[0];
  if (timeBytes == 8 && at < b.size() && b[at] == '\n') {
    size_t end = b.find('\n', at + 1);
    if (end != std::string::npos && end > at + 1) {
      z.footer = PosixParser(std::string_view(b).substr(at + 1, end - at - 1)).parse();
    }
  }
  return z;
}

int64_t zoneOffset(const ZoneData& z, int64_t t) {
  if (z.transitions.empty() || t < z.transitions.front()) {
    size_t i = 0;
    while (i < z.typeIsDST.size() && z.typeIsDST[i]) ++i;
    if (i == z.typeIsDST.size()) i = 0;
    return z.typeOffset[i];
  }
  if (t >= z.transitions.back() && z.footer) return posixOffset(*z.footer, t);
  auto it = std::upper_bound(z.transitions.begin(), z.transitions.end(), t);
  size_t k = static_cast<size_t>(it - z.transitions.begin()) - 1;
  return z.typeOffset[z.typeIndex[k]];
}

std::optional<ZoneData> readZoneFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parseTZif(bytes);
}

std::string zoneDir() {
  const char* dir = std::getenv("TZDIR");
  return dir && *dir ? dir : "/usr/share/zoneinfo";
}

std::string twoDigits(int64_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(v));
  return buf;
}

}  // namespace

struct TimeZone::Rules {
  std::string identifier;
  std::optional<ZoneData> file;
  std::optional<PosixRule> posix;
  int64_t fixed = 0;
};

std::optional<TimeZone> TimeZone::named(std::string_view identifier) {
  std::string id(identifier);
  if (id.empty() || id.front() == '/' || id.find("..") != std::string::npos ||
      id.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  auto data = readZoneFile(zoneDir() + "/" + id);
  if (!data) return std::nullopt;
  auto rules = std::make_shared<Rules>();
  rules->identifier = id;
  rules->file = std::move(data);
  return TimeZone(std::move(rules));
}

namespace {

// What decides the local zone: the TZ setting (or its absence), the zone file it leads to,
// and that file's identity and modification times (stat follows a symbolic link such as
// /etc/localtime, so a new link target is a new identity).
struct LocalZoneKey {
  bool tzSet = false;
  std::string setting;
  std::string file;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified = 0, changed = 0;

  friend bool operator==(const LocalZoneKey& a, const LocalZoneKey& b) {
    return std::tie(a.tzSet, a.setting, a.file, a.exists, a.device, a.inode, a.size, a.modified,
                    a.changed) == std::tie(b.tzSet, b.setting, b.file, b.exists, b.device, b.inode,
                                           b.size, b.modified, b.changed);
  }
};

// The last local zone built, kept while its key holds: building one reads and parses the
// zone file, which the engine would otherwise do for every write transaction.
std::mutex gLocalZoneLock;
std::optional<LocalZoneKey> gLocalZoneKey;
std::shared_ptr<const TimeZone::Rules> gLocalZoneRules;

}  // namespace

TimeZone TimeZone::current() {
  const char* tz = std::getenv("TZ");
  LocalZoneKey key;
  key.tzSet = tz != nullptr;
  key.setting = tz ? tz : "";
  std::string setting = key.setting;
  if (!setting.empty() && setting.front() == ':') setting.erase(0, 1);
  if (tz && setting.empty()) {
    auto rules = std::make_shared<Rules>();
    rules->identifier = "UTC";
    return TimeZone(std::move(rules));
  }
  key.file = !tz                      ? std::string("/etc/localtime")
             : setting.front() == '/' ? setting
                                      : zoneDir() + "/" + setting;
  struct stat st {};
  if (::stat(key.file.c_str(), &st) == 0) {
    key.exists = true;
    key.device = st.st_dev;
    key.inode = st.st_ino;
    key.size = st.st_size;
    key.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    key.changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  }
  {
    std::lock_guard lock(gLocalZoneLock);
    if (gLocalZoneKey && *gLocalZoneKey == key) return TimeZone(gLocalZoneRules);
  }

  auto rules = std::make_shared<Rules>();
  if (!tz) {
    rules->identifier = "localtime";
    rules->file = readZoneFile(key.file);
  } else {
    rules->identifier = setting;
    rules->file = readZoneFile(key.file);
    if (!rules->file) rules->posix = PosixParser(setting).parse();
  }
  std::lock_guard lock(gLocalZoneLock);
  gLocalZoneKey = key;
  gLocalZoneRules = rules;
  return TimeZone(std::move(rules));
}

TimeZone TimeZone::fixed(int32_t offsetSeconds) {
  auto rules = std::make_shared<Rules>();
  rules->fixed = offsetSeconds;
  if (offsetSeconds == 0) {
    rules->identifier = "UTC";
  } else {
    int64_t a = std::abs(static_cast<int64_t>(offsetSeconds));
    rules->identifier = std::string("UTC") + (offsetSeconds < 0 ? "-" : "+") + twoDigits(a / 3600) +
                        ":" + twoDigits(a / 60 % 60);
    if (a % 60) rules->identifier += ":" + twoDigits(a % 60);
  }
  return TimeZone(std::move(rules));
}

int64_t TimeZone::offset(int64_t t) const {
  if (rules_->file) return zoneOffset(*rules_->file, t);
  if (rules_->posix) return posixOffset(*rules_->posix, t);
  return rules_->fixed;
}

const std::string& TimeZone::identifier() const { return rules_->identifier; }

// ---- PyNaiveDateTime ----

PyNaiveDateTime::PyNaiveDateTime(int64_t y, int64_t mo, int64_t d, int64_t h, int64_t mi, int64_t s,
                                 int64_t us, bool f)
    : year(y), month(mo), day(d), hour(h), minute(mi), second(s), microsecond(us), fold(f) {
  if (y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > PyLocalCalendar::daysInMonth(y, mo) ||
      h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 || us < 0 || us > 999999) {
    throw std::invalid_argument("naive date-time field out of range");
  }
}

PyNaiveDateTime PyNaiveDateTime::fromWallSeconds(int64_t w, int64_t microsecond, bool fold) {
  int64_t days = floorDiv(w, 86400);
  int64_t rest = w - days * 86400;
  CivilDate c = PyLocalCalendar::civil(days);
  return PyNaiveDateTime(c.year, c.month, c.day, rest / 3600, rest / 60 % 60, rest % 60,
                         microsecond, fold);
}

int64_t PyNaiveDateTime::wallSeconds() const {
  return PyLocalCalendar::days(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

PyNaiveDateTime PyNaiveDateTime::adding(int64_t seconds) const {
  return fromWallSeconds(wallSeconds() + seconds, microsecond, false);
}

std::string PyNaiveDateTime::dateString() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day));
  return buf;
}

std::string PyNaiveDateTime::isoformat() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "T%02lld:%02lld:%02lld", static_cast<long long>(hour),
                static_cast<long long>(minute), static_cast<long long>(second));
  std::string out = dateString() + buf;
  if (microsecond != 0) {
    std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(microsecond));
    out += buf;
  }
  return out;
}

// ---- PyLocalCalendar ----

namespace PyLocalCalendar {

int64_t days(int64_t year, int64_t month, int64_t day) {
  int64_t y = month <= 2 ? year - 1 : year;
  int64_t era = floorDiv(y, 400);
  int64_t yoe = y - 400 * era;
  int64_t mp = month < 3 ? month + 9 : month - 3;
  int64_t doy = (153 * mp + 2) / 5 + day - 1;
  int64_t doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
  return 146097 * era + doe - 719468;
}

CivilDate civil(int64_t n) {
  int64_t z = n + 719468;
  int64_t era = floorDiv(z, 146097);
  int64_t doe = z - 146097 * era;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + 400 * era + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

int64_t daysInMonth(int64_t year, int64_t month) {
  if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
  if (month == 2) return isLeap(year) ? 29 : 28;
  return 31;
}

int64_t wall(const TimeZone& zone, int64_t t) {
  int64_t w = t + zone.offset(t);
  int64_t year = civil(floorDiv(w, 86400)).year;
  if (year < 1 || year > 9999) {
    throw EngineDayError::invalidDate("year " + std::to_string(year) + " is out of range");
  }
  return w;
}

PyNaiveDateTime fromTimestamp(double x, const TimeZone& zone) {
  if (!std::isfinite(x)) throw EngineDayError::invalidDate("timestamp must be finite");
  double whole = std::trunc(x);
  if (std::fabs(whole) >= 1e17) {
    throw EngineDayError::outOfRange("timestamp out of range for platform time_t");
  }
  int64_t s = static_cast<int64_t>(whole);
  int64_t us = static_cast<int64_t>(std::nearbyint((x - whole) * 1e6));  // ties to even
  if (us >= 1000000) {
    s += 1;
    us -= 1000000;
  } else if (us < 0) {
    s -= 1;
    us += 1000000;
  }
  int64_t local = wall(zone, s);
  bool fold = false;
  int64_t probe = wall(zone, s - 86400);
  int64_t transition = local - probe - 86400;
  if (transition < 0) fold = wall(zone, s + transition) == local;
  return PyNaiveDateTime::fromWallSeconds(local, us, fold);
}

int64_t instant(int64_t t, bool fold, const TimeZone& zone) {
  int64_t a = wall(zone, t) - t;
  int64_t u1 = t - a;
  int64_t t1 = wall(zone, u1);
  int64_t b;
  if (t1 == t) {
    int64_t u2 = fold ? u1 + 86400 : u1 - 86400;
    b = wall(zone, u2) - u2;
    if (a == b) return u1;
  } else {
    b = t1 - u1;
  }
  int64_t u2 = t - b;
  int64_t t2 = wall(zone, u2);
  if (t2 == t) return u2;
  if (t1 == t) return u1;
  return fold ? std::min(u1, u2) : std::max(u1, u2);
}

CivilDate parseDate(std::string_view text) {
  auto mismatch = [&] {
    return EngineDayError::invalidDate("time data '" + std::string(text) +
                                       "' does not match format '%Y-%m-%d'");
  };
  auto digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  auto at = [&](size_t i) { return i < text.size() ? text[i] : '\0'; };
  auto val = [&](size_t i) { return static_cast<int64_t>(text[i] - '0'); };
  for (size_t i = 0; i < 4; ++i) {
    if (!digit(i)) throw mismatch();
  }
  int64_t year = val(0) * 1000 + val(1) * 100 + val(2) * 10 + val(3);
  if (at(4) != '-') throw mismatch();
  // Month: regex (1[0-2]|0[1-9]|[1-9]) followed by "-"; alternatives in order, and the
  // first whose "-" follows wins.
  size_t p = 5;
  int64_t month = 0;
  if (at(p) == '1' && at(p + 1) >= '0' && at(p + 1) <= '2' && at(p + 2) == '-') {
    month = 10 + val(p + 1), p += 2;
  } else if (at(p) == '0' && at(p + 1) >= '1' && at(p + 1) <= '9' && at(p + 2) == '-') {
    month = val(p + 1), p += 2;
  } else if (at(p) >= '1' && at(p) <= '9' && at(p + 1) == '-') {
    month = val(p), p += 1;
  } else {
    throw mismatch();
  }
  ++p;  // the "-"
  // Day: (3[01]|[12]\d|0[1-9]|[1-9]| [1-9]), longest alternative first as the regex tries.
  int64_t day = 0;
  if (at(p) == '3' && (at(p + 1) == '0' || at(p + 1) == '1')) {
    day = 30 + val(p + 1), p += 2;
  } else if ((at(p) == '1' || at(p) == '2') && digit(p + 1)) {
    day = val(p) * 10 + val(p + 1), p += 2;
  } else if (at(p) == '0' && at(p + 1) >= '1' && at(p + 1) <= '9') {
    day = val(p + 1), p += 2;
  } else if (at(p) >= '1' && at(p) <= '9') {
    day = val(p), p += 1;
  } else if (at(p) == ' ' && at(p + 1) >= '1' && at(p + 1) <= '9') {
    day = val(p + 1), p += 2;
  } else {
    throw mismatch();
  }
  if (p < text.size()) {
    throw EngineDayError::invalidDate("unconverted data remains: " + std::string(text.substr(p)));
  }
  if (year == 0) throw EngineDayError::invalidDate("year 0 is out of range");
  if (day > daysInMonth(year, month)) {
    throw EngineDayError::invalidDate("day is out of range for month");
  }
  return {year, month, day};
}

}  // namespace PyLocalCalendar
}  // namespace tavrel::engine
