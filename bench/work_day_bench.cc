// The work day's readers and reports, each beside one tokenizing pass over the same text:
//   BM_SaySentence        `WorkSay::sentence` of a 12-clause sentence against 200 open tasks
//   BM_SayTokensFloor     one `WorkSay::tokens` pass over the sentence and the 200 titles
//   BM_PlanOf200          `WorkPlan::plan` of 200 items and a 12-clause sentence
//   BM_DecisionRequest    `WorkSayDecision::request` with 30 long titles (masking included)
//   BM_DecisionTokensFloor one `tokens` pass over the 30 titles and the clauses
//   BM_ScoreYear          `WorkScore::score` and `text` of a year of facts
//
//   bench-work-day [--benchmark_filter=...]
//
// Titles are lines of the machine's own documentation, as window titles and notes are.
#include <benchmark/benchmark.h>

#include "bench/bench_data.h"
#include "memory/work/said_decision.h"
#include "memory/work/said_reader.h"
#include "memory/work/work_day_plan.h"
#include "memory/work/work_score_report.h"

using namespace tavrel;
using namespace tavrel::memory;

namespace {

constexpr int64_t kBenchNow = 1'773'144'000'000;

std::vector<WorkSay::Task> benchTasks(size_t n, size_t titleChars) {
  std::vector<std::string> lines = bench::documentationLines();
  std::vector<WorkSay::Task> out;
  for (size_t i = 0; i < n; ++i) {
    std::string title = lines[(i * 7) % lines.size()];
    while (title.size() < titleChars) title += " " + lines[(i * 7 + title.size()) % lines.size()];
    out.push_back(WorkSay::Task{static_cast<int64_t>(i + 1), title.substr(0, titleChars)});
  }
  return out;
}

std::string benchSentence(const std::vector<WorkSay::Task>& tasks) {
  std::vector<std::string> clauses = {"add call the landlord for tomorrow",
                                      "done ",
                                      "move to next week",
                                      "drop ",
                                      "first ",
                                      "today ",
                                      "отчёт сделал",
                                      "перенеси созвон на завтра",
                                      "добавь купить хлеб",
                                      "wrap up at 18:30",
                                      "plan the day",
                                      "mark done "};
  std::string out;
  for (size_t i = 0; i < clauses.size(); ++i) {
    std::vector<std::string> words = WorkSay::tokens(tasks[i * 13].title);
    std::string name = words.size() > 2 ? words[1] + " " + words[2] : "report";
    if (!out.empty()) out += ", ";
    out += clauses[i] + (clauses[i].back() == ' ' ? name : "");
  }
  return out;
}

void BM_SaySentence(benchmark::State& state) {
  std::vector<WorkSay::Task> tasks = benchTasks(200, 60);
  std::string sentence = benchSentence(tasks);
  for (auto _ : state) {
    benchmark::DoNotOptimize(WorkSay::sentence(sentence, tasks, kBenchNow));
  }
}
BENCHMARK(BM_SaySentence);

void BM_SayTokensFloor(benchmark::State& state) {
  std::vector<WorkSay::Task> tasks = benchTasks(200, 60);
  std::string sentence = benchSentence(tasks);
  for (auto _ : state) {
    size_t n = WorkSay::tokens(sentence).size();
    for (const auto& t : tasks) n += WorkSay::tokens(t.title).size();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_SayTokensFloor);

void BM_PlanOf200(benchmark::State& state) {
  std::vector<WorkSay::Task> tasks = benchTasks(200, 60);
  std::vector<WorkPlan::Item> items;
  for (const auto& t : tasks) {
    WorkPlan::Item item;
    item.id = t.id;
    item.title = t.title;
    item.priority = static_cast<double>(t.id % 17);
    if (t.id % 9 == 0) item.dueAt = kBenchNow;
    items.push_back(item);
  }
  WorkPlan::Day day{"2026-03-10", kBenchNow + 3'600'000, store::WorkPartOfDay::morning};
  std::string sentence = benchSentence(tasks);
  for (auto _ : state) benchmark::DoNotOptimize(WorkPlan::plan(items, sentence, day));
}
BENCHMARK(BM_PlanOf200);

WorkSay::Reading benchOpenReading(const std::vector<WorkSay::Task>& tasks) {
  WorkSay::Reading r;
  for (int i = 1; i <= 12; ++i) {
    r.open.push_back(WorkSay::Open{"c" + std::to_string(i),
                                   tasks[static_cast<size_t>(i)].title,
                                   std::nullopt,
                                   "name",
                                   {tasks[0].id, tasks[1].id}});
  }
  return r;
}

void BM_DecisionRequest(benchmark::State& state) {
  std::vector<WorkSay::Task> tasks = benchTasks(30, 200);
  WorkSay::Reading reading = benchOpenReading(tasks);
  platform::ZoneCalendar calendar("Europe/Berlin");
  privacy::Masker masker({}, true, true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(WorkSayDecision::request(reading, tasks, kBenchNow, calendar, masker));
  }
}
BENCHMARK(BM_DecisionRequest);

void BM_DecisionTokensFloor(benchmark::State& state) {
  std::vector<WorkSay::Task> tasks = benchTasks(30, 200);
  WorkSay::Reading reading = benchOpenReading(tasks);
  for (auto _ : state) {
    size_t n = 0;
    for (const auto& t : tasks) n += WorkSay::tokens(t.title).size();
    for (const auto& o : reading.open) n += WorkSay::tokens(o.clause).size();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_DecisionTokensFloor);

void BM_ScoreYear(benchmark::State& state) {
  store::WorkScoreFacts facts;
  facts.since = kBenchNow - 365 * 86'400'000LL;
  facts.now = kBenchNow;
  for (store::WorkSourceKind k : enumCases<store::WorkSourceKind>())
    facts.bySource[k] = {400, 300, 50};
  for (store::AttentionKind k : enumCases<store::AttentionKind>())
    facts.byAttention[k] = {900, 100, 300, 200};
  for (int i = 0; i < 3000; ++i)
    facts.completionLabels.push_back({0.5 + (i % 50) / 100.0, i % 7 != 0});
  facts.completionsAuto = 400;
  facts.completionsUndone = 30;
  for (const char* rule : {"verb", "generic", "reply_sent", "tool_closed", "screen_artifact"}) {
    facts.completionsByRule[rule] = {300, 200, 0};
  }
  facts.deadlines = {300, 120, 80, 150, 60};
  for (auto _ : state) {
    WorkScore s = WorkScore::score(facts, store::AttentionBudget::Appetite::balanced, 0.9);
    benchmark::DoNotOptimize(s.text());
  }
}
BENCHMARK(BM_ScoreYear);

}  // namespace

BENCHMARK_MAIN();
