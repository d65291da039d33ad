#include "time/time_report.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <limits>

#include "time/categories.h"

namespace tavrel::time {

namespace {

constexpr std::array<GroupBy, 5> kAllGroupBys = {GroupBy::project, GroupBy::app, GroupBy::domain,
                                                 GroupBy::day, GroupBy::category};
constexpr std::array<std::string_view, 5> kGroupByTexts = {"project", "app", "domain", "day",
                                                           "category"};
constexpr std::array<std::string_view, 6> kKindTexts = {"project", "category", "app",
                                                        "domain",  "day",      "unclassified"};
constexpr size_t kBucketCap = 100;

// a + b, held at the ends of the 64-bit range instead of wrapping.
int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return sum;
}

// end - start for start < end, held at the 64-bit maximum instead of wrapping.
int64_t span(int64_t start, int64_t end) {
  int64_t d;
  if (__builtin_sub_overflow(end, start, &d)) return std::numeric_limits<int64_t>::max();
  return d;
}

// The entry's part of [from, to): (start, end), or none when the entry is blocklisted or
// keeps nothing.
std::optional<std::pair<int64_t, int64_t>> clipped(const store::TimeLedgerRecord& entry,
                                                   int64_t from, int64_t to) {
  if (AccrualBlocklist::contains(entry.appBundleID)) return std::nullopt;
  const int64_t start = std::max(from, entry.startedAt);
  const int64_t end = std::min(to, entry.endedAt);
  if (start >= end) return std::nullopt;
  return std::pair{start, end};
}

struct Tally {
  TimeBucket::Kind kind;
  int64_t totalMs = 0;
  int64_t entries = 0;
};

void add(std::unordered_map<std::string, Tally>& map, std::string_view key, TimeBucket::Kind kind,
         int64_t ms) {
  auto [it, inserted] = map.try_emplace(std::string(key), Tally{kind});
  it->second.totalMs = saturatingAdd(it->second.totalMs, ms);
  it->second.entries += 1;
}

bool largerFirst(const TimeBucket& a, const TimeBucket& b) {
  if (a.totalMs != b.totalMs) return a.totalMs > b.totalMs;
  return a.label < b.label;
}

// Keeps the 99 - u largest named buckets, folds the other named ones into "everything else"
// and puts the u unclassified buckets after it. `buckets` is in report order.
std::vector<TimeBucket> capped(std::vector<TimeBucket> buckets) {
  if (buckets.size() <= kBucketCap) return buckets;
  const size_t u =
      static_cast<size_t>(std::count_if(buckets.begin(), buckets.end(), [](const TimeBucket& b) {
        return b.kind == TimeBucket::Kind::unclassified;
      }));
  const size_t keep = u >= kBucketCap - 1 ? 0 : kBucketCap - 1 - u;
  // Nothing of the named list left to fold: the list stays as it is.
  if (buckets.size() - u <= keep) return buckets;
  std::vector<TimeBucket> named, unclassified;
  for (TimeBucket& b : buckets) {
    (b.kind == TimeBucket::Kind::unclassified ? unclassified : named).push_back(std::move(b));
  }
  TimeBucket rest{std::string(TimeReport::everythingElseLabel), named[keep].kind, 0, 0};
  for (size_t i = keep; i < named.size(); ++i) {
    rest.totalMs = saturatingAdd(rest.totalMs, named[i].totalMs);
    rest.entries += named[i].entries;
  }
  named.resize(keep);
  named.push_back(std::move(rest));
  for (TimeBucket& b : unclassified) named.push_back(std::move(b));
  return named;
}

// Days since 1970-01-01 to (year, month, day) in the proleptic Gregorian calendar, for
// every 64-bit day count the ledger can hold.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

void appendTwoDigits(std::string& out, int64_t v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

// Writes instants as "YYYY-MM-DDTHH:MM:SSZ" in UTC, the fraction of a second dropped. The
// date part of the day met last is kept, since runs come in time order.
class ISOWriter {
 public:
  void append(std::string& out, int64_t ms) {
    int64_t seconds = ms / 1000;
    if (ms % 1000 < 0) --seconds;
    int64_t days = seconds / 86400;
    int64_t secondOfDay = seconds % 86400;
    if (secondOfDay < 0) {
      secondOfDay += 86400;
      --days;
    }
    if (!day_ || *day_ != days) {
      int64_t year;
      unsigned month, dayOfMonth;
      civilFromDays(days, year, month, dayOfMonth);
      char buffer[48];
      std::snprintf(buffer, sizeof buffer, "%04" PRId64 "-%02u-%02uT", year, month, dayOfMonth);
      date_ = buffer;
      day_ = days;
    }
    out += date_;
    appendTwoDigits(out, secondOfDay / 3600);
    out += ':';
    appendTwoDigits(out, secondOfDay / 60 % 60);
    out += ':';
    appendTwoDigits(out, secondOfDay % 60);
    out += 'Z';
  }

 private:
  std::optional<int64_t> day_;
  std::string date_;
};

void appendDuration(std::string& out, int64_t ms) {
  char buffer[48];
  if (ms % 1000 == 0) {
    std::snprintf(buffer, sizeof buffer, "%" PRId64, ms / 1000);
  } else {
    std::snprintf(buffer, sizeof buffer, "%" PRId64 ".%03" PRId64, ms / 1000, ms % 1000);
  }
  out += buffer;
}

void appendField(std::string& out, std::string_view field) {
  if (field.find_first_of("\",\n\r") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::span<const GroupBy> allGroupBys() { return kAllGroupBys; }
std::string_view text(GroupBy groupBy) { return kGroupByTexts[static_cast<size_t>(groupBy)]; }
std::optional<GroupBy> groupByFromText(std::string_view text) {
  for (size_t i = 0; i < kGroupByTexts.size(); ++i) {
    if (kGroupByTexts[i] == text) return kAllGroupBys[i];
  }
  return std::nullopt;
}
std::string_view text(TimeBucket::Kind kind) { return kKindTexts[static_cast<size_t>(kind)]; }

DayLabeler::DayLabeler(std::string_view timeZone) : days_(timeZone) {}

// Walks day by day from `from`: each piece runs to the next local midnight (the calendar's
// own "plus one day", so 23- and 25-hour days are whole days) or to `to`, whichever comes
// first, and is at least 1 ms long so the walk always moves forward. Should the calendar
// fail, a day is taken as 86,400 s from the start of `from`'s day (or from `from` itself).
std::vector<std::pair<std::string, int64_t>> DayLabeler::split(int64_t from, int64_t to) {
  std::vector<std::pair<std::string, int64_t>> pieces;
  int64_t a = from;
  while (a < to) {
    // Runs come in time order, so most fall in the day met last.
    if (!(lastDay_ && a >= lastDay_->first && a < lastDay_->second)) {
      const int64_t start = days_.dayStart(a).value_or(a);
      lastDay_ = {start, days_.nextDayStart(start).value_or(saturatingAdd(start, 86'400'000))};
    }
    const int64_t dayStart = lastDay_->first;
    const int64_t next = lastDay_->second;
    const int64_t boundary = std::max(next, saturatingAdd(a, 1));
    const int64_t end = std::min(to, boundary);
    auto [it, inserted] = labels_.try_emplace(dayStart);
    if (inserted) it->second = days_.dayText(dayStart);
    pieces.emplace_back(it->second, end - a);
    if (boundary >= to) break;
    a = end;
  }
  return pieces;
}

namespace TimeReportBuilder {

TimeReport build(const std::vector<store::TimeLedgerRecord>& entries, int64_t from, int64_t to,
                 GroupBy groupBy, const std::vector<TimeRule>& rules, std::string_view timeZone) {
  using Kind = TimeBucket::Kind;
  std::unordered_map<std::string, Tally> map;
  std::optional<DayLabeler> labeler;
  if (groupBy == GroupBy::day) labeler.emplace(timeZone);
  const PreparedRules prepared(rules);
  TimeReport report;
  report.from = from;
  report.to = to;

  for (const store::TimeLedgerRecord& entry : entries) {
    const auto window = clipped(entry, from, to);
    if (!window) continue;
    const int64_t d = span(window->first, window->second);
    report.totalMs = saturatingAdd(report.totalMs, d);
    const std::string* project = prepared.project(entry);
    if (!project) report.unclassifiedMs = saturatingAdd(report.unclassifiedMs, d);
    switch (groupBy) {
      case GroupBy::day:
        for (const auto& [label, ms] : labeler->split(window->first, window->second)) {
          add(map, label, Kind::day, ms);
        }
        break;
      case GroupBy::project:
        if (project) {
          add(map, *project, Kind::project, d);
        } else {
          add(map, TimeReport::unclassifiedLabel, Kind::unclassified, d);
        }
        break;
      case GroupBy::app:
        add(map, entry.appBundleID, Kind::app, d);
        break;
      case GroupBy::domain:
        add(map, entry.domain ? std::string_view(*entry.domain) : TimeReport::noDomainLabel,
            Kind::domain, d);
        break;
      case GroupBy::category:
        add(map, text(TimeClassifier::category(entry)), Kind::category, d);
        break;
    }
  }

  report.buckets.reserve(map.size());
  for (auto& [label, tally] : map) {
    report.buckets.push_back(TimeBucket{label, tally.kind, tally.totalMs, tally.entries});
  }
  auto& buckets = report.buckets;
  switch (groupBy) {
    case GroupBy::day:
      std::sort(buckets.begin(), buckets.end(),
                [](const TimeBucket& a, const TimeBucket& b) { return a.label < b.label; });
      return report;
    case GroupBy::project:
      std::sort(buckets.begin(), buckets.end(), [](const TimeBucket& a, const TimeBucket& b) {
        const bool au = a.kind == Kind::unclassified, bu = b.kind == Kind::unclassified;
        if (au != bu) return bu;
        return largerFirst(a, b);
      });
      break;
    case GroupBy::app:
    case GroupBy::domain:
    case GroupBy::category:
      std::sort(buckets.begin(), buckets.end(), largerFirst);
      break;
  }
  buckets = capped(std::move(buckets));
  return report;
}

}  // namespace TimeReportBuilder

TimeReport TimeReport::build(const std::vector<store::TimeLedgerRecord>& entries, int64_t from,
                             int64_t to, GroupBy groupBy, const std::vector<TimeRule>& rules,
                             std::string_view timeZone) {
  return TimeReportBuilder::build(entries, from, to, groupBy, rules, timeZone);
}

namespace TimeCSV {

std::string exportCSV(const std::vector<store::TimeLedgerRecord>& entries, int64_t from, int64_t to,
                      const std::vector<TimeRule>& rules) {
  const PreparedRules prepared(rules);
  ISOWriter iso;
  std::string out = "started_at_iso,ended_at_iso,duration_s,app,domain,title,project,category\r\n";
  // About what a line takes: two instants, a duration, an identifier, a site and a title.
  out.reserve(out.size() + entries.size() * 160);
  for (const store::TimeLedgerRecord& entry : entries) {
    const auto window = clipped(entry, from, to);
    if (!window) continue;
    iso.append(out, window->first);
    out += ',';
    iso.append(out, window->second);
    out += ',';
    appendDuration(out, span(window->first, window->second));
    out += ',';
    appendField(out, entry.appBundleID);
    out += ',';
    appendField(out, entry.domain.value_or(""));
    out += ',';
    appendField(out, entry.windowTitle.value_or(""));
    out += ',';
    const std::string* project = prepared.project(entry);
    appendField(out, project ? std::string_view(*project) : std::string_view());
    out += ',';
    out += text(TimeClassifier::category(entry));
    out += "\r\n";
  }
  return out;
}

}  // namespace TimeCSV

}  // namespace tavrel::time
