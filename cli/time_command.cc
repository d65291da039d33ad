// `time report`: how the measured foreground time of a window splits into buckets, from the
// time tracker's report over the ledger and the time rules.
#include "cli/time_command.h"

#include <cstdio>

#include "cli/arguments.h"
#include "cli/cli_errors.h"
#include "cli/flow_command.h"
#include "cli/text_layout.h"
#include "cli/time_values.h"
#include "platform/record_coding.h"
#include "platform/zone_calendar.h"
#include "time/time_tracker.h"

namespace tavrel::cli {
namespace {

constexpr const char* kTimeReportUsage =
    "time report [--from <when>] [--to <when>] [--group-by category|project|app|domain|day]";

// The shortest run and the gap of the tracker that answers reports.
constexpr int64_t kReportMinEntryMs = 2'000;
constexpr int64_t kReportGapMs = 300'000;

std::string hoursColumn(int64_t ms) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%6.2f h", static_cast<double>(ms) / 3'600'000.0);
  return buffer;
}

}  // namespace

void runTimeReport(store::TavrelStore& store, const std::vector<std::string>& arguments,
                   bool json) {
  ArgumentList args(arguments);
  const std::optional<std::string> fromWord = args.option("from");
  const std::optional<std::string> toWord = args.option("to");
  const std::optional<std::string> groupWord = args.option("group-by");
  if (!args.rest().empty()) throw CLIError::usage(kTimeReportUsage);

  const std::optional<time::GroupBy> groupBy =
      time::groupByFromText(groupWord.value_or("category"));
  if (!groupBy) {
    std::string names;
    for (time::GroupBy g : time::allGroupBys()) {
      if (!names.empty()) names += ", ";
      names += time::text(g);
    }
    throw CLIError::usage("--group-by must be one of " + names + ".");
  }
  const int64_t now = nowMs();
  int64_t to = now;
  if (toWord) {
    auto parsed = FlowCLI::sinceInstant(*toWord, now);
    if (!parsed) throw CLIError::usage("--to takes 48h, 7d or YYYY-MM-DD.");
    to = *parsed;
  }
  int64_t from = 0;
  if (fromWord) {
    auto parsed = FlowCLI::sinceInstant(*fromWord, now);
    if (!parsed) throw CLIError::usage("--from takes 48h, 7d or YYYY-MM-DD.");
    from = *parsed;
  } else if (__builtin_sub_overflow(to, int64_t{86'400'000}, &from)) {
    from = INT64_MIN;
  }
  if (from > to) throw CLIError::usage("--to is before --from.");

  time::TimeTracker tracker(store, kReportMinEntryMs, kReportGapMs);
  const time::TimeReport report =
      tracker.report(from, to, *groupBy, platform::ZoneCalendar().zoneID());

  TimeReportOut::Payload out;
  out.from = from;
  out.to = to;
  out.groupBy = std::string(time::text(*groupBy));
  out.totalMs = report.totalMs;
  out.unclassifiedMs = report.unclassifiedMs;
  int64_t runs = 0;
  for (const auto& bucket : report.buckets) {
    out.buckets.push_back(
        {bucket.entries, std::string(time::text(bucket.kind)), bucket.label, bucket.totalMs});
    runs += bucket.entries;
  }
  if (json) {
    Out::json(out.toJSON());
    return;
  }
  std::vector<std::string> lines;
  lines.push_back("Time " + TimeFormat::local(from) + " → " + TimeFormat::local(to) + ", by " +
                  out.groupBy + ": " + TimeFormat::duration(report.totalMs) + " in " +
                  std::to_string(runs) + " run(s)");
  for (const auto& bucket : report.buckets) {
    lines.push_back("  " + hoursColumn(bucket.totalMs) + "  " +
                    fitted(std::to_string(bucket.entries), 5) + "  " + bucket.label);
  }
  if (*groupBy == time::GroupBy::project) {
    lines.push_back("  unclassified " + TimeFormat::duration(report.unclassifiedMs));
  }
  Out::lines(lines);
}

TAVREL_DEFINE_RECORD(TimeReportOut::Bucket)
TAVREL_DEFINE_RECORD(TimeReportOut::Payload)

}  // namespace tavrel::cli
