// The work commands that read and keep the task list: list, today, add, archive and the five
// task verbs; and the records every work command prints. The reports (score, rhythm,
// labels) and the plan of the day sit in cli/work_report_commands.cc.
#include "cli/work_commands.h"

#include <algorithm>
#include <cstdlib>

#include "cli/arguments.h"
#include "cli/cli_errors.h"
#include "cli/time_values.h"
#include "cli/work_day_clock.h"
#include "platform/civil_days.h"
#include "platform/record_coding.h"
#include "platform/text.h"
#include "store/records/fact_key.h"
#include "store/stored_enums.h"
#include "store/work/work_day.h"
#include "store/work/work_items.h"
#include "store/work/work_state.h"
#include "store/work/work_sweeps.h"

namespace tavrel::cli {
namespace {

constexpr int64_t kMinuteMs = 60'000;
constexpr int64_t kHourMs = 3'600'000;

// "<n> item" or "<n> items".
std::string itemCount(int64_t n) { return std::to_string(n) + (n == 1 ? " item" : " items"); }

}  // namespace

std::string dueText(int64_t dueAt, int64_t now) {
  // A difference beyond 64 bits is as far as a difference can be.
  int64_t d = 0;
  if (__builtin_sub_overflow(dueAt, now, &d)) d = dueAt < now ? INT64_MIN : INT64_MAX;
  const uint64_t magnitude = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  const uint64_t minutes = magnitude / kMinuteMs;
  std::string phrase;
  if (magnitude < static_cast<uint64_t>(kHourMs)) {
    phrase = std::to_string(minutes) + " min";
  } else if (magnitude < static_cast<uint64_t>(2 * platform::kDayMs)) {
    phrase = std::to_string(minutes / 60) + " h";
  } else {
    phrase = std::to_string(minutes / 1440) + " d";
  }
  return d < 0 ? phrase + " overdue" : "due in " + phrase;
}

void printWork(const std::vector<store::WorkItemRecord>& rows, bool json, int64_t now,
               const std::string& empty) {
  if (json) {
    Out::json(WorkListOut::from(rows).toJSON());
    return;
  }
  if (rows.empty()) {
    Out::text(empty);
    return;
  }
  std::vector<std::string> lines;
  lines.reserve(rows.size() + 2);
  for (const auto& row : rows) {
    std::vector<std::string> parts = {"#" + std::to_string(row.id.value_or(0)), row.title};
    if (row.state != store::WorkState::queued) {
      parts.push_back("[" + std::string(enumText(row.state)) + "]");
    }
    if (row.dueAt) parts.push_back(dueText(*row.dueAt, now));
    if (row.scheduledFor) parts.push_back("on " + *row.scheduledFor);
    parts.push_back("(" + std::string(enumText(row.sourceKind)) + ")");
    lines.push_back(platform::join(parts, "  "));
  }
  lines.emplace_back();
  lines.push_back(itemCount(static_cast<int64_t>(rows.size())) + ".");
  Out::lines(lines);
}

void runWorkList(store::TavrelStore& store, const std::vector<std::string>& arguments, bool json) {
  static const std::string kStateError =
      "--state takes one of: queued, doing, waiting, done, dropped, archived.";
  std::optional<store::WorkState> state;
  int64_t limit = 50;
  bool all = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--state") {
      if (i + 1 == arguments.size()) throw CLIError::usage(kStateError);
      state = enumFromText<store::WorkState>(arguments[++i]);
      if (!state) throw CLIError::usage(kStateError);
    } else if (word == "--limit") {
      std::optional<int64_t> n;
      if (i + 1 < arguments.size()) n = parseWholeNumber(arguments[++i]);
      if (!n || *n < 1) throw CLIError::usage("--limit takes a positive number.");
      limit = *n;
    } else if (word == "--all") {
      all = true;
    } else {
      throw CLIError::usage("Unknown option \"" + word + "\".");
    }
  }
  const int64_t now = nowMs();
  store::WorkQuery query;
  if (state) query.states = std::vector<store::WorkState>{*state};
  if (!all) query.awakeAt = now;
  query.limit = limit;
  printWork(store::workItems(store, query), json, now, "Nothing on the list.");
}

void runWorkToday(store::TavrelStore& store, const std::vector<std::string>& arguments, bool json) {
  if (!arguments.empty()) throw CLIError::usage("work today takes no options.");
  const int64_t now = nowMs();
  const WorkDayClock clock = WorkDayClock::at(now);
  printWork(store::workItemsForDay(store, clock.today, clock.endOfDay, now), json, now,
            "Nothing due or planned today.");
}

void runWorkAdd(store::TavrelStore& store, const std::vector<std::string>& arguments, bool json) {
  static const std::string kDayError = "--day takes yyyy-MM-dd.";
  std::optional<std::string> day;
  std::vector<std::string> words;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--day") {
      if (i + 1 == arguments.size()) throw CLIError::usage(kDayError);
      day = arguments[++i];
    } else {
      words.push_back(arguments[i]);
    }
  }
  // The store keeps a day as given; a text that is no calendar day would plan the task for
  // a day that never comes.
  if (day && !store::isValidDayText(*day)) throw CLIError::usage(kDayError);
  const std::string title =
      platform::trimmed(platform::join(words, " "), platform::TrimSet::whitespacesAndNewlines);
  if (title.empty()) throw CLIError::usage("work add takes the task's words.");

  const int64_t now = nowMs();
  store::WorkItemRecord record;
  record.key = "manual:" + store::FactKey::make(title);
  record.sourceKind = store::WorkSourceKind::manual;
  record.title = title;
  record.state = store::WorkState::queued;
  record.priority = 0;
  record.scheduledFor = day;
  record.createdAt = now;
  record.updatedAt = now;
  record.touchedAt = now;
  const store::WorkUpsert upsert = store::upsertWorkItem(store, record);
  if (day) store::scheduleWorkItem(store, upsert.id, day, now);

  if (json) {
    WorkAddOut out;
    out.added = upsert.inserted;
    out.id = upsert.id;
    out.title = title;
    Out::json(out.toJSON());
  } else if (upsert.inserted) {
    Out::text("Added #" + std::to_string(upsert.id) + ": " + title);
  } else {
    Out::text("Already on the list as #" + std::to_string(upsert.id) + ".");
  }
}

void runWorkArchive(store::TavrelStore& store, const std::vector<std::string>& arguments,
                    bool json) {
  const int64_t now = nowMs();
  int64_t days = 30;
  bool apply = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--days") {
      std::optional<int64_t> n;
      if (i + 1 < arguments.size()) n = daysBefore(arguments[++i], now);
      if (!n) throw CLIError::usage("--days takes a positive number.");
      days = *n;
    } else if (word == "--apply") {
      apply = true;
    } else {
      throw CLIError::usage("Unknown option \"" + word + "\".");
    }
  }
  int64_t count = 0;
  if (apply) {
    count = store::archiveStaleWorkItems(store, days, now);
  } else {
    store::WorkQuery query;
    query.states = std::vector<store::WorkState>{store::WorkState::queued};
    query.limit = 100'000;
    const int64_t cutoff = now - days * platform::kDayMs;
    for (const auto& item : store::workItems(store, query)) {
      if (item.touchedAt < cutoff && !item.dueAt && !item.scheduledFor && !item.startedAt &&
          !item.snoozedUntil) {
        ++count;
      }
    }
  }
  if (json) {
    Out::json(WorkArchiveOut::make(days, count, apply).toJSON());
  } else if (apply) {
    Out::text("Archived " + itemCount(count) + ".");
  } else {
    Out::text(itemCount(count) + " would be archived (--apply to do it).");
  }
}

void runWorkVerb(const std::string& verb, store::TavrelStore& store,
                 const std::vector<std::string>& arguments, bool json) {
  std::optional<int64_t> id;
  if (!arguments.empty()) id = parseWholeNumber(arguments[0]);
  if (!id) {
    throw CLIError::usage("work " + verb + " takes a task id — `tavrel work list` prints them.");
  }
  const int64_t now = nowMs();
  const std::optional<store::WorkItemRecord> item = store::workItem(store, *id);
  if (!item) throw CLIError::usage("No task #" + std::to_string(*id) + ".");
  const std::string idText = std::to_string(*id);

  std::string reply;
  if (verb == "start") {
    store::setWorkState(store, *id, store::WorkState::doing, now);
    reply = "Started: " + item->title;
  } else if (verb == "done") {
    store::completeWorkItem(store, *id, now);
    reply = "Done: " + item->title;
  } else if (verb == "drop") {
    store::dropWorkItem(store, *id, now);
    reply = "Dropped: " + item->title;
  } else if (verb == "later") {
    static const std::string kMinutesError = "work later takes minutes, e.g. `work later 12 60`.";
    std::optional<int64_t> minutes;
    if (arguments.size() > 1) minutes = parseWholeNumber(arguments[1]);
    if (!minutes) minutes = 1440;
    if (*minutes < 1) throw CLIError::usage(kMinutesError);
    int64_t span = 0;
    int64_t until = 0;
    if (__builtin_mul_overflow(*minutes, kMinuteMs, &span) ||
        __builtin_add_overflow(now, span, &until)) {
      throw CLIError::usage(kMinutesError);
    }
    store::snoozeWorkItem(store, *id, until, now);
    reply = "Quiet for " + std::to_string(*minutes) + " min: " + item->title;
  } else {
    std::vector<std::string> words(arguments.begin() + 1, arguments.end());
    const std::string title = platform::join(words, " ");
    if (platform::trimmed(title, platform::TrimSet::whitespaces).empty()) {
      throw CLIError::usage("work edit takes the new words.");
    }
    store::retitleWorkItem(store, *id, title, now);
    reply = "Renamed #" + idText + ": " + title;
  }
  if (json) {
    WorkVerbOut out;
    out.id = *id;
    out.verb = verb;
    Out::json(out.toJSON());
  } else {
    Out::text(reply);
  }
}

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
TAVREL_DEFINE_RECORD(WorkLabelOut)

}  // namespace tavrel::cli
