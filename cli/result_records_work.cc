#include "cli/result_records_work.h"

#include <algorithm>
#include <cmath>

#include "platform/record_coding.h"
#include "store/stored_enums.h"

namespace tavrel::cli {

WorkItemOut WorkItemOut::from(const store::WorkItemRecord& item) {
  WorkItemOut out;
  out.createdAt = item.createdAt;
  out.dueAt = item.dueAt;
  out.duePrecision = item.duePrecision;
  out.externalID = item.externalID;
  out.id = item.id.value_or(0);
  out.key = item.key;
  out.priority = item.priority;
  out.scheduledFor = item.scheduledFor;
  out.snoozedUntil = item.snoozedUntil;
  out.source = std::string(enumText(item.sourceKind));
  out.state = std::string(enumText(item.state));
  out.title = item.title;
  return out;
}

WorkListOut WorkListOut::from(const std::vector<store::WorkItemRecord>& items) {
  WorkListOut out;
  for (const auto& item : items) out.items.push_back(WorkItemOut::from(item));
  out.count = static_cast<int64_t>(out.items.size());
  return out;
}

WorkArchiveOut WorkArchiveOut::make(int64_t days, int64_t count, bool applied) {
  WorkArchiveOut out;
  out.days = days;
  if (applied) {
    out.archived = count;
  } else {
    out.wouldArchive = count;
  }
  return out;
}

void RhythmOut::sortOpinions(std::vector<Opinion>& opinions) {
  std::stable_sort(opinions.begin(), opinions.end(), [](const Opinion& a, const Opinion& b) {
    return a.completions > b.completions;
  });
}

std::string PlanOut::entryText(const store::WorkPlanEntry& entry,
                               const std::map<int64_t, std::string>& titles) {
  if (const auto* added = std::get_if<store::WorkPlanEntry::Added>(&entry.value)) {
    return added->title + " (new)";
  }
  int64_t id = std::get<store::WorkPlanEntry::Item>(entry.value).id;
  auto found = titles.find(id);
  return found != titles.end() ? found->second : "#" + std::to_string(id);
}

std::optional<double> IntentStatsOut::precision(int64_t right, int64_t judged) {
  if (judged == 0) return std::nullopt;
  return static_cast<double>(right) / static_cast<double>(judged);
}

int64_t ZuzudReplayOut::percentile(std::vector<double> durationsMs, double p) {
  if (durationsMs.empty()) return 0;
  std::sort(durationsMs.begin(), durationsMs.end());
  size_t n = durationsMs.size();
  size_t index = std::min(n - 1, static_cast<size_t>(std::floor(static_cast<double>(n) * p)));
  double value = std::round(durationsMs[index]);
  // Durations are small; a value no 64-bit integer holds is clamped rather than undefined.
  if (!(value > -9.2e18)) return 0;
  if (value >= 9.2e18) return INT64_MAX;
  return static_cast<int64_t>(value);
}

double ZuzudReplayOut::roundedCost(double usd) { return std::round(usd * 10'000) / 10'000; }

TAVREL_DEFINE_RECORD(TimeReportOut::Bucket)
TAVREL_DEFINE_RECORD(TimeReportOut::Payload)
TAVREL_DEFINE_RECORD(WorkItemOut)
TAVREL_DEFINE_RECORD(WorkListOut)
TAVREL_DEFINE_RECORD(WorkAddOut)
TAVREL_DEFINE_RECORD(WorkArchiveOut)
TAVREL_DEFINE_RECORD(WorkVerbOut)
TAVREL_DEFINE_RECORD(WorkScoreOut::Rate)
TAVREL_DEFINE_RECORD(WorkScoreOut::SourceLine)
TAVREL_DEFINE_RECORD(WorkScoreOut::AttentionLine)
TAVREL_DEFINE_RECORD(WorkScoreOut::RuleLine)
TAVREL_DEFINE_RECORD(WorkScoreOut::Completions)
TAVREL_DEFINE_RECORD(WorkScoreOut::Deadlines)
TAVREL_DEFINE_RECORD(WorkScoreOut)
TAVREL_DEFINE_RECORD(RhythmOut::Opinion)
TAVREL_DEFINE_RECORD(RhythmOut)
TAVREL_DEFINE_RECORD(PlanOut)
TAVREL_DEFINE_RECORD(DecideReplayOut::Threshold)
TAVREL_DEFINE_RECORD(DecideReplayOut::Bin)
TAVREL_DEFINE_RECORD(DecideReplayOut::Stratum)
TAVREL_DEFINE_RECORD(DecideReplayOut::ClassCount)
TAVREL_DEFINE_RECORD(DecideReplayOut::Group)
TAVREL_DEFINE_RECORD(DecideReplayOut::Spend)
TAVREL_DEFINE_RECORD(DecideReplayOut::Summary)
TAVREL_DEFINE_RECORD(IntentListOut::Row)
TAVREL_DEFINE_RECORD(IntentStatsOut::Row)
TAVREL_DEFINE_RECORD(ZuzudReplayOut::Payload)

}  // namespace tavrel::cli
