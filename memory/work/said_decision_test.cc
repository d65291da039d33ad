#include "memory/work/said_decision.h"

#include <gtest/gtest.h>

#include <mutex>

#include "memory/work/said_reader.h"
#include "memory/work/work_model_test_support.h"
#include "platform/log.h"

namespace tavrel::memory::WorkSayDecision {
namespace {

using llm::DecisionAnswer;
using llm::DecisionResponse;
using store::WorkState;
using WorkSay::Command;
using WorkSay::Open;
using WorkSay::Reading;
using WorkSay::Target;

// 2026-03-10 12:00 UTC, a Tuesday.
constexpr int64_t kDecisionNow = 1'773'144'000'000;

DecisionAnswer answer(std::string choice, std::map<std::string, double> p) {
  return DecisionAnswer::makeChoice(std::move(choice), std::move(p), 0.9);
}

WorkSay::Task decisionTask(int64_t id, std::string title, WorkState state = WorkState::queued) {
  return WorkSay::Task{id, std::move(title), state};
}

// A choice over every option: the given probabilities, the rest shared by the others.
DecisionAnswer over(const std::vector<std::string>& options, std::string choice,
                    std::map<std::string, double> given) {
  double rest = 1;
  for (const auto& [k, v] : given) rest -= v;
  size_t others = options.size() - given.size();
  for (const std::string& o : options) {
    if (!given.count(o)) given[o] = others ? rest / static_cast<double>(others) : 0;
  }
  return answer(std::move(choice), std::move(given));
}

privacy::Masker decisionMasker() { return privacy::Masker({}, true, true); }

TEST(SaidDecisionTest, AcceptsOnlyClearChoices) {
  const std::vector<std::string>& options = acts();
  struct Case {
    const char* name;
    DecisionAnswer a;
    double floor, margin;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"0.7 against 0.5", answer("drop", {{"drop", 0.7}, {"done", 0.2}, {"none", 0.1}}), 0.6, 0.15,
       "drop"},
      {"0.7 against 0.6 is refused", answer("drop", {{"drop", 0.7}, {"done", 0.6}}), 0.6, 0.15,
       std::nullopt},
      {"0.55 is below the floor", answer("drop", {{"drop", 0.55}}), 0.6, 0.15, std::nullopt},
      {"bounds are inclusive", answer("drop", {{"drop", 0.6}, {"done", 0.3}}), 0.6, 0.15, "drop"},
      {"no other probability", answer("drop", {{"drop", 0.7}}), 0.7, 0.2, "drop"},
      {"not an option", answer("t9", {{"t9", 1.0}}), 0.6, 0.15, std::nullopt},
      {"a missing probability counts as 0", answer("drop", {{"done", 0.1}}), 0.6, 0.15,
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chosen(c.a, options, c.floor, c.margin), c.want) << c.name;
  }
  EXPECT_EQ(chosen(DecisionAnswer::makeNoul(0.9), options, 0.6, 0.15), std::nullopt);
}

TEST(SaidDecisionTest, KeepsTwoCandidates) {
  DecisionAnswer spread = answer("t6", {{"t5", 0.1}, {"t6", 0.5}, {"t7", 0.35}, {"none", 0.05}});
  EXPECT_EQ(kept({5, 6, 7}, &spread), (std::vector<int64_t>{6, 7}));
  DecisionAnswer thin = answer("t6", {{"t5", 0.1}, {"t6", 0.4}, {"t7", 0.3}, {"none", 0.2}});
  EXPECT_EQ(kept({5, 6, 7}, &thin), (std::vector<int64_t>{5, 6}));
  EXPECT_EQ(kept({5, 6, 7}, nullptr), (std::vector<int64_t>{5, 6}));
  EXPECT_EQ(kept({5}, &spread), (std::vector<int64_t>{5}));
}

TEST(SaidDecisionTest, BuildsQuestionsAndState) {
  platform::ZoneCalendar utc("UTC");
  Reading reading;
  reading.language = WorkLanguage::ru;
  reading.commands = {Command{WorkVerb::done, Target::task(3), {}, {}, "c1"}};
  reading.open = {Open{"c2", "mail bob@example.com", std::nullopt, "mail", {12, 40}},
                  Open{"c3", "готово", WorkVerb::done, "", {}}};
  std::vector<WorkSay::Task> tasks = {decisionTask(40, "Write to bob@example.com"),
                                      decisionTask(12, "Mail"),
                                      decisionTask(7, "Done task", WorkState::done)};
  tasks[1].dueAt = kDecisionNow - 86'400'000;
  tasks[0].scheduledFor = "2026-03-10";
  auto r = request(reading, tasks, kDecisionNow, utc, decisionMasker());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->role, llm::ModelRole::workCommand);
  EXPECT_EQ(r->questionKeys(), (std::vector<std::string>{"act_c2", "target_c2", "target_c3"}));
  std::vector<std::string> targetOptions;
  for (const auto& o : r->questions[1].second.options()) targetOptions.push_back(o.name);
  EXPECT_EQ(targetOptions, (std::vector<std::string>{"t12", "t40", "new", "none"}));
  EXPECT_EQ(r->questions[1].second.options()[0].description, "the task whose id is t12");
  EXPECT_EQ(r->questions[2].second.options().size(), 2u);
  EXPECT_EQ(r->questions[0].second.options().size(), 12u);
  const llm::JSONValue& s = r->state;
  EXPECT_EQ(*s["language"]->stringValue(), "ru");
  EXPECT_EQ(*s["today"]->stringValue(), "2026-03-10");
  EXPECT_EQ(*s["weekday"]->stringValue(), "вторник");
  std::string text = s.jsonText();
  EXPECT_EQ(text.find("bob@example.com"), std::string::npos) << text;
  // Rows keep the list's order; the done task is not shown.
  const auto* rows = s["tasks"]->arrayValue();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(*(*rows)[0]["id"]->stringValue(), "t40");
  EXPECT_EQ((*rows)[0]["today"]->boolValue(), true);
  EXPECT_EQ(*(*rows)[1]["due"]->stringValue(), "overdue");
  EXPECT_EQ(due(std::nullopt, kDecisionNow, utc), "none");
  EXPECT_EQ(due(kDecisionNow + 3'600'000, kDecisionNow, utc), "today");
  EXPECT_EQ(due(kDecisionNow + 86'400'000, kDecisionNow, utc), "later");
  EXPECT_EQ(weekday(kDecisionNow, utc, WorkLanguage::en), "Tuesday");

  Reading settledOnly;
  settledOnly.commands = reading.commands;
  EXPECT_FALSE(request(settledOnly, tasks, kDecisionNow, utc, decisionMasker()));
}

TEST(SaidDecisionTest, StateStopsAtTheFirstTaskPastTheLimit) {
  platform::ZoneCalendar utc("UTC");
  std::vector<WorkSay::Task> tasks;
  for (int i = 1; i <= 30; ++i) {
    size_t length = i == 25 ? 2000 : 350;
    tasks.push_back(decisionTask(i, std::string(length, 'a')));
  }
  tasks.push_back(decisionTask(99, "short"));
  std::vector<Open> open = {Open{"c1", "x", std::nullopt, "x", {30}}};
  llm::JSONValue s = state(open, tasks, kDecisionNow, utc, WorkLanguage::en, decisionMasker());
  EXPECT_LE(s.jsonText().size(), Limits::maxStateChars);
  const auto* rows = s["tasks"]->arrayValue();
  // The candidate first; then tasks 1 to 20 or so until the long 25th does not fit.
  std::vector<std::string> ids;
  for (const auto& row : *rows) ids.push_back(*row["id"]->stringValue());
  EXPECT_EQ(ids.back(), "t30");  // rows are in list order: the candidate, last in the list
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "t99"), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "t25"), 0);
}

Reading decisionReading() {
  Reading r;
  r.commands = {Command{WorkVerb::done, Target::task(1), {}, {}, "c1 text"},
                Command{WorkVerb::drop, Target::task(2), {}, {}, "c3 text"}};
  r.open = {Open{"c2", "c2 text", std::nullopt, "the quarterly report", {5, 6, 7, 8}},
            Open{"c4", "c4 text", WorkVerb::done, "report", {5, 6}}};
  return r;
}

std::vector<WorkSay::Task> decisionTasks() {
  std::vector<WorkSay::Task> out;
  for (int64_t id : {1, 2, 5, 6, 7, 8})
    out.push_back(decisionTask(id, "Task " + std::to_string(id)));
  return out;
}

TEST(SaidDecisionTest, AppliesClearAnswersInPlace) {
  DecisionResponse response;
  response.answers["act_c2"] = answer("done", {{"done", 0.9}, {"none", 0.1}});
  response.answers["target_c2"] = answer("t6", {{"t6", 0.9}, {"none", 0.1}});
  response.answers["target_c4"] = answer("t5", {{"t5", 0.95}, {"t6", 0.05}});
  Reading got = apply(response, decisionReading(), decisionTasks());
  ASSERT_EQ(got.commands.size(), 4u);
  EXPECT_EQ(got.commands[0].clause, "c1 text");
  EXPECT_EQ(got.commands[1], (Command{WorkVerb::done, Target::task(6), {}, {}, "c2 text"}));
  EXPECT_EQ(got.commands[2].clause, "c3 text");
  EXPECT_EQ(got.commands[3], (Command{WorkVerb::done, Target::task(5), {}, {}, "c4 text"}));
  EXPECT_TRUE(got.open.empty());
}

TEST(SaidDecisionTest, LeavesUnclearOrForeignAnswersOpen) {
  struct Case {
    const char* name;
    DecisionResponse response;
    size_t commands;
    std::optional<WorkVerb> c2verb;
    std::vector<int64_t> c2candidates = {5, 6};
  };
  auto make = [](std::map<std::string, DecisionAnswer> answers,
                 llm::ServedBy servedBy = llm::ServedBy::decision) {
    DecisionResponse r;
    r.answers = std::move(answers);
    r.servedBy = servedBy;
    return r;
  };
  const Case cases[] = {
      {"a task not offered",
       make({{"act_c2", answer("done", {{"done", 1}})}, {"target_c2", answer("t9", {{"t9", 1}})}}),
       2, WorkVerb::done},
      {"the adapter beyond the third candidate",
       make({{"act_c2", answer("done", {{"done", 1}})}, {"target_c2", answer("t8", {{"t8", 1}})}},
            llm::ServedBy::adapter),
       2,
       WorkVerb::done,
       {8, 5}},
      {"new with the act done",
       make(
           {{"act_c2", answer("done", {{"done", 1}})}, {"target_c2", answer("new", {{"new", 1}})}}),
       2, WorkVerb::done},
      {"an unclear act", make({{"act_c2", answer("done", {{"done", 0.5}, {"drop", 0.5}})}}), 2,
       std::nullopt},
  };
  for (const Case& c : cases) {
    Reading got = apply(c.response, decisionReading(), decisionTasks());
    EXPECT_EQ(got.commands.size(), c.commands) << c.name;
    ASSERT_EQ(got.open.size(), 2u) << c.name;
    EXPECT_EQ(got.open[0].verb, c.c2verb) << c.name;
    EXPECT_EQ(got.open[0].candidates, c.c2candidates) << c.name;
  }
  // The decision may name the fourth candidate; a closed task is never named.
  Reading fourth = apply(
      make({{"act_c2", answer("done", {{"done", 1}})}, {"target_c2", answer("t8", {{"t8", 1}})}}),
      decisionReading(), decisionTasks());
  EXPECT_EQ(fourth.commands[1].target, Target::task(8));
  std::vector<WorkSay::Task> closed = decisionTasks();
  closed[5].state = WorkState::done;
  EXPECT_EQ(apply(make({{"act_c2", answer("done", {{"done", 1}})},
                        {"target_c2", answer("t8", {{"t8", 1}})}}),
                  decisionReading(), closed)
                .commands.size(),
            2u);
  // "new" with "add" makes a title from the clause's name; show_today needs no task.
  Reading added = apply(
      make({{"act_c2", answer("add", {{"add", 1}})}, {"target_c2", answer("new", {{"new", 1}})}}),
      decisionReading(), decisionTasks());
  EXPECT_EQ(added.commands[1].target, Target::added("Quarterly report"));
  Reading shown = apply(make({{"act_c2", answer("show_today", {{"show_today", 1}})},
                              {"target_c2", answer("t5", {{"t5", 1}})}}),
                        decisionReading(), decisionTasks());
  EXPECT_EQ(shown.commands[1],
            (Command{WorkVerb::showToday, Target::nothing(), {}, {}, "c2 text"}));
}

std::mutex gDecisionLogMutex;
std::vector<std::string> gDecisionLog;

void decisionSink(platform::LogLevel, std::string_view category, std::string_view message) {
  std::lock_guard lock(gDecisionLogMutex);
  if (category == "memory") gDecisionLog.emplace_back(message);
}

struct DecisionLogCapture {
  DecisionLogCapture() {
    gDecisionLog.clear();
    platform::setLogLevel(platform::LogLevel::info);
    platform::setLogSink(decisionSink);
  }
  ~DecisionLogCapture() {
    platform::setLogSink(nullptr);
    platform::setLogLevel(platform::LogLevel::off);
  }
};

// A client that answers every decision with one response, unchecked.
class DecisionAnswering final : public LLMClient {
 public:
  explicit DecisionAnswering(DecisionResponse response) : response_(std::move(response)) {}
  llm::ChatResponse complete(llm::ModelRole, const std::vector<llm::ChatMessage>&,
                             const llm::GenerationOptions&, std::stop_token) const override {
    throw std::runtime_error("no chat");
  }
  DecisionResponse decide(const llm::DecisionRequest&, std::stop_token) const override {
    return response_;
  }
  bool isBatch(llm::ModelRole) const override { return false; }

 private:
  DecisionResponse response_;
};

llm::testing::GatewayReply decisionReply(const DecisionResponse& response) {
  DecisionResponse r = response;
  r.model = llm::ModelRef{llm::ProviderID::gateway, "decide-model"};
  return llm::testing::GatewayReply::json(200, r.json().jsonText());
}

TEST(SaidDecisionTest, SettlesThroughTheGateway) {
  modeltest::WorkModelRig rig;
  DecisionLogCapture capture;
  platform::ZoneCalendar utc("UTC");
  std::vector<WorkSay::Task> tasks = {decisionTask(1, "Quarterly report"),
                                      decisionTask(2, "Report to Anna")};
  Reading reading = WorkSay::sentence("report", tasks, kDecisionNow);
  ASSERT_EQ(reading.open.size(), 1u);
  ASSERT_EQ(reading.open[0].candidates, (std::vector<int64_t>{1, 2}));

  DecisionResponse clear;
  const std::vector<std::string> targets = {"t1", "t2", "new", "none"};
  clear.answers["act_c1"] = over(acts(), "done", {{"done", 0.9}});
  clear.answers["target_c1"] = over(targets, "t2", {{"t2", 0.9}});
  rig.gateway.script("POST", "/v1/llm/decide", {decisionReply(clear)});
  Settled s = settle(rig.client, reading, tasks, kDecisionNow, utc);
  ASSERT_TRUE(s.response);
  ASSERT_EQ(s.reading.commands.size(), 1u);
  EXPECT_EQ(s.reading.commands[0], (Command{WorkVerb::done, Target::task(2), {}, {}, "report"}));
  EXPECT_EQ(modeltest::bodyText(modeltest::requestBody(rig.gateway.requests().back()), "role"),
            "work_command");

  DecisionResponse unclear;
  unclear.answers["act_c1"] = over(acts(), "done", {{"done", 0.5}, {"drop", 0.4}});
  unclear.answers["target_c1"] = over(targets, "t2", {{"t1", 0.45}, {"t2", 0.55}});
  rig.gateway.script("POST", "/v1/llm/decide", {decisionReply(unclear)});
  s = settle(rig.client, reading, tasks, kDecisionNow, utc);
  EXPECT_TRUE(s.reading.commands.empty());
  ASSERT_EQ(s.reading.open.size(), 1u);
  EXPECT_EQ(s.reading.open[0].verb, std::nullopt);
  EXPECT_EQ(s.reading.open[0].candidates, (std::vector<int64_t>{2, 1}));

  DecisionResponse missing;
  missing.answers["act_c1"] = over(acts(), "done", {{"done", 1}});
  // The gateway client refuses such an answer itself; a client that passes it on meets the
  // decision's own check.
  DecisionAnswering passing(missing);
  s = settle(passing, reading, tasks, kDecisionNow, utc);
  EXPECT_EQ(s.reading, reading);
  EXPECT_TRUE(s.request);
  EXPECT_FALSE(s.response);

  rig.gateway.script("POST", "/v1/llm/decide",
                     {llm::testing::GatewayReply::json(400, R"({"error":"bad"})")});
  s = settle(rig.client, reading, tasks, kDecisionNow, utc);
  EXPECT_EQ(s.reading, reading);
  EXPECT_FALSE(s.response);

  std::lock_guard lock(gDecisionLogMutex);
  EXPECT_EQ(gDecisionLog, (std::vector<std::string>{
                              "work_command: the answer broke the invariants; the reading stands",
                              "work_command: unserved; the reading stands"}));
}

TEST(SaidDecisionTest, AdapterAnswersStayWithinTheTopThree) {
  modeltest::WorkModelRig rig;
  platform::ZoneCalendar utc("UTC");
  std::vector<WorkSay::Task> tasks;
  for (int i = 1; i <= 4; ++i) tasks.push_back(decisionTask(i, "Report " + std::to_string(i)));
  Reading reading = WorkSay::sentence("done report", tasks, kDecisionNow);
  ASSERT_EQ(reading.open.size(), 1u);
  DecisionResponse adapter;
  adapter.servedBy = llm::ServedBy::adapter;
  const std::vector<std::string> targets = {"t1", "t2", "t3", "t4", "new", "none"};
  adapter.answers["target_c1"] = over(targets, "t4", {{"t4", 1}});
  rig.gateway.script("POST", "/v1/llm/decide", {decisionReply(adapter)});
  Settled s = settle(rig.client, reading, tasks, kDecisionNow, utc);
  EXPECT_TRUE(s.response);
  EXPECT_TRUE(s.reading.commands.empty());
  adapter.answers["target_c1"] = over(targets, "t3", {{"t3", 1}});
  rig.gateway.script("POST", "/v1/llm/decide", {decisionReply(adapter)});
  s = settle(rig.client, reading, tasks, kDecisionNow, utc);
  ASSERT_EQ(s.reading.commands.size(), 1u);
  EXPECT_EQ(s.reading.commands[0].target, Target::task(3));
}

}  // namespace
}  // namespace tavrel::memory::WorkSayDecision
