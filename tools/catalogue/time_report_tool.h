// `get_time_report`: how long the user spent on what, from the foreground-time ledger.
//
// The tool reads the window's `from` and `to` as time arguments (tools/time_arguments.h), asks
// its ledger reader for the report (grouped by project, app, domain, day or category), the
// ledger runs and the stretches of screen reading, and answers with the buckets, the time no
// project rule claimed, the gaps in which the user was away (`TimeAbsence`) and, when the
// reader has any, the minutes whose text was read from the screen (`TimeScreenReadTotals`).
// Apps are shown by the names the runs recorded (`AppLedgerNames`). It writes nothing.
//
// The reader is an interface so that a host with screen-reading stretches can supply its own;
// `StoreLedger` reads the tracker and the store, which keep no such stretches.
//
//   auto tool = std::make_shared<TimeReportTool>(tracker, store, "Europe/Berlin");
//   registry.invoke({"get_time_report", {{"from", "today"}, {"to", "0m"}}, ...}, context);
//
// The tool holds no mutable state; calls may run concurrently.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records/time_records.h"
#include "store/tavrel_store.h"
#include "time/time_report.h"
#include "time/time_tracker.h"
#include "tools/tool_values.h"

namespace tavrel::tools {

// One stretch in which an app's window text was read from the screen.
struct TimeScreenRead {
  int64_t startedAt = 0;
  int64_t endedAt = 0;
  std::string appBundleID;
  std::optional<std::string> appName;
  bool operator==(const TimeScreenRead&) const = default;
};

// What the time report reads through. Each operation may throw (a store error, the tracker's
// invalid range), which ends the call.
class TimeLedgerReading {
 public:
  virtual ~TimeLedgerReading() = default;
  virtual time::TimeReport report(int64_t from, int64_t to, time::GroupBy groupBy,
                                  std::string_view timeZone) = 0;
  // The runs that overlap the window, oldest first.
  virtual std::vector<store::TimeLedgerRecord> entries(int64_t from, int64_t to) = 0;
  // The screen-reading stretches of the window; none by default.
  virtual std::vector<TimeScreenRead> screenReads(int64_t from, int64_t to);
};

// The reader over the time tracker and the store: reports from the tracker, runs from the
// ledger table, no screen-reading stretches.
class StoreLedger : public TimeLedgerReading {
 public:
  // Both must outlive the reader.
  StoreLedger(time::TimeTracker& time, store::TavrelStore& store) : time_(time), store_(store) {}
  time::TimeReport report(int64_t from, int64_t to, time::GroupBy groupBy,
                          std::string_view timeZone) override;
  std::vector<store::TimeLedgerRecord> entries(int64_t from, int64_t to) override;

 private:
  time::TimeTracker& time_;
  store::TavrelStore& store_;
};

// A gap of the window in which no run (of an app that accrues time) was in the foreground.
struct TimeAbsence {
  int64_t activityEndedAt = 0;
  int64_t activityResumedAt = 0;
  bool operator==(const TimeAbsence&) const = default;

  // The runs clipped to [from, to] (blocklisted apps left out), merged where they overlap or
  // touch; every gap of at least `idleThresholdMs` between two merged runs, in time order.
  // Time before the first and after the last run is not an absence.
  static std::vector<TimeAbsence> find(const std::vector<store::TimeLedgerRecord>& runs,
                                       int64_t from, int64_t to, int64_t idleThresholdMs);
};

// The minutes of each app whose text was read from the screen.
struct TimeScreenReadTotals {
  struct Row {
    std::string app;
    std::string bundleID;
    int64_t ms = 0;
    bool operator==(const Row&) const = default;
  };
  // Largest first, ties by bundle identifier.
  std::vector<Row> rows;
  // Bundle identifier to the length of the union of its clipped stretches.
  std::map<std::string, int64_t> byApp;

  // Stretches without a bundle identifier, of blocklisted apps or outside the window are left
  // out. A row's name is the ledger's (`appNames`), else the latest the stretches gave, else
  // the bundle identifier.
  TimeScreenReadTotals(const std::vector<TimeScreenRead>& reads, int64_t from, int64_t to,
                       const std::map<std::string, std::string>& appNames);
};

namespace AppLedgerNames {
// Bundle identifier to display name over the runs (blocklisted apps left out): a named run
// sets its app's name (later runs win); an unnamed one maps its bundle identifier to itself
// when nothing is known yet.
std::map<std::string, std::string> byBundleID(const std::vector<store::TimeLedgerRecord>& runs);
}  // namespace AppLedgerNames

namespace Rows {
// A bucket as a result row: "label", "kind", "total_ms", "total_h", "entries", "share" (three
// decimals of the total; 0 below 1 ms of total); an app bucket named in `appNames` shows the
// name as "label" and its bundle identifier as "app_bundle_id".
ToolJSON bucket(const time::TimeBucket& bucket, int64_t totalMs,
                const std::map<std::string, std::string>& appNames);
// An absence as a result row: both ends as ISO text, milliseconds and clock time, the
// duration in milliseconds and whole minutes.
ToolJSON absence(const TimeAbsence& absence, std::string_view timeZone);
}  // namespace Rows

// Hours with two decimals and whole minutes, halves away from zero.
double hoursOf(int64_t ms);
int64_t minutesOf(int64_t ms);

class TimeReportTool : public MemoryTool {
 public:
  // Gaps of at least five minutes are absences.
  static constexpr int64_t idleThresholdMs = 300'000;

  // Over any reader; results are written and days grouped in `timeZone` (empty: the
  // process's zone).
  TimeReportTool(std::shared_ptr<TimeLedgerReading> ledger, std::string timeZone);
  // Over a `StoreLedger` of the tracker and the store, which must outlive the tool.
  TimeReportTool(time::TimeTracker& time, store::TavrelStore& store, std::string timeZone);

  const ToolDefinition& definition() const override { return definition_; }
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override;

 private:
  std::shared_ptr<TimeLedgerReading> ledger_;
  std::string timeZone_;
  ToolDefinition definition_;
};

// `list_time_rules`: every project rule, highest priority first, with its matcher.
class ListTimeRulesTool : public MemoryTool {
 public:
  // The tracker must outlive the tool.
  explicit ListTimeRulesTool(time::TimeTracker& time);

  const ToolDefinition& definition() const override { return definition_; }
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override;

 private:
  time::TimeTracker& time_;
  ToolDefinition definition_;
};

}  // namespace tavrel::tools
