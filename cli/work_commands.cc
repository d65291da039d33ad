#include "cli/work_commands.h"

#include <algorithm>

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

}  // namespace tavrel::cli
