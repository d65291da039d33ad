#include "flow/next_step/task_judge.h"

#include <gtest/gtest.h>

#include "llm/model_router.h"
#include "llm/router_test_support.h"

#include <string>
#include <vector>

namespace tavrel::flow {
namespace {

using llm::DecisionAnswer;
using llm::DecisionResponse;

constexpr int64_t kJudgeNow = 1'700'000'000'000;

FlowTaskCandidate row(std::string id) {
  return {.id = std::move(id), .title = "Fix the login page", .app = "Ghostty"};
}

TEST(FlowTaskQueueJudge, RequestForTheFirstTwelveRows) {
  std::vector<FlowTaskCandidate> rows;
  for (int i = 1; i <= 13; ++i) rows.push_back(row("lane:" + std::to_string(i)));
  auto plain = FlowTaskQueueJudge::request(rows, kJudgeNow, false);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->questions.size(), 24u);
  EXPECT_EQ(plain->role, llm::ModelRole::flowSensor);
  EXPECT_EQ(plain->questions[0].first, "kind_1");
  EXPECT_EQ(plain->questions[23].first, "status_12");
  auto ranked = FlowTaskQueueJudge::request(rows, kJudgeNow, true);
  EXPECT_EQ(ranked->questions.size(), 36u);
  EXPECT_EQ(ranked->questions[2].first, "rank_1");
  EXPECT_EQ(ranked->questions[2].second.vocabulary(),
            (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  const llm::JSONValue* rowsJSON = nullptr;
  for (const auto& [k, v] : *ranked->state.objectValue()) {
    if (k == "rows") rowsJSON = &v;
  }
  ASSERT_TRUE(rowsJSON);
  EXPECT_EQ(rowsJSON->arrayValue()->size(), 12u);
  EXPECT_FALSE(FlowTaskQueueJudge::request({}, kJudgeNow, true));
}

// The keys of one row object of the state.
std::vector<std::string> keysOf(const FlowTaskCandidate& c) {
  llm::JSONValue state = FlowTaskQueueJudge::state({c}, kJudgeNow);
  std::vector<std::string> keys;
  for (const auto& [k, v] : *state.objectValue()) {
    if (k != "rows") continue;
    for (const auto& [key, value] : *(*v.arrayValue())[0].objectValue()) keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(FlowTaskQueueJudge, StateRows) {
  FlowTaskCandidate typed = row("next:1");
  typed.source = FlowTaskSource::list;
  typed.next = FlowTaskNext{1, FlowNextAct::planned};
  EXPECT_EQ(keysOf(typed),
            (std::vector<std::string>{"app", "came_from", "n", "title", "what_comes_next"}));
  llm::JSONValue state = FlowTaskQueueJudge::state({typed}, kJudgeNow);
  EXPECT_NE(state.jsonText().find("a plan they typed themselves today"), std::string::npos);

  FlowTaskCandidate asked = row("lane:1");
  asked.pending = FlowPending::needsInput;
  asked.next = FlowTaskNext{2, FlowNextAct::nothingYet};
  asked.run = FlowRun::finished;
  asked.focus = FlowFocus::front;
  asked.pinned = asked.byHand = asked.unconfirmed = true;
  asked.count = 3;
  asked.waitingSince = kJudgeNow - 3 * 3600000;
  asked.lastTouchedAt = kJudgeNow + 1;
  asked.lines = {"a", "b", "c", "d"};
  EXPECT_EQ(keysOf(asked),
            (std::vector<std::string>{"agent", "app", "came_from", "done_by_hand", "lines", "n",
                                      "nothing_has_confirmed_this_is_work", "on_screen_now",
                                      "pinned_by_the_person", "sentences_rolled_up", "title",
                                      "waiting_since", "what_comes_next"}));
  asked.next.reset();
  EXPECT_NE(FlowTaskQueueJudge::state({asked}, kJudgeNow)
                .jsonText()
                .find("\"waiting_for\":\"this person's answer\""),
            std::string::npos);
}

TEST(FlowTaskQueueJudge, MostProbableAndScore) {
  auto choice = [](std::map<std::string, double> p, double c) {
    std::string first = p.begin()->first;
    return DecisionAnswer::makeChoice(first, std::move(p), c);
  };
  DecisionAnswer tie = choice({{"main", 0.5}, {"secondary", 0.5}}, 0.9);
  EXPECT_EQ(FlowTaskQueueJudge::mostProbable(&tie, 0.6), std::nullopt);
  DecisionAnswer unsure = choice({{"main", 0.7}, {"secondary", 0.3}}, 0.59);
  EXPECT_EQ(FlowTaskQueueJudge::mostProbable(&unsure, 0.6), std::nullopt);
  DecisionAnswer sure = choice({{"main", 0.7}, {"secondary", 0.3}}, 0.6);
  EXPECT_EQ(FlowTaskQueueJudge::mostProbable(&sure, 0.6), "main");
  EXPECT_EQ(FlowTaskQueueJudge::mostProbable(nullptr, 0.6), std::nullopt);
  DecisionAnswer noul = DecisionAnswer::makeNoul(0.9);
  EXPECT_EQ(FlowTaskQueueJudge::mostProbable(&noul, 0.6), std::nullopt);

  DecisionAnswer next = DecisionAnswer::makeScore(3, {}, {{"3", 1.0}}, 0.8);
  EXPECT_EQ(FlowTaskQueueJudge::score(&next, 0.6), 0.75);
  DecisionAnswer high = DecisionAnswer::makeScore(9, {}, {{"4", 1.0}}, 0.8);
  EXPECT_EQ(FlowTaskQueueJudge::score(&high, 0.6), 1.0);
  DecisionAnswer low = DecisionAnswer::makeScore(-1, {}, {{"0", 1.0}}, 0.8);
  EXPECT_EQ(FlowTaskQueueJudge::score(&low, 0.6), 0.0);
  EXPECT_EQ(FlowTaskQueueJudge::score(&sure, 0.6), std::nullopt);
}

TEST(FlowTaskQueueJudge, DecodeKeepsRulesWhereTheModelIsUnsure) {
  std::vector<FlowTaskCandidate> rows = {row("lane:1"), row("next:2"), row("lane:3")};
  rows[1].next = FlowTaskNext{2, FlowNextAct::planned};
  FlowTaskJudgement rule{FlowTaskKind::secondary, FlowTaskStatus::inProgress, 0.4};
  std::map<std::string, FlowTaskJudgement> rules = {{"lane:1", rule}, {"next:2", rule}};
  DecisionResponse response;
  response.model.id = "gpt-5.5";
  response.usage = llm::Usage(20000, 100);
  for (int n = 1; n <= 3; ++n) {
    std::string k = std::to_string(n);
    response.answers.emplace(
        "kind_" + k, DecisionAnswer::makeChoice("main", {{"main", 0.9}, {"noise", 0.1}}, 0.9));
    response.answers.emplace(
        "status_" + k,
        DecisionAnswer::makeChoice("done", {{"done", 0.5}, {"in_progress", 0.5}}, 0.9));
    response.answers.emplace("rank_" + k, DecisionAnswer::makeScore(3, {}, {{"3", 1.0}}, 0.9));
  }
  auto judged = FlowTaskQueueJudge::decode(response, rows, rules, FlowTaskQueueJudge::confidence);
  EXPECT_EQ(judged.size(), 2u) << "a row without a rule judgement gets none";
  EXPECT_EQ(judged.at("lane:1"),
            (FlowTaskJudgement{FlowTaskKind::main, FlowTaskStatus::inProgress, 0.75}));
  EXPECT_EQ(judged.at("next:2"), rule);

  response.servedBy = llm::ServedBy::adapter;
  judged = FlowTaskQueueJudge::decode(response, rows, rules, FlowTaskQueueJudge::confidence);
  EXPECT_EQ(judged.at("lane:1").rank, 0.4) << "an adapter's rank is ignored";
  EXPECT_EQ(judged.at("lane:1").kind, FlowTaskKind::main);

  EXPECT_DOUBLE_EQ(*FlowTaskQueueJudge::cost(response), 0.025);
  response.model.id = "other";
  EXPECT_EQ(FlowTaskQueueJudge::cost(response), std::nullopt);
}

TEST(FlowTaskQueueJudge, TheRequestGoesThroughTheRouterToTheGateway) {
  using llm::testing::GatewayReply;
  llm::testing::StandInGateway gateway{{.token = llm::testing::kToken}};
  llm::testing::RecordingSleeper sleeper;
  llm::testing::UsageLog usage;
  llm::ModelsConfig config = llm::ModelsConfig::defaultConfig();
  config.roles[llm::ModelRole::flowSensor] =
      llm::RoleAssignment{"claude-haiku-5-5", std::nullopt, false};
  llm::ModelRouter router(llm::testing::modelFor(gateway.baseURL()), config, usage.sink(),
                          llm::RouterEnvironment{nullptr, sleeper.sleeper(), {}});
  std::vector<FlowTaskCandidate> rows = {row("lane:1")};
  FlowTaskJudgement rule{FlowTaskKind::secondary, FlowTaskStatus::inProgress, 0.4};
  std::map<std::string, FlowTaskJudgement> rules = {{"lane:1", rule}};
  gateway.script(
      "POST", "/v1/llm/decide",
      {GatewayReply::json(
          200, R"({"model":{"provider":"vexolin","id":"gpt-5.5"},"served_by":"decision",)"
               R"("answers":{"kind_1":{"type":"choice","choice":"main",)"
               R"("probabilities":{"main":0.8,"secondary":0.1,"noise":0.1},"confidence":0.8},)"
               R"("status_1":{"type":"choice","choice":"done",)"
               R"("probabilities":{"waiting_on_me":0.1,"in_progress":0.1,"done":0.8},)"
               R"("confidence":0.8},"rank_1":{"type":"score","score":4,)"
               R"("probabilities":{"0":0,"1":0,"2":0,"3":0,"4":1.0},"legend":{"0":"not now",)"
               R"("1":"some time this week","2":"today","3":"next","4":"right now"},)"
               R"("confidence":0.8}},)"
               R"("usage":{"input_tokens":20000,"output_tokens":9}})")});
  auto request = FlowTaskQueueJudge::request(rows, kJudgeNow, true);
  ASSERT_TRUE(request);
  auto judged = FlowTaskQueueJudge::decode(router.decide(*request), rows, rules,
                                           FlowTaskQueueJudge::confidence);
  EXPECT_EQ(judged.at("lane:1"),
            (FlowTaskJudgement{FlowTaskKind::main, FlowTaskStatus::done, 1.0}));
  auto requests = gateway.requests();
  ASSERT_EQ(requests.size(), 1u);
  auto body = llm::JSONValue::parse(requests[0].body);
  ASSERT_TRUE(body);
  EXPECT_EQ(*(*body)["state"], request->state);
}

}  // namespace
}  // namespace tavrel::flow
