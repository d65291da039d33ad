// The time report and the time rules tools (see time_report_tool.h).
#include "tools/catalogue/time_report_tool.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "platform/local_time.h"
#include "store/capture/capture_state.h"
#include "time/categories.h"
#include "tools/schema.h"
#include "tools/time_arguments.h"
#include "tools/tool_failure.h"
#include "tools/tools_errors.h"

namespace tavrel::tools {
namespace {

constexpr const char* kReportDescription =
    "Use for \"how long did I spend on X?\", timesheets and billing questions. Returns totals for "
    "the window grouped by project, app, domain, day or built-in category \u2014 each bucket "
    "with milliseconds, hours, share of the window and how many ledger runs it came from \u2014 "
    "plus the time no project rule claimed. The numbers are measured foreground time, not "
    "summaries, so they can be quoted directly; rules are applied when the report is built, so "
    "a rule added today reclassifies past time. Use list_time_rules to explain why something "
    "landed where it did.";
constexpr const char* kReportMCPDescription =
    "Use for \"how long did I spend on X?\", timesheets and billing questions. Returns totals per "
    "project, app, domain, day or built-in category with hours and share, plus the time no rule "
    "claimed; the numbers are measured, so they can be quoted.";
constexpr const char* kScreenNote =
    "Read from the screen: this app hides its text from Accessibility, so Tavrel read the "
    "window's pixels (OCR). The text is the content of those minutes \u2014 say it was read from "
    "the screen, never that the content is unknown. Line order can mix panes (a chat list with "
    "the open chat), so check a name or number before quoting it.";

constexpr const char* kRulesDescription =
    "Use to explain or debug how time got classified, and before proposing a new rule so you do "
    "not duplicate one. Returns every project rule highest priority first, with its matcher (app "
    "bundle id, app glob, domain, title substring, URL substring) and priority. A ledger run "
    "takes the project of the highest-priority rule that matches it; anything unmatched shows up "
    "as unclassified in get_time_report.";
constexpr const char* kRulesMCPDescription =
    "Use to explain or debug how time got classified, and before proposing a new rule so you do "
    "not duplicate one. Returns every project rule highest priority first, with its matcher and "
    "priority; a run takes the highest-priority match.";

ToolDefinition reportDefinition() {
  std::vector<std::string> groupings;
  for (time::GroupBy g : time::allGroupBys()) groupings.emplace_back(time::text(g));
  ToolDefinition d;
  d.name = "get_time_report";
  d.description = kReportDescription;
  d.mcpDescription = kReportMCPDescription;
  d.inputSchema = Schema::object(
      {{"from", Schema::string("Start of the window. ISO 8601 (2026-09-06T09:30:00+02:00, or no "
                               "offset for local time), a plain date (2026-09-06 \u2014 `from` "
                               "its first moment, `to` its last), a span back from now (45m, "
                               "12h, 3d, 2w), or today, yesterday or now.")},
       {"to", Schema::string("End of the window. Same forms as `from`; use a span like 0m for "
                             "now.")},
       {"group_by",
        Schema::string("How to bucket the total: category (built-in buckets like email, coding, "
                       "meetings; the default), project (rule-based \u2014 Flow's distraction "
                       "list seeds a Distraction project, the rest unclassified until a rule "
                       "says otherwise), app, domain, or day.",
                       "category", groupings)}},
      {"from", "to"});
  d.kind = ToolKind::retrieval;
  d.isRecord = true;
  return d;
}

// The shortest decimal that reads back as `value`, with at least one digit after the point.
std::string decimalText(double value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, error == std::errc() ? end : buffer);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

// [start, end) of a run or stretch clipped to the window, or none when nothing is left.
std::optional<std::pair<int64_t, int64_t>> clipped(int64_t startedAt, int64_t endedAt, int64_t from,
                                                   int64_t to) {
  const int64_t start = std::max(from, startedAt);
  const int64_t end = std::min(endedAt, to);
  if (start >= end) return std::nullopt;
  return std::make_pair(start, end);
}

}  // namespace

std::vector<TimeScreenRead> TimeLedgerReading::screenReads(int64_t, int64_t) { return {}; }

time::TimeReport StoreLedger::report(int64_t from, int64_t to, time::GroupBy groupBy,
                                     std::string_view timeZone) {
  return time_.report(from, to, groupBy, timeZone);
}

std::vector<store::TimeLedgerRecord> StoreLedger::entries(int64_t from, int64_t to) {
  return store::ledgerEntries(store_, from, to);
}

std::vector<TimeAbsence> TimeAbsence::find(const std::vector<store::TimeLedgerRecord>& runs,
                                           int64_t from, int64_t to, int64_t idleThresholdMs) {
  std::vector<std::pair<int64_t, int64_t>> kept;
  for (const store::TimeLedgerRecord& run : runs) {
    if (time::AccrualBlocklist::contains(run.appBundleID)) continue;
    if (auto piece = clipped(run.startedAt, run.endedAt, from, to)) kept.push_back(*piece);
  }
  std::stable_sort(kept.begin(), kept.end());
  std::vector<std::pair<int64_t, int64_t>> merged;
  for (const auto& piece : kept) {
    if (!merged.empty() && piece.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, piece.second);
    } else {
      merged.push_back(piece);
    }
  }
  std::vector<TimeAbsence> absences;
  for (size_t i = 1; i < merged.size(); ++i) {
    if (merged[i].first - merged[i - 1].second >= idleThresholdMs) {
      absences.push_back({merged[i - 1].second, merged[i].first});
    }
  }
  return absences;
}

TimeScreenReadTotals::TimeScreenReadTotals(const std::vector<TimeScreenRead>& reads, int64_t from,
                                           int64_t to,
                                           const std::map<std::string, std::string>& appNames) {
  std::map<std::string, std::vector<std::pair<int64_t, int64_t>>> stretches;
  std::map<std::string, std::string> readNames;
  for (const TimeScreenRead& read : reads) {
    if (read.appBundleID.empty() || time::AccrualBlocklist::contains(read.appBundleID)) continue;
    auto piece = clipped(read.startedAt, read.endedAt, from, to);
    if (!piece) continue;
    stretches[read.appBundleID].push_back(*piece);
    if (read.appName && !read.appName->empty()) readNames[read.appBundleID] = *read.appName;
  }
  for (auto& [bundleID, pieces] : stretches) {
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    int64_t total = 0;
    int64_t coveredTo = pieces.front().first;
    for (const auto& [start, end] : pieces) {
      const int64_t begin = std::max(start, coveredTo);
      if (end > begin) total += end - begin;
      coveredTo = std::max(coveredTo, end);
    }
    byApp[bundleID] = total;
    std::string name = bundleID;
    if (auto known = appNames.find(bundleID); known != appNames.end()) {
      name = known->second;
    } else if (auto seen = readNames.find(bundleID); seen != readNames.end()) {
      name = seen->second;
    }
    rows.push_back({name, bundleID, total});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return a.ms != b.ms ? a.ms > b.ms : a.bundleID < b.bundleID;
  });
}

std::map<std::string, std::string> AppLedgerNames::byBundleID(
    const std::vector<store::TimeLedgerRecord>& runs) {
  std::map<std::string, std::string> names;
  for (const store::TimeLedgerRecord& run : runs) {
    if (time::AccrualBlocklist::contains(run.appBundleID)) continue;
    if (run.appName && !run.appName->empty()) {
      names[run.appBundleID] = *run.appName;
    } else {
      names.emplace(run.appBundleID, run.appBundleID);
    }
  }
  return names;
}

double hoursOf(int64_t ms) {
  return std::round(static_cast<double>(ms) / 3'600'000.0 * 100.0) / 100.0;
}

int64_t minutesOf(int64_t ms) {
  return static_cast<int64_t>(std::round(static_cast<double>(ms) / 60'000.0));
}

ToolJSON Rows::bucket(const time::TimeBucket& bucket, int64_t totalMs,
                      const std::map<std::string, std::string>& appNames) {
  const double share = totalMs < 1 ? 0.0
                                   : std::round(static_cast<double>(bucket.totalMs) /
                                                static_cast<double>(totalMs) * 1000.0) /
                                         1000.0;
  ToolJSON row = object({{"label", bucket.label},
                         {"kind", time::text(bucket.kind)},
                         {"total_ms", bucket.totalMs},
                         {"total_h", hoursOf(bucket.totalMs)},
                         {"entries", bucket.entries},
                         {"share", share}});
  if (bucket.kind == time::TimeBucket::Kind::app) {
    if (auto name = appNames.find(bucket.label); name != appNames.end()) {
      row.set("label", name->second);
      row.set("app_bundle_id", bucket.label);
    }
  }
  return row;
}

ToolJSON Rows::absence(const TimeAbsence& absence, std::string_view timeZone) {
  const int64_t duration = absence.activityResumedAt - absence.activityEndedAt;
  return object(
      {{"activity_ended", TimeFormatting::iso(absence.activityEndedAt, timeZone)},
       {"activity_ended_ms", absence.activityEndedAt},
       {"activity_ended_clock", TimeFormatting::clock(absence.activityEndedAt, timeZone)},
       {"activity_resumed", TimeFormatting::iso(absence.activityResumedAt, timeZone)},
       {"activity_resumed_ms", absence.activityResumedAt},
       {"activity_resumed_clock", TimeFormatting::clock(absence.activityResumedAt, timeZone)},
       {"duration_ms", duration},
       {"duration_min", minutesOf(duration)}});
}

TimeReportTool::TimeReportTool(std::shared_ptr<TimeLedgerReading> ledger, std::string timeZone)
    : ledger_(std::move(ledger)), timeZone_(std::move(timeZone)), definition_(reportDefinition()) {}

TimeReportTool::TimeReportTool(time::TimeTracker& time, store::TavrelStore& store,
                               std::string timeZone)
    : TimeReportTool(std::make_shared<StoreLedger>(time, store), std::move(timeZone)) {}

ToolResult TimeReportTool::invoke(const ToolJSON& arguments, const ToolContext& context) {
  const ToolJSON* fromArg = member(arguments, "from");
  const ToolJSON* toArg = member(arguments, "to");
  if (!fromArg || !toArg || !stringValue(*fromArg) || !stringValue(*toArg)) {
    throw ToolArgumentError("from", "is required");
  }
  const int64_t from =
      ToolFailure::time(*stringValue(*fromArg), "from", TimeBound::start, context.now);
  const int64_t to = ToolFailure::time(*stringValue(*toArg), "to", TimeBound::end, context.now);
  if (to < from) throw ToolArgumentError("to", "is before `from`");
  time::GroupBy groupBy = time::GroupBy::category;
  if (const ToolJSON* g = member(arguments, "group_by"); g && stringValue(*g)) {
    std::optional<time::GroupBy> named = time::groupByFromText(*stringValue(*g));
    if (!named) {
      std::string allowed;
      for (time::GroupBy each : time::allGroupBys()) {
        if (!allowed.empty()) allowed += ", ";
        allowed += time::text(each);
      }
      throw ToolArgumentError("group_by", "must be one of " + allowed);
    }
    groupBy = *named;
  }

  const time::TimeReport report = ledger_->report(from, to, groupBy, timeZone_);
  const std::vector<store::TimeLedgerRecord> entries = ledger_->entries(from, to);
  const std::map<std::string, std::string> names = AppLedgerNames::byBundleID(entries);
  const std::vector<TimeAbsence> absences = TimeAbsence::find(entries, from, to, idleThresholdMs);
  const TimeScreenReadTotals totals(ledger_->screenReads(from, to), from, to, names);

  json::Array buckets;
  for (const time::TimeBucket& bucket : report.buckets) {
    ToolJSON row = Rows::bucket(bucket, report.totalMs, names);
    if (bucket.kind == time::TimeBucket::Kind::app) {
      if (auto read = totals.byApp.find(bucket.label);
          read != totals.byApp.end() && read->second >= 1) {
        row.set("read_from_screen_ms", read->second);
      }
    }
    buckets.push_back(std::move(row));
  }
  json::Array absenceRows;
  for (const TimeAbsence& absence : absences) {
    absenceRows.push_back(Rows::absence(absence, timeZone_));
  }
  ToolJSON payload = object({{"from", TimeFormatting::iso(report.from, timeZone_)},
                             {"from_ms", report.from},
                             {"to", TimeFormatting::iso(report.to, timeZone_)},
                             {"to_ms", report.to},
                             {"time_zone", platform::timeZoneID(timeZone_)},
                             {"group_by", time::text(groupBy)},
                             {"total_ms", report.totalMs},
                             {"total_h", hoursOf(report.totalMs)},
                             {"unclassified_ms", report.unclassifiedMs},
                             {"unclassified_h", hoursOf(report.unclassifiedMs)},
                             {"buckets", std::move(buckets)},
                             {"idle_threshold_ms", idleThresholdMs},
                             {"absences", std::move(absenceRows)}});

  std::string summary = std::to_string(report.buckets.size()) + " " +
                        std::string(time::text(groupBy)) + " bucket(s), " +
                        decimalText(hoursOf(report.totalMs)) + "h tracked";
  if (!totals.rows.empty()) {
    json::Array reads;
    int64_t readMs = 0;
    std::string apps;
    for (const TimeScreenReadTotals::Row& row : totals.rows) {
      reads.push_back(object({{"app", row.app},
                              {"app_bundle_id", row.bundleID},
                              {"ms", row.ms},
                              {"minutes", minutesOf(row.ms)}}));
      readMs += row.ms;
      if (!apps.empty()) apps += ", ";
      apps += row.app;
    }
    payload.set("read_from_screen", std::move(reads));
    payload.set("note", kScreenNote);
    summary +=
        ", " + std::to_string(minutesOf(readMs)) + " min read from the screen (" + apps + ")";
  }
  if (!absences.empty()) {
    summary += ", " + std::to_string(absences.size()) + " absence(s), last away " +
               TimeFormatting::clock(absences.back().activityEndedAt, timeZone_) + ", back " +
               TimeFormatting::clock(absences.back().activityResumedAt, timeZone_);
  }
  return ToolResult::success(std::move(payload), std::move(summary));
}

ListTimeRulesTool::ListTimeRulesTool(time::TimeTracker& time) : time_(time) {
  definition_.name = "list_time_rules";
  definition_.description = kRulesDescription;
  definition_.mcpDescription = kRulesMCPDescription;
  definition_.inputSchema = Schema::none();
  definition_.kind = ToolKind::retrieval;
}

ToolResult ListTimeRulesTool::invoke(const ToolJSON&, const ToolContext&) {
  const std::vector<time::TimeRule> rules = time_.rules();
  json::Array rows;
  for (const time::TimeRule& rule : rules) {
    const time::TimeRuleMatch& m = rule.match;
    rows.push_back(object({{"id", optionalInt(rule.id)},
                           {"project", rule.project},
                           {"priority", rule.priority},
                           {"match", object({{"app", optionalString(m.appBundleID)},
                                             {"app_glob", optionalString(m.appGlob)},
                                             {"domain", optionalString(m.domain)},
                                             {"title_contains", optionalString(m.titleContains)},
                                             {"url_contains", optionalString(m.urlContains)}})}}));
  }
  const size_t count = rows.size();
  return ToolResult::success(
      object({{"count", static_cast<int64_t>(count)}, {"rules", std::move(rows)}}),
      std::to_string(count) + " time rule(s)");
}

}  // namespace tavrel::tools
