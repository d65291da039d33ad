#include "flow/next_step/next_step_turn.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "llm/model_router.h"
#include "llm/router_test_support.h"

namespace tavrel::flow {
namespace {

using FlowTurnNext::Input;
using FlowTurnNext::Resolution;
using llm::DecisionAnswer;
using llm::DecisionResponse;
using llm::JSONValue;

TEST(FlowTurnNextText, CleaningAndSentences) {
  struct Case {
    std::string text, cleaned, firstSentence, lastSentence;
  };
  const std::vector<Case> cases = {
      {"  \u23FA **Done.**  Tests   pass\n", "Done. Tests pass", "Done. Tests pass",
       "Tests pass"},
      {"- * > # item one", "item one", "item one", "item one"},
      {"I updated the parser. Should I also fix the tests?",
       "I updated the parser. Should I also fix the tests?", "I updated the parser",
       "Should I also fix the tests?"},
      // A mark inside a version number ends nothing; later marks are not looked at.
      {"Bumped to v1.2 and done. Ok", "Bumped to v1.2 and done. Ok", "Bumped to v1.2 and done. Ok",
       "Bumped to v1.2 and done. Ok"},
      // A first sentence shorter than 12 characters gives the whole text; a last one of 7
      // characters or fewer too.
      {"Short one. The rest follows here", "Short one. The rest follows here",
       "Short one. The rest follows here", "The rest follows here"},
      {"The rest follows here. Yes?", "The rest follows here. Yes?", "The rest follows here",
       "The rest follows here. Yes?"},
      {"\u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440! \u0412\u0441\u0451 "
       "\u0433\u043E\u0442\u043E\u0432\u043E \u043A \u0440\u0435\u043B\u0438\u0437\u0443.",
       "\u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440! \u0412\u0441\u0451 "
       "\u0433\u043E\u0442\u043E\u0432\u043E \u043A \u0440\u0435\u043B\u0438\u0437\u0443.",
       "\u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440! \u0412\u0441\u0451 "
       "\u0433\u043E\u0442\u043E\u0432\u043E \u043A \u0440\u0435\u043B\u0438\u0437\u0443.",
       "\u0412\u0441\u0451 \u0433\u043E\u0442\u043E\u0432\u043E \u043A "
       "\u0440\u0435\u043B\u0438\u0437\u0443."},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FlowTurnNext::cleaned(c.text), c.cleaned);
    EXPECT_EQ(FlowTurnNext::firstSentence(c.cleaned), c.firstSentence);
    EXPECT_EQ(FlowTurnNext::lastSentence(c.cleaned), c.lastSentence);
  }
  EXPECT_EQ(FlowTurnNext::firstLine("\n\n  **Fix** the build  \nsecond"), "Fix the build");
}

TEST(FlowTurnNextText, QuestionsLastLinesAndHandovers) {
  struct Case {
    std::string report;
    std::optional<std::string> question, lastLine, handover;
  };
  const std::vector<Case> cases = {
      {"Done with the refactor.\nShall I push it?", "Shall I push it?", "Shall I push it?",
       std::nullopt},
      // Quotations and block quotes are no questions of the agent's.
      {"You asked:\n\u00ABwhy is it slow?\u00BB\n\"is it?\"", std::nullopt, "\"is it?\"",
       std::nullopt},
      // Only the last three lines are looked at.
      {"Ready to merge?\none\ntwo lines\nthree lines", std::nullopt, "three lines", std::nullopt},
      {"Wrote the draft to ~/Work/plan.md.\n\u041F\u0440\u043E\u0432\u0435\u0440\u044C "
       "\u0440\u0430\u0437\u0434\u0435\u043B 2, \u043F\u043E\u0436\u0430\u043B\u0443\u0439\u0441"
       "\u0442\u0430.",
       std::nullopt,
       "\u041F\u0440\u043E\u0432\u0435\u0440\u044C \u0440\u0430\u0437\u0434\u0435\u043B 2, "
       "\u043F\u043E\u0436\u0430\u043B\u0443\u0439\u0441\u0442\u0430.",
       "\u041F\u0440\u043E\u0432\u0435\u0440\u044C \u0440\u0430\u0437\u0434\u0435\u043B 2, "
       "\u043F\u043E\u0436\u0430\u043B\u0443\u0439\u0441\u0442\u0430"},
      {"The report is in notes.md.\nTake a look when you can", std::nullopt,
       "Take a look when you can", "Take a look when you can"},
      // A phrase must start a word: "recheck" hands nothing over, "reviewed" does.
      {"I will recheck later", std::nullopt, "I will recheck later", std::nullopt},
      {"Everything is reviewed now", std::nullopt, "Everything is reviewed now",
       "Everything is reviewed now"},
      {"ok", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    EXPECT_EQ(FlowTurnNext::lastQuestion(c.report), c.question);
    EXPECT_EQ(FlowTurnNext::askedSomething(c.report), c.question.has_value());
    EXPECT_EQ(FlowTurnNext::lastLine(c.report), c.lastLine);
    EXPECT_EQ(FlowTurnNext::handover(c.report), c.handover);
  }
}

TEST(FlowTurnNextText, FirstPersonPromisesAndNamedSentences) {
  struct Case {
    std::string text;
    bool firstPerson;
  };
  const std::vector<Case> cases = {
      {"I'll fill in the budget myself", true},
      {"then I check it", true},
      {"\u044F \u0441\u0430\u043C \u043F\u043E\u043F\u0440\u0430\u0432\u043B\u044E", true},
      // Russian first-person future, matched on the text itself, case-sensitively.
      {"\u0437\u0430\u0432\u0442\u0440\u0430 \u0434\u043E\u043F\u0438\u0448\u0443 "
       "\u0433\u043B\u0430\u0432\u0443",
       true},
      {"\u0417\u0430\u0432\u0442\u0440\u0430 \u0414\u043E\u043F\u0438\u0448\u0443", false},
      {"fix the header", false},
      {"Improve it", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FlowTurnNext::isFirstPerson(c.text), c.firstPerson);
  }
  Input input{"plan",
              "Done.",
              {"fix the header", "ok i do", "- I'll fill in the budget myself. Then rest"},
              "Codex"};
  EXPECT_EQ(FlowTurnNext::ownPromise(input), "I'll fill in the budget myself");

  EXPECT_EQ(FlowTurnNext::sentence("plan.md", "Intro\n\u2022 **Draft**: ~/Work/plan.md ( ) :\nx"),
            "Draft: ~/Work/plan.md");
  EXPECT_EQ(FlowTurnNext::sentence("plan.md", "See:\nplan.md"), "plan.md");
  EXPECT_EQ(FlowTurnNext::sentence("plan.md", " \u2014 : \n"), std::nullopt);
  EXPECT_EQ(FlowTurnNext::sentence("plan.md", "nothing here"), std::nullopt);
}

TEST(FlowTurnNext, RulesDecideAndWordTheStep) {
  struct Case {
    const char* name;
    Input input;
    Resolution expected;
  };
  const std::vector<Case> cases = {
      {"question",
       {"Refactor the parser", "Refactored it.\nShould I also update the docs?", {}, "Claude"},
       {FlowNextAct::replyToAgent, "Should I also update the docs?", "", std::nullopt,
        "Claude asked: \u00ABShould I also update the docs?\u00BB", "rules", std::nullopt,
        std::nullopt}},
      {"question wins over a document",
       {"x", "Draft in ~/Work/plan.md. Should I send it?", {}, "Claude"},
       {FlowNextAct::replyToAgent, "Should I send it?", "", std::nullopt,
        "Claude asked: \u00ABShould I send it?\u00BB", "rules", std::nullopt, std::nullopt}},
      {"hand-over",
       {"Write the plan", "Wrote ~/Work/plan.md\nPlease review the budget section", {}, "Codex"},
       {FlowNextAct::goToDocument, "Wrote ~/Work/plan.md", "Finder", "~/Work/plan.md",
        "Codex: \u00ABPlease review the budget section\u00BB", "rules", std::nullopt,
        std::nullopt}},
      {"own promise",
       {"Draft it, I'll fill in the numbers myself",
        "Draft is at https://docs.google.com/d/1",
        {"I'll fill in the numbers myself"},
        "Codex"},
       {FlowNextAct::goToDocument, "I'll fill in the numbers myself", "Google Docs",
        "https://docs.google.com/d/1", "Codex: \u00ABDraft is at https://docs.google.com/d/1\u00BB",
        "rules", std::nullopt, std::nullopt}},
      {"document without a reason",
       {"x", "Saved the log to build.log", {}, "Codex"},
       {FlowNextAct::nothingYet, "", "", std::nullopt,
        "Codex finished \u00B7 nothing asked of you.", "rules", std::nullopt, std::nullopt}},
      {"empty final message",
       {"x", "", {}, "Kiro"},
       {FlowNextAct::nothingYet, "", "", std::nullopt, "Kiro finished \u00B7 nothing asked of you.",
        "rules", std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Resolution got = FlowTurnNext::resolve(c.input);
    EXPECT_EQ(got.act, c.expected.act);
    EXPECT_EQ(got.title, c.expected.title);
    EXPECT_EQ(got.app, c.expected.app);
    EXPECT_EQ(got.url, c.expected.url);
    EXPECT_EQ(got.why, c.expected.why);
    EXPECT_EQ(got, c.expected);
  }
  // Replying without a question: the last line, or the request when there is none.
  Input report{"Fix the flaky test in CI please", "Ran the suite twice, all green", {}, "Claude"};
  Resolution reply = FlowTurnNext::resolution(FlowNextAct::replyToAgent, report, "decision", 0.8,
                                              FlowNextAct::replyToAgent);
  EXPECT_EQ(reply.title, "Ran the suite twice, all green");
  EXPECT_EQ(reply.why, "Claude: \u00ABRan the suite twice, all green\u00BB");
  EXPECT_EQ(reply.confidence, 0.8);
  report.report = "ok";
  reply = FlowTurnNext::resolution(FlowNextAct::replyToAgent, report, "rules", {}, {});
  EXPECT_EQ(reply.title, "Answer Claude: Fix the flaky test in CI please");
  EXPECT_EQ(reply.why, "Claude stopped and is waiting on you.");
  // A bare link is its own sentence; with nothing named at all the step opens nothing.
  Input bare{"x", "https://www.github.com/acme/tool/pull/12", {}, "Codex"};
  Resolution open = FlowTurnNext::resolution(FlowNextAct::goToDocument, bare, "rules", {}, {});
  EXPECT_EQ(open.title, "https://www.github.com/acme/tool/pull/12");
  EXPECT_EQ(open.app, "GitHub");
  EXPECT_EQ(open.why, "Codex: \u00ABhttps://www.github.com/acme/tool/pull/12\u00BB");
  bare.report = "";
  open = FlowTurnNext::resolution(FlowNextAct::goToDocument, bare, "rules", {}, {});
  EXPECT_EQ(open.title, "Open ");
  EXPECT_EQ(open.why, "Codex named it and finished.");
  EXPECT_EQ(open.url, "");
  EXPECT_EQ(FlowTurnNext::resolution(FlowNextAct::planned, bare, "rules", {}, {}).act,
            FlowNextAct::nothingYet);
}

std::vector<std::string> optionNames(const llm::DecisionRequest& request) {
  std::vector<std::string> names;
  for (const auto& option : request.questions.at(0).second.options()) names.push_back(option.name);
  return names;
}

TEST(FlowTurnNext, RequestOffersOnlyTheActsThatFit) {
  EXPECT_EQ(FlowTurnNext::request({"x", "", {}, "Claude"}), std::nullopt);
  auto plain = FlowTurnNext::request({"x", "All done.", {}, "Claude"});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->role, llm::ModelRole::nextStep);
  EXPECT_EQ(plain->modelPin, std::nullopt);
  ASSERT_EQ(plain->questions.size(), 1u);
  EXPECT_EQ(plain->questions[0].first, "lane_next");
  EXPECT_EQ(optionNames(*plain), (std::vector<std::string>{"reply_to_agent", "nothing_yet"}));
  EXPECT_EQ(plain->questions[0].second.instructions(), FlowTurnNext::instructions());

  std::string longReport(950, 'a');
  longReport += " see notes.md";
  std::vector<std::string> parts;
  for (int i = 0; i < 8; ++i) parts.push_back(std::string(250, 'p'));
  auto full = FlowTurnNext::request({std::string(700, 'r'), longReport, parts, "Codex"}, "pin-1");
  ASSERT_TRUE(full);
  EXPECT_EQ(optionNames(*full),
            (std::vector<std::string>{"reply_to_agent", "go_to_document", "nothing_yet"}));
  EXPECT_EQ(full->modelPin, "pin-1");
  const JSONValue& state = full->state;
  EXPECT_EQ(state["request"]->stringValue()->size(), 600u);
  EXPECT_EQ(*state["final_message"]->stringValue(),
            "[\u2026]\n" + longReport.substr(longReport.size() - 900));
  ASSERT_EQ(state["not_addressed"]->arrayValue()->size(), 6u);
  EXPECT_EQ(state["not_addressed"]->arrayValue()->front().stringValue()->size(), 200u);
  EXPECT_EQ(*state["documents"], JSONValue(JSONValue::Array{JSONValue("notes.md")}));
  EXPECT_EQ(*state["ends_with_a_question"], JSONValue(false));
  EXPECT_EQ(*state["agent"], JSONValue("Codex"));
}

DecisionResponse answered(std::string choice, std::map<std::string, double> probabilities,
                          double confidence, llm::ServedBy servedBy = llm::ServedBy::decision) {
  DecisionResponse response;
  response.servedBy = servedBy;
  response.answers.emplace(
      "lane_next",
      DecisionAnswer::makeChoice(std::move(choice), std::move(probabilities), confidence));
  return response;
}

TEST(FlowTurnNext, DecodeFollowsOnlyConfidentFittingAnswers) {
  // The rules say nothing yet; the document is a candidate.
  const Input turn{"Write the plan", "Wrote ~/Work/plan.md for you.", {}, "Codex"};
  const std::map<std::string, double> goes = {
      {"go_to_document", 0.7}, {"nothing_yet", 0.2}, {"reply_to_agent", 0.1}};
  struct Case {
    const char* name;
    DecisionResponse response;
    FlowNextAct act;
    std::string source;
    std::optional<double> confidence;
    std::optional<FlowNextAct> proposed;
  };
  const std::vector<Case> cases = {
      {"confident", answered("go_to_document", goes, 0.7), FlowNextAct::goToDocument, "decision",
       0.7, FlowNextAct::goToDocument},
      {"served by the adapter", answered("go_to_document", goes, 0.7, llm::ServedBy::adapter),
       FlowNextAct::goToDocument, "adapter", 0.7, FlowNextAct::goToDocument},
      {"below the threshold", answered("go_to_document", goes, 0.55), FlowNextAct::nothingYet,
       "rules", 0.55, FlowNextAct::goToDocument},
      {"a tie",
       answered("go_to_document",
                {{"go_to_document", 0.45}, {"nothing_yet", 0.45}, {"reply_to_agent", 0.1}}, 0.9),
       FlowNextAct::nothingYet, "rules", 0.9, FlowNextAct::goToDocument},
      {"a word that names no act", answered("later", {{"later", 1.0}}, 0.9),
       FlowNextAct::nothingYet, "rules", 0.9, std::nullopt},
      {"no answer", DecisionResponse{}, FlowNextAct::nothingYet, "rules", std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Resolution got = FlowTurnNext::decode(c.response, turn, FlowTurnNext::confidence);
    EXPECT_EQ(got.act, c.act);
    EXPECT_EQ(got.source, c.source);
    EXPECT_EQ(got.confidence, c.confidence);
    EXPECT_EQ(got.proposed, c.proposed);
  }
  // A confident act that does not fit the turn is proposed, not followed.
  const Input noDocument{"x", "All done here.", {}, "Codex"};
  Resolution got = FlowTurnNext::decode(answered("go_to_document", goes, 0.9), noDocument, 0.6);
  EXPECT_EQ(got.act, FlowNextAct::nothingYet);
  EXPECT_EQ(got.proposed, FlowNextAct::goToDocument);
  // A yes/no answer carries no confidence.
  DecisionResponse noul;
  noul.answers.emplace("lane_next", DecisionAnswer::makeNoul(0.9));
  got = FlowTurnNext::decode(noul, turn, 0.6);
  EXPECT_EQ(got.source, "rules");
  EXPECT_EQ(got.confidence, std::nullopt);
}

TEST(FlowTurnNext, TheRequestGoesThroughTheRouterToTheGateway) {
  using llm::testing::GatewayReply;
  llm::testing::StandInGateway gateway{{.token = llm::testing::kToken}};
  llm::testing::RecordingSleeper sleeper;
  llm::testing::UsageLog usage;
  llm::ModelsConfig config = llm::ModelsConfig::defaultConfig();
  config.roles[llm::ModelRole::nextStep] =
      llm::RoleAssignment{"claude-haiku-5-5", std::nullopt, false};
  llm::ModelRouter router(llm::testing::modelFor(gateway.baseURL()), config, usage.sink(),
                          llm::RouterEnvironment{nullptr, sleeper.sleeper(), {}});
  const Input turn{"Write the plan", "Wrote ~/Work/plan.md for you.", {}, "Codex"};
  auto reply = [](double confidence) {
    return GatewayReply::json(
        200, R"({"model":{"provider":"vexolin","id":"d-1"},"served_by":"decision",)"
             R"("answers":{"lane_next":{"type":"choice","choice":"go_to_document",)"
             R"("probabilities":{"go_to_document":0.8,"nothing_yet":0.1,"reply_to_agent":0.1},)"
             R"("confidence":)" +
                 std::to_string(confidence) +
                 R"(}},"usage":{"input_tokens":900,"output_tokens":3}})");
  };
  gateway.script("POST", "/v1/llm/decide", {reply(0.7), reply(0.55)});
  auto request = FlowTurnNext::request(turn);
  ASSERT_TRUE(request);
  Resolution first = FlowTurnNext::decode(router.decide(*request), turn, FlowTurnNext::confidence);
  EXPECT_EQ(first.act, FlowNextAct::goToDocument);
  EXPECT_EQ(first.source, "decision");
  EXPECT_EQ(first.url, "~/Work/plan.md");
  Resolution second = FlowTurnNext::decode(router.decide(*request), turn, FlowTurnNext::confidence);
  EXPECT_EQ(second.act, FlowNextAct::nothingYet);
  EXPECT_EQ(second.source, "rules");
  EXPECT_EQ(second.proposed, FlowNextAct::goToDocument);

  auto requests = gateway.requests();
  ASSERT_EQ(requests.size(), 2u);
  std::optional<JSONValue> body = JSONValue::parse(requests[0].body);
  ASSERT_TRUE(body);
  const JSONValue* question = (*(*body)["questions"])["lane_next"];
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(*(*body)["state"], FlowTurnNext::state(turn));
}

}  // namespace
}  // namespace tavrel::flow
