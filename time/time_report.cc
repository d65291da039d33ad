#include "time/time_report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/byte_scan.h"
#include "platform/saturating.h"
#include "store/store_errors.h"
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

// end - start for start < end, held at the 64-bit maximum instead of wrapping.
int64_t span(int64_t start, int64_t end) {
  int64_t d;
  if (__builtin_sub_overflow(end, start, &d)) return std::numeric_limits<int64_t>::max();
  return d;
}

// Strings looked up by view, without making a key.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// What depends only on an entry's app and site, worked out once per report for each distinct
// app and (app, site) pair: a year of ledger repeats a few dozen apps and sites hundreds of
// thousands of times. Not thread-safe; one per report.
class EntryFacts {
 public:
  struct Facts {
    bool blocklisted;
    GeneralCategory category;
    // The rules that can give such an entry a project.
    PreparedRules::Candidates candidates;
  };

  // Holds a reference to `rules`, which must outlive it.
  explicit EntryFacts(const PreparedRules& rules) : rules_(rules) {}

  // The facts of `entry`'s app and site. The reference stays valid as long as this object.
  const Facts& of(const store::TimeLedgerRecord& entry) {
    auto app = apps_.find(std::string_view(entry.appBundleID));
    if (app == apps_.end()) app = apps_.try_emplace(entry.appBundleID).first;
    AppFacts& facts = app->second;
    if (!entry.domain) {
      if (!facts.withoutSite) facts.withoutSite = made(entry);
      return *facts.withoutSite;
    }
    auto site = facts.sites.find(std::string_view(*entry.domain));
    if (site == facts.sites.end()) site = facts.sites.emplace(*entry.domain, made(entry)).first;
    return site->second;
  }

 private:
  struct AppFacts {
    std::optional<Facts> withoutSite;
    TextMap<Facts> sites;
  };

  Facts made(const store::TimeLedgerRecord& entry) const {
    return Facts{AccrualBlocklist::contains(entry.appBundleID), TimeClassifier::category(entry),
                 rules_.candidates(entry)};
  }

  const PreparedRules& rules_;
  TextMap<AppFacts> apps_;
};

// The part of an entry inside [from, to), with the facts of its app and site.
struct Clipped {
  int64_t start;
  int64_t end;
  const EntryFacts::Facts* facts;
};

// The entry's part of [from, to), or none when the entry keeps nothing or is blocklisted.
std::optional<Clipped> clipped(const store::TimeLedgerRecord& entry, int64_t from, int64_t to,
                               EntryFacts& facts) {
  const int64_t start = std::max(from, entry.startedAt);
  const int64_t end = std::min(to, entry.endedAt);
  if (start >= end) return std::nullopt;
  const EntryFacts::Facts& f = facts.of(entry);
  if (f.blocklisted) return std::nullopt;
  return Clipped{start, end, &f};
}

struct Tally {
  TimeBucket::Kind kind;
  int64_t totalMs = 0;
  int64_t entries = 0;
};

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
    rest.totalMs = platform::saturatingAdd(rest.totalMs, named[i].totalMs);
    rest.entries += named[i].entries;
  }
  named.resize(keep);
  named.push_back(std::move(rest));
  for (TimeBucket& b : unclassified) named.push_back(std::move(b));
  return named;
}

// Two decimal digits of 0 <= v < 100 at `at`.
void putTwoDigits(char* at, int64_t v) {
  at[0] = static_cast<char>('0' + v / 10);
  at[1] = static_cast<char>('0' + v % 10);
}

// Writes instants as "YYYY-MM-DDTHH:MM:SSZ" in UTC, the fraction of a second dropped. The
// date part of the day met last is kept, since runs come in time order.
class ISOWriter {
 public:
  // Room for a date of any 64-bit day count, and the most `write` needs.
  static constexpr size_t kDate = 48;
  static constexpr size_t kMost = kDate + 9;

  // Writes the instant at `at` and returns the end of what was written.
  char* write(char* at, int64_t ms) {
    int64_t seconds = ms / 1000;
    if (ms % 1000 < 0) --seconds;
    int64_t days = seconds / 86400;
    int64_t secondOfDay = seconds % 86400;
    if (secondOfDay < 0) {
      secondOfDay += 86400;
      --days;
    }
    if (!day_ || *day_ != days) {
      const platform::CivilDate date = platform::civilFromDays(days);
      const int n = std::snprintf(date_, sizeof date_, "%04" PRId64 "-%02u-%02uT", date.year,
                                  date.month, date.day);
      dateLength_ = std::min(static_cast<size_t>(n), sizeof date_ - 1);
      day_ = days;
    }
    std::memcpy(at, date_, dateLength_);
    at += dateLength_;
    putTwoDigits(at, secondOfDay / 3600);
    at[2] = ':';
    putTwoDigits(at + 3, secondOfDay / 60 % 60);
    at[5] = ':';
    putTwoDigits(at + 6, secondOfDay % 60);
    at[8] = 'Z';
    return at + 9;
  }

 private:
  std::optional<int64_t> day_;
  char date_[kDate] = {};
  size_t dateLength_ = 0;
};

// Room `writeDuration` may need.
constexpr size_t kMostDuration = 24;

// Writes the seconds of a positive duration at `at`, whole or with three decimals, and
// returns the end of what was written.
char* writeDuration(char* at, int64_t ms) {
  char* end = std::to_chars(at, at + kMostDuration, ms / 1000).ptr;
  if (const int64_t fraction = ms % 1000; fraction != 0) {
    *end++ = '.';
    *end++ = static_cast<char>('0' + fraction / 100);
    putTwoDigits(end, fraction % 100);
    end += 2;
  }
  return end;
}

// Room `writeField` may need for `field`.
size_t mostField(std::string_view field) { return 2 * field.size() + 2; }

// Bytes copied to `at`; returns their end.
char* put(char* at, const char* p, size_t n) {
  if (n != 0) std::memcpy(at, p, n);
  return at + n;
}

// Writes `field` at `at`, in double quotes with each double quote doubled when it holds a
// double quote, comma, CR or LF, and returns the end of what was written.
char* writeField(char* at, std::string_view field) {
  const char* p = field.data();
  const char* end = p + field.size();
  if (platform::findFirstOf(p, end, '"', ',', '\n', '\r') == end) {
    return put(at, p, field.size());
  }
  *at++ = '"';
  for (;;) {
    const char* quote = platform::findFirstOf(p, end, '"');
    at = put(at, p, static_cast<size_t>(quote - p));
    if (quote == end) break;
    *at++ = '"';
    *at++ = '"';
    p = quote + 1;
  }
  *at++ = '"';
  return at;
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

// Runs come in time order, so most fall in the day met last. Should the calendar fail, a day
// is taken as 86,400 s from the start of `a`'s day (or from `a` itself).
const std::pair<int64_t, int64_t>& DayLabeler::dayAround(int64_t a) {
  if (!(lastDay_ && a >= lastDay_->first && a < lastDay_->second)) {
    const int64_t start = days_.dayStart(a).value_or(a);
    lastDay_ = {start, days_.nextDayStart(start).value_or(
                           platform::saturatingAdd(start, platform::kDayMs))};
  }
  return *lastDay_;
}

const std::string& DayLabeler::label(int64_t dayStart) {
  auto [it, inserted] = labels_.try_emplace(dayStart);
  if (inserted) it->second = days_.dayText(dayStart);
  return it->second;
}

std::vector<std::pair<std::string, int64_t>> DayLabeler::split(int64_t from, int64_t to) {
  std::vector<std::pair<std::string, int64_t>> pieces;
  forEachDay(from, to,
             [&](int64_t dayStart, int64_t ms) { pieces.emplace_back(label(dayStart), ms); });
  return pieces;
}

// ---- Reports --------------------------------------------------------------------------------

// Buckets are tallied by key: texts for most groupings, and for days the day's first instant
// (labels are made once per day at the end, not once per entry).
struct TimeReportTally::State {
  State(int64_t from, int64_t to, GroupBy groupBy, const std::vector<TimeRule>& rules,
        std::string_view timeZone)
      : groupBy(groupBy), prepared(rules), facts(prepared) {
    store::requireKnownTimeZone(timeZone);
    report.from = from;
    report.to = to;
    if (groupBy == GroupBy::day) labeler.emplace(timeZone);
  }

  // The bucket of `key`, made with `kind` when new. `scratch` keeps the lookup free of
  // allocations once it has grown to the longest key.
  Tally& bucket(std::string_view key, TimeBucket::Kind kind) {
    scratch.assign(key);
    auto it = byText.find(scratch);
    if (it == byText.end()) it = byText.emplace(scratch, Tally{kind}).first;
    return it->second;
  }

  const GroupBy groupBy;
  const PreparedRules prepared;
  EntryFacts facts;
  std::optional<DayLabeler> labeler;
  TimeReport report;
  std::unordered_map<std::string, Tally> byText;
  std::unordered_map<int64_t, Tally> byDay;
  std::string scratch;
};

namespace {

void count(Tally& tally, int64_t ms) {
  tally.totalMs = platform::saturatingAdd(tally.totalMs, ms);
  tally.entries += 1;
}

}  // namespace

TimeReportTally::TimeReportTally(int64_t from, int64_t to, GroupBy groupBy,
                                 const std::vector<TimeRule>& rules, std::string_view timeZone)
    : state_(std::make_unique<State>(from, to, groupBy, rules, timeZone)) {}

TimeReportTally::~TimeReportTally() = default;

void TimeReportTally::add(const store::TimeLedgerRecord& entry) {
  using Kind = TimeBucket::Kind;
  State& s = *state_;
  const auto window = clipped(entry, s.report.from, s.report.to, s.facts);
  if (!window) return;
  const int64_t d = span(window->start, window->end);
  s.report.totalMs = platform::saturatingAdd(s.report.totalMs, d);
  const std::string* project = s.prepared.project(entry, window->facts->candidates);
  if (!project) s.report.unclassifiedMs = platform::saturatingAdd(s.report.unclassifiedMs, d);
  switch (s.groupBy) {
    case GroupBy::day:
      s.labeler->forEachDay(window->start, window->end, [&](int64_t dayStart, int64_t ms) {
        count(s.byDay.try_emplace(dayStart, Tally{Kind::day}).first->second, ms);
      });
      break;
    case GroupBy::project:
      if (project) {
        count(s.bucket(*project, Kind::project), d);
      } else {
        count(s.bucket(TimeReport::unclassifiedLabel, Kind::unclassified), d);
      }
      break;
    case GroupBy::app:
      count(s.bucket(entry.appBundleID, Kind::app), d);
      break;
    case GroupBy::domain:
      count(s.bucket(entry.domain ? std::string_view(*entry.domain) : TimeReport::noDomainLabel,
                     Kind::domain),
            d);
      break;
    case GroupBy::category:
      count(s.bucket(text(window->facts->category), Kind::category), d);
      break;
  }
}

TimeReport TimeReportTally::finish() {
  using Kind = TimeBucket::Kind;
  State& s = *state_;
  // Days whose starts the calendar could not give may share a label: they share a bucket.
  for (const auto& [dayStart, tally] : s.byDay) {
    Tally& merged =
        s.byText.try_emplace(s.labeler->label(dayStart), Tally{Kind::day}).first->second;
    merged.totalMs = platform::saturatingAdd(merged.totalMs, tally.totalMs);
    merged.entries += tally.entries;
  }
  TimeReport report = std::move(s.report);
  auto& buckets = report.buckets;
  buckets.reserve(s.byText.size());
  for (auto& [label, tally] : s.byText) {
    buckets.push_back(TimeBucket{label, tally.kind, tally.totalMs, tally.entries});
  }
  switch (s.groupBy) {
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

namespace TimeReportBuilder {

TimeReport build(const std::vector<store::TimeLedgerRecord>& entries, int64_t from, int64_t to,
                 GroupBy groupBy, const std::vector<TimeRule>& rules, std::string_view timeZone) {
  TimeReportTally tally(from, to, groupBy, rules, timeZone);
  for (const store::TimeLedgerRecord& entry : entries) tally.add(entry);
  return tally.finish();
}

}  // namespace TimeReportBuilder

TimeReport TimeReport::build(const std::vector<store::TimeLedgerRecord>& entries, int64_t from,
                             int64_t to, GroupBy groupBy, const std::vector<TimeRule>& rules,
                             std::string_view timeZone) {
  return TimeReportBuilder::build(entries, from, to, groupBy, rules, timeZone);
}

// ---- CSV ------------------------------------------------------------------------------------

struct TimeCSVWriter::State {
  State(int64_t from, int64_t to, const std::vector<TimeRule>& rules)
      : from(from),
        to(to),
        prepared(rules),
        facts(prepared),
        out("started_at_iso,ended_at_iso,duration_s,app,domain,title,project,category\r\n") {}

  const int64_t from;
  const int64_t to;
  const PreparedRules prepared;
  EntryFacts facts;
  ISOWriter iso;
  std::vector<char> line;
  std::string out;
};

TimeCSVWriter::TimeCSVWriter(int64_t from, int64_t to, const std::vector<TimeRule>& rules)
    : state_(std::make_unique<State>(from, to, rules)) {}

TimeCSVWriter::~TimeCSVWriter() = default;

// About what a line takes: two instants, a duration, an identifier, a site and a title. The
// room made ahead is capped; a larger export grows as it goes.
void TimeCSVWriter::reserve(size_t entries) {
  constexpr size_t kLine = 160, kMostAhead = size_t{256} << 20;
  state_->out.reserve(state_->out.size() + std::min(entries, kMostAhead / kLine) * kLine);
}

void TimeCSVWriter::add(const store::TimeLedgerRecord& entry) {
  State& s = *state_;
  std::string& out = s.out;
  const auto window = clipped(entry, s.from, s.to, s.facts);
  if (!window) return;
  const std::string_view app = entry.appBundleID;
  const std::string_view domain = entry.domain ? std::string_view(*entry.domain) : "";
  const std::string_view title = entry.windowTitle ? std::string_view(*entry.windowTitle) : "";
  const std::string* project = s.prepared.project(entry, window->facts->candidates);
  const std::string_view projectText = project ? std::string_view(*project) : "";
  const std::string_view category = text(window->facts->category);
  // The line is made in one scratch buffer with room for its longest form, then appended.
  const size_t most = 2 * ISOWriter::kMost + kMostDuration + mostField(app) + mostField(domain) +
                      mostField(title) + mostField(projectText) + category.size() + 8;
  if (s.line.size() < most) s.line.resize(most);
  char* const line = s.line.data();
  char* at = s.iso.write(line, window->start);
  *at++ = ',';
  at = s.iso.write(at, window->end);
  *at++ = ',';
  at = writeDuration(at, span(window->start, window->end));
  *at++ = ',';
  at = writeField(at, app);
  *at++ = ',';
  at = writeField(at, domain);
  *at++ = ',';
  at = writeField(at, title);
  *at++ = ',';
  at = writeField(at, projectText);
  *at++ = ',';
  at = put(at, category.data(), category.size());
  *at++ = '\r';
  *at++ = '\n';
  out.append(line, at);
}

std::string TimeCSVWriter::finish() { return std::move(state_->out); }

namespace TimeCSV {

std::string exportCSV(const std::vector<store::TimeLedgerRecord>& entries, int64_t from, int64_t to,
                      const std::vector<TimeRule>& rules) {
  TimeCSVWriter writer(from, to, rules);
  writer.reserve(entries.size());
  for (const store::TimeLedgerRecord& entry : entries) writer.add(entry);
  return writer.finish();
}

}  // namespace TimeCSV

}  // namespace tavrel::time
