// Time reports and the CSV export of the foreground-time ledger.
//
// Both are pure computations over ledger entries and time rules; neither reads the store.
// Each entry is first clipped to the window [from, to): a blocklisted app is left out, the
// entry counts from the later of its start and `from` to the earlier of its end and `to`,
// and an entry with nothing left (it only touches the window) is left out.
//
// A report sums the clipped time into buckets by project, app, domain, day or category, with
// the total and the part no rule gave a project. Day buckets are local calendar days of the
// report's time zone, so a daylight-saving day is one bucket of 23 or 25 hours and an entry
// across midnight is split between two days. Lists of more than 100 buckets (other than by
// day) keep the 99 largest named buckets, fold the rest into "everything else" and keep the
// unclassified bucket after it.
//
// The CSV export writes one line per clipped entry, CRLF line ends, fields quoted when they
// hold a double quote, comma, CR or LF. Titles, addresses and names are written as captured:
// a field that begins with "=", "+", "-" or "@" is not neutralised, so a spreadsheet that
// opens the file may read it as a formula. Other programs parse these bytes as they are.
//
//   TimeReport r = TimeReportBuilder::build(entries, from, to, GroupBy::day, rules,
//                                           "Europe/Berlin");
//   std::string csv = TimeCSV::exportCSV(entries, from, to, rules);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/zone_days.h"
#include "store/records/time_records.h"
#include "time/time_rules.h"

namespace tavrel::time {

// How buckets are formed; the text is the case name.
enum class GroupBy { project, app, domain, day, category };
std::span<const GroupBy> allGroupBys();
std::string_view text(GroupBy groupBy);
// The grouping named exactly `text`; none for any other text.
std::optional<GroupBy> groupByFromText(std::string_view text);

struct TimeBucket {
  // What the label is; encoded as the case name.
  enum class Kind { project, category, app, domain, day, unclassified };

  std::string label{};
  Kind kind = Kind::project;
  // Clipped milliseconds in the bucket.
  int64_t totalMs = 0;
  // Entries counted (for day buckets: pieces of entries).
  int64_t entries = 0;

  friend bool operator==(const TimeBucket&, const TimeBucket&) = default;
};
std::string_view text(TimeBucket::Kind kind);

struct TimeReport {
  static constexpr std::string_view unclassifiedLabel = "unclassified";
  static constexpr std::string_view noDomainLabel = "(none)";
  static constexpr std::string_view everythingElseLabel = "everything else";

  // The window as asked, ms since 1970.
  int64_t from = 0;
  int64_t to = 0;
  // Clipped milliseconds of every counted entry.
  int64_t totalMs = 0;
  std::vector<TimeBucket> buckets{};
  // The part of totalMs that no rule gave a project, whatever the grouping.
  int64_t unclassifiedMs = 0;

  // Same as TimeReportBuilder::build.
  static TimeReport build(const std::vector<store::TimeLedgerRecord>& entries, int64_t from,
                          int64_t to, GroupBy groupBy, const std::vector<TimeRule>& rules,
                          std::string_view timeZone = {});

  friend bool operator==(const TimeReport&, const TimeReport&) = default;
};

// Names the local days of one report: a calendar and a "yyyy-MM-dd" formatter in one time
// zone, and a cache of the labels already formatted. Not thread-safe; one per report.
class DayLabeler {
 public:
  // `timeZone`: an ICU zone id; empty means the process's zone.
  explicit DayLabeler(std::string_view timeZone);
  // [from, to) cut at local midnights, as (day label, milliseconds) pieces in time order;
  // empty when from is not before to. The pieces add up to to - from.
  std::vector<std::pair<std::string, int64_t>> split(int64_t from, int64_t to);
  // The same cut, handed to `piece(dayStart, ms)` without making labels; `dayStart` is the
  // first instant of the piece's local day.
  template <class F>
  void forEachDay(int64_t from, int64_t to, F&& piece);
  // The label of the day starting at `dayStart`, formatted once.
  const std::string& label(int64_t dayStart);

 private:
  // The local day around `a` as (its start, the next day's start).
  const std::pair<int64_t, int64_t>& dayAround(int64_t a);

  platform::ZoneDays days_;
  std::unordered_map<int64_t, std::string> labels_;
  // The start and the next day's start of the day met last.
  std::optional<std::pair<int64_t, int64_t>> lastDay_;
};

// Walks day by day from `from`: each piece runs to the next local midnight (the calendar's
// own "plus one day", so 23- and 25-hour days are whole days) or to `to`, whichever comes
// first, and is at least 1 ms long so the walk always moves forward.
template <class F>
void DayLabeler::forEachDay(int64_t from, int64_t to, F&& piece) {
  int64_t a = from;
  while (a < to) {
    const auto [dayStart, next] = dayAround(a);
    const int64_t boundary = next > a ? next : a + 1;  // a < to, so a + 1 cannot wrap
    const int64_t end = to < boundary ? to : boundary;
    piece(dayStart, end - a);
    if (boundary >= to) break;
    a = end;
  }
}

namespace TimeReportBuilder {
// The report of `entries` clipped to [from, to) (the caller ensures from <= to). The time
// zone (an ICU zone id, empty: the process's zone) only matters for day grouping; an id ICU
// does not know is refused with store::StoreError::invalidArgument("unknown time zone: <id>"),
// whatever the grouping. So is it by the tally below, when it is made.
TimeReport build(const std::vector<store::TimeLedgerRecord>& entries, int64_t from, int64_t to,
                 GroupBy groupBy, const std::vector<TimeRule>& rules,
                 std::string_view timeZone = {});
}  // namespace TimeReportBuilder

// The same report built one entry at a time, for entries streamed from the store: `add` each
// entry in ledger order, then `finish` once. Holds a reference to `rules`, which must outlive
// it. Not thread-safe.
//
//   TimeReportTally tally(from, to, GroupBy::day, rules, "Europe/Berlin");
//   store::forEachLedgerEntry(store, from, to, [&](const auto& e) { tally.add(e); });
//   TimeReport report = tally.finish();
class TimeReportTally {
 public:
  TimeReportTally(int64_t from, int64_t to, GroupBy groupBy, const std::vector<TimeRule>& rules,
                  std::string_view timeZone = {});
  ~TimeReportTally();
  TimeReportTally(const TimeReportTally&) = delete;
  TimeReportTally& operator=(const TimeReportTally&) = delete;

  void add(const store::TimeLedgerRecord& entry);
  // The report of every entry added; call once.
  TimeReport finish();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

namespace TimeCSV {
// The CSV text of `entries` clipped to [from, to): the header line, then one line per
// counted entry in the order given, every line ended by CR LF.
std::string exportCSV(const std::vector<store::TimeLedgerRecord>& entries, int64_t from, int64_t to,
                      const std::vector<TimeRule>& rules);
}  // namespace TimeCSV

// The same CSV written one entry at a time: `add` each entry, then `finish` once. Holds a
// reference to `rules`, which must outlive it. Not thread-safe.
class TimeCSVWriter {
 public:
  TimeCSVWriter(int64_t from, int64_t to, const std::vector<TimeRule>& rules);
  ~TimeCSVWriter();
  TimeCSVWriter(const TimeCSVWriter&) = delete;
  TimeCSVWriter& operator=(const TimeCSVWriter&) = delete;

  // Room for about `entries` more lines.
  void reserve(size_t entries);
  void add(const store::TimeLedgerRecord& entry);
  // The text written; call once.
  std::string finish();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tavrel::time
