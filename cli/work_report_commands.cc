// The work commands that report on the task list and plan the day: `work score` (whether the
// list serves the person), `work rhythm` (which part of the day each kind of task gets done
// in), `work labels` (the person's answers about a day's tasks) and `work plan` (the morning
// question from a terminal).
#include <algorithm>

#include "cli/arguments.h"
#include "cli/cli_errors.h"
#include "cli/text_layout.h"
#include "cli/time_values.h"
#include "cli/work_commands.h"
#include "cli/work_day_clock.h"
#include "memory/work/work_day_plan.h"
#include "memory/work/work_rhythm.h"
#include "memory/work/work_score_report.h"
#include "platform/app_identity.h"
#include "platform/civil_days.h"
#include "platform/json.h"
#include "platform/text.h"
#include "platform/user_defaults.h"
#include "store/work/attention_budget.h"
#include "store/work/work_items.h"
#include "store/work/work_labels.h"
#include "store/work/work_plan.h"
#include "store/work/work_score.h"
#include "store/work/work_state.h"

namespace tavrel::cli {
namespace {

using Appetite = store::AttentionBudget::Appetite;

// The appetite the app keeps in its defaults; assertive when unset, unknown or unreadable.
Appetite storedAppetite() {
  try {
    platform::UserDefaults defaults(platform::kAppBundleIdentifier);
    if (auto text = defaults.string(store::AttentionBudget::defaultsKey())) {
      if (auto appetite = enumFromText<Appetite>(*text)) return *appetite;
    }
  } catch (const std::exception&) {
    // An unreadable suite selects the default, as an unset one does.
  }
  return Appetite::assertive;
}

WorkScoreOut::Rate rateOut(const memory::WorkScore::Rate& rate) { return {rate.hits, rate.of}; }

WorkScoreOut scoreOut(const memory::WorkScore& score) {
  WorkScoreOut out;
  out.advice = score.advice;
  out.appetite = std::string(enumText(score.appetite));
  for (const auto& line : score.attention) {
    WorkScoreOut::AttentionLine a;
    a.dismissed = line.dismissed;
    a.ignored = line.ignored;
    a.kind = std::string(enumText(line.kind));
    a.unanswered = line.unanswered;
    a.yield = rateOut(line.yield);
    out.attention.push_back(std::move(a));
  }
  out.completions.accuracy = rateOut(score.completions.accuracy);
  out.completions.autoClosed = score.completions.autoClosed;
  for (const auto& rule : score.completions.byRule) {
    out.completions.byRule.push_back({rateOut(rule.accuracy), rule.rule});
  }
  out.completions.current = score.completions.current;
  out.completions.earned = score.completions.earned;
  out.completions.undone = score.completions.undone;
  out.days = score.days;
  out.deadlines.late = score.deadlines.late;
  out.deadlines.missed = score.deadlines.missed;
  out.deadlines.nudged = rateOut(score.deadlines.nudged);
  out.deadlines.unnudged = rateOut(score.deadlines.unnudged);
  out.precision = rateOut(score.precision);
  for (const auto& line : score.sources) {
    out.sources.push_back(
        {std::string(enumText(line.kind)), rateOut(line.precision), line.undecided});
  }
  return out;
}

// The verdict of one kind in the rhythm's text report.
std::string verdict(const RhythmOut::Opinion& opinion) {
  const std::string of =
      std::to_string(opinion.busiestCount) + " of " + std::to_string(opinion.completions) + ")";
  if (opinion.part != "any") return opinion.part + "s (" + of;
  if (opinion.completions < memory::WorkRhythm::minimumCompletions) {
    return "no opinion yet (needs " + std::to_string(memory::WorkRhythm::minimumCompletions) + ")";
  }
  return "no clear part of the day (" + opinion.busiest + "s " + of;
}

}  // namespace

WorkLabelOut WorkLabelOut::from(const store::WorkLabelRecord& record) {
  WorkLabelOut out;
  out.at = record.labeledAt;
  out.candidate = record.candidateKey;
  out.day = record.day;
  out.id = record.id;
  out.label = std::string(enumText(record.label));
  out.moment = record.snapshotID;
  out.source = record.source;
  out.task = record.workItemID;
  return out;
}

void runWorkScore(store::TavrelStore& store, const std::vector<std::string>& arguments, bool json) {
  const int64_t now = nowMs();
  int64_t days = 14;
  for (size_t i = 0; i < arguments.size(); i += 2) {
    if (arguments[i] != "--days") throw CLIError::usage("Unknown option \"" + arguments[i] + "\".");
    std::optional<int64_t> n;
    if (i + 1 < arguments.size()) n = daysBefore(arguments[i + 1], now);
    if (!n) throw CLIError::usage("--days takes a positive number.");
    days = *n;
  }
  const store::WorkScoreFacts facts =
      store::workScoreFacts(store, now - days * platform::kDayMs, now);
  const memory::WorkScore score = memory::WorkScore::score(facts, storedAppetite());
  if (json) {
    Out::json(scoreOut(score).toJSON());
  } else {
    Out::text(score.text());
  }
}

void runWorkRhythm(store::TavrelStore& store, const std::vector<std::string>& arguments,
                   bool json) {
  for (const std::string& word : arguments) {
    if (word != "--apply") throw CLIError::usage("Unknown option \"" + word + "\".");
  }
  const bool apply = !arguments.empty();
  const platform::ZoneCalendar calendar;
  const memory::WorkRhythm::Outcome outcome =
      memory::WorkRhythm::refresh(store, nowMs(), calendar, apply);
  RhythmOut out;
  out.applied = apply;
  out.openTasksChanged = outcome.updated;
  for (const auto& [kind, opinion] : outcome.byKind) {
    out.opinions.push_back({std::string(enumText(opinion.busiest)), opinion.busiestCount,
                            opinion.completions, opinion.kind,
                            std::string(enumText(opinion.part))});
  }
  RhythmOut::sortOpinions(out.opinions);
  if (json) {
    Out::json(out.toJSON());
    return;
  }
  if (out.opinions.empty()) {
    Out::text("No finished task of any kind in the last " +
              std::to_string(memory::WorkRhythm::lookbackDays) + " days: no opinions yet.");
    return;
  }
  std::vector<std::string> lines;
  for (const auto& opinion : out.opinions) {
    lines.push_back(fitted(opinion.kind, 9) + " " +
                    fitted(std::to_string(opinion.completions) + " done", 9) + " " +
                    verdict(opinion));
  }
  lines.emplace_back();
  lines.push_back(
      std::to_string(outcome.updated) +
      (apply ? " open task(s) updated." : " open task(s) would change; --apply writes them."));
  Out::lines(lines);
}

std::string formatWorkLabels(const std::vector<store::WorkLabelRecord>& labels, bool json) {
  if (json) {
    std::vector<WorkLabelOut> out;
    for (const auto& label : labels) out.push_back(WorkLabelOut::from(label));
    json::WriteOptions options = json::WriteOptions::compact();
    options.escapeSlashes = true;
    try {
      return json::write(toJSONArray(out), options);
    } catch (const std::exception&) {
      return "[]";
    }
  }
  if (labels.empty()) return "No answers on that day.";
  std::vector<std::string> lines;
  for (const auto& label : labels) {
    std::string subject = label.workItemID ? "task " + std::to_string(*label.workItemID)
                                           : "candidate " + label.candidateKey.value_or("?");
    lines.push_back(std::string(enumText(label.label)) + "\t" + subject + "\t" +
                    label.source.value_or("-"));
  }
  return platform::join(lines, "\n");
}

void runWorkLabels(store::TavrelStore& store, const std::vector<std::string>& arguments,
                   bool json) {
  std::optional<std::string> day;
  for (size_t i = 0; i < arguments.size(); i += 2) {
    if (arguments[i] != "--day") throw CLIError::usage("work labels takes --day yyyy-MM-dd.");
    if (i + 1 == arguments.size()) throw CLIError::usage("--day takes yyyy-MM-dd.");
    day = arguments[i + 1];
  }
  if (!day) day = WorkDayClock::at(nowMs()).today;
  Out::text(formatWorkLabels(store::workLabels(store, *day), json));
}

void runWorkPlan(store::TavrelStore& store, const std::vector<std::string>& arguments, bool json) {
  bool apply = false;
  std::vector<std::string> words;
  for (const std::string& word : arguments) {
    if (word == "--apply") {
      apply = true;
    } else {
      words.push_back(word);
    }
  }
  const std::string sentence = platform::join(words, " ");
  const int64_t now = nowMs();
  const WorkDayClock clock = WorkDayClock::at(now);

  store::WorkQuery query;
  query.states = std::vector<store::WorkState>{store::WorkState::queued, store::WorkState::doing,
                                               store::WorkState::waiting};
  query.awakeAt = now;
  query.limit = 200;
  const std::vector<store::WorkItemRecord> rows = store::workItems(store, query);
  std::vector<memory::WorkPlan::Item> items;
  std::map<int64_t, std::string> titles;
  for (const auto& row : rows) {
    if (auto item = memory::WorkPlan::Item::stored(row)) items.push_back(std::move(*item));
    if (row.id) titles[*row.id] = row.title;
  }
  const memory::WorkPlan::Plan plan =
      memory::WorkPlan::plan(items, sentence, {clock.today, clock.endOfDay, clock.part});

  PlanOut out;
  out.applied = apply;
  out.fromSentence = plan.fromSentence;
  for (const auto& entry : plan.order) out.today.push_back(PlanOut::entryText(entry, titles));
  for (int64_t id : plan.deferred) {
    auto found = titles.find(id);
    out.deferred.push_back(found != titles.end() ? found->second : "#" + std::to_string(id));
  }
  if (apply) {
    const std::vector<int64_t> ids =
        store::applyWorkPlan(store, plan.order, plan.deferred, clock.today, clock.tomorrow, now);
    if (!ids.empty()) {
      store::setWorkState(store, ids.front(), store::WorkState::doing, now);
      if (auto started = store::workItem(store, ids.front())) out.started = started->title;
    }
  }
  if (json) {
    Out::json(out.toJSON());
    return;
  }
  if (out.today.empty()) {
    Out::text("Nothing on the list for today.");
    return;
  }
  std::vector<std::string> lines;
  for (size_t i = 0; i < out.today.size(); ++i) {
    lines.push_back(std::to_string(i + 1) + ". " + out.today[i]);
  }
  if (!out.deferred.empty()) {
    lines.emplace_back();
    lines.push_back("Tomorrow: " + platform::join(out.deferred, "; "));
  }
  lines.emplace_back();
  if (out.started) {
    lines.push_back("Started: " + *out.started);
  } else if (auto first = plan.first()) {
    lines.push_back("Would start: " + PlanOut::entryText(*first, titles) +
                    ". --apply writes the day and starts it.");
  }
  Out::lines(lines);
}

}  // namespace tavrel::cli
