#include "llm/decision_models.h"

#include <gtest/gtest.h>

#include "llm/gateway_test_support.h"
#include "llm/golden_test_support.h"

// Designated initializers leave the other members at their defaults, as intended.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tavrel::llm {
namespace {

using testing::errorOf;
using testing::GatewayReply;
using testing::StandInGateway;

JSONValue parse(std::string_view text) { return *JSONValue::parse(text); }

// A question from its wire JSON, built directly (the wire reader refuses a choice of one
// option, which the mock still answers).
DecisionQuestion questionFrom(const JSONValue& q) {
  const std::string& type = *q["type"]->stringValue();
  const JSONValue& instructions = *q["instructions"];
  if (type == "choice") {
    std::vector<DecisionOption> options;
    for (const auto& [name, description] : *q["criteria"]->objectValue())
      options.push_back({name, std::nullopt});
    return DecisionQuestion::makeChoice(instructions, std::move(options));
  }
  if (type == "score")
    return DecisionQuestion::makeScore(instructions, *q["criteria"]->arrayValue());
  return DecisionQuestion::makeNoul(instructions, std::nullopt, std::nullopt);
}

TEST(MockDecisionModel, MatchesCPythonHashlib) {
  JSONValue cases = parse(testing::readGolden("mock_decisions.golden.json"));
  ASSERT_TRUE(cases.arrayValue());
  ASSERT_EQ(cases.arrayValue()->size(), 4u);
  MockDecisionModel mock;
  for (const JSONValue& c : *cases.arrayValue()) {
    const JSONValue& wire = *c["request"];
    DecisionRequest request;
    request.role = ModelRole::memorySelect;
    request.state = *wire["state"];
    for (const auto& [key, q] : *wire["questions"]->objectValue())
      request.questions.emplace_back(key, questionFrom(q));
    for (const auto& [key, fraction] : *c["fractions"]->objectValue())
      EXPECT_EQ(MockDecisionModel::hash(request.state.data() + std::string(1, '\0') + key),
                *fraction.doubleValue())
          << key;
    std::optional<DecisionResponse> expected = DecisionResponse::fromJSON(*c["response"]);
    ASSERT_TRUE(expected);
    DecisionResponse got = mock.decide(request);
    EXPECT_EQ(got, *expected) << got.json().jsonText() << "\n" << expected->json().jsonText();
    EXPECT_FALSE(got.invariantViolation(request.questions))
        << *got.invariantViolation(request.questions);
  }
}

TEST(MockDecisionModel, Rules) {
  EXPECT_EQ(MockDecisionModel::spread({}, "a"), (std::map<std::string, double>{}));
  EXPECT_EQ(MockDecisionModel::spread({"a"}, "b"), (std::map<std::string, double>{{"a", 0.0}}));
  for (auto [fraction, noul] : {std::pair{0.125, 0.13}, {0.994, 0.99}, {0.995, 1.0}, {0.0, 0.0}})
    EXPECT_EQ(MockDecisionModel::answer(DecisionQuestion::noul("q"), fraction).noul(), noul);
  // Repeated option names count once; empty questions answer without failing.
  DecisionAnswer repeated = MockDecisionModel::answer(
      DecisionQuestion::choice("q", {{"a", std::nullopt}, {"b", std::nullopt}, {"a", "again"}}),
      0.99);
  EXPECT_EQ(repeated.choice(), "b");
  EXPECT_EQ(*repeated.probabilities(), (std::map<std::string, double>{{"a", 0.5}, {"b", 0.5}}));
  EXPECT_EQ(MockDecisionModel::answer(DecisionQuestion::choice("q", {}), 0.5).choice(), "");
  EXPECT_EQ(MockDecisionModel::answer(DecisionQuestion::makeScore("q", {}), 0.5).score(), 0);

  MockDecisionModel mock;
  EXPECT_EQ(mock.ref(), (ModelRef{ProviderID::vexolin, "mock-decision"}));
  DecisionRequest request;
  request.state = parse(R"({"b":1,"a":2})");
  request.questions = {{"x", DecisionQuestion::noul("q")}, {"y", DecisionQuestion::noul("q")}};
  DecisionRequest reordered = request;
  reordered.state = parse(R"({"a":2,"b":1})");
  EXPECT_EQ(mock.decide(request), mock.decide(reordered));
  // A later question under the same key replaces the earlier one.
  request.questions.push_back({"x", DecisionQuestion::choiceWords("q", {"only"})});
  EXPECT_EQ(mock.decide(request).answers.at("x").choice(), "only");
  request.state = JSONValue::emptyObject();
  EXPECT_EQ(mock.decide(request).usage, Usage(1, 0));
}

// ---- Direct key ---------------------------------------------------------------------------------

constexpr const char* kKey = "vx-DEVKEY-77e1";

DecisionRequest twoQuestions() {
  DecisionRequest r;
  r.role = ModelRole::memoryJudge;
  r.state = parse(R"({"fact":"a/b"})");
  r.questions = {{"q1", DecisionQuestion::choiceWords("Keep?", {"no", "yes"})},
                 {"q2", DecisionQuestion::noul("Personal?")}};
  return r;
}

constexpr const char* kGoodAnswers =
    R"({"answers":{"q1":{"type":"choice","choice":"yes","probabilities":{"no":0.3,"yes":0.7},"confidence":0.8},"q2":{"type":"noul","noul":0.2}},"usage":{"input_tokens":12.9},"extra":1})";

TEST(DirectVexolinDecisionModel, RequestsAndAnswers) {
  StandInGateway gateway({.developerKey = kKey});
  for (std::string base : {gateway.baseURL(), gateway.baseURL() + "/"}) {
    DirectVexolinDecisionModel model(kKey, "pell-1.13", base, false, HTTPSession::shared());
    DecisionResponse response = model.decide(twoQuestions());
    EXPECT_EQ(response.model, (ModelRef{ProviderID::vexolin, "pell-1.13"}));
    EXPECT_EQ(response.answers.size(), 2u);
    testing::expectGolden("systemone", gateway.requests().back());
  }
  DirectVexolinDecisionModel retaining(kKey, "pell-1.13", gateway.baseURL() + "/api/", true,
                                       HTTPSession::shared());
  gateway.script("POST", "/api/v1/systemone", {GatewayReply::json(200, kGoodAnswers)});
  DecisionResponse response = retaining.decide(twoQuestions());
  EXPECT_EQ(response.usage, Usage(12, 0));
  EXPECT_EQ(response.answers.at("q1").choice(), "yes");
  testing::expectGolden("systemone_zero_retention", gateway.requests().back());
}

TEST(DirectVexolinDecisionModel, Failures) {
  StandInGateway gateway({.developerKey = kKey});
  DirectVexolinDecisionModel model(kKey, "pell-1.13", gateway.baseURL(), false,
                                   HTTPSession::shared());
  struct Case {
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    LLMError error;
  };
  const Case cases[] = {
      {401, "", {}, LLMError::unauthorized()},
      {403, "", {}, LLMError::unauthorized()},
      {422,
       R"({"detail":"Input exceeds MAXIMUM LENGTH"})",
       {},
       LLMError::badResponse("state too large")},
      {422, "too many TOKENS", {}, LLMError::badResponse("state too large")},
      {422, "", {}, LLMError::badResponse("vexolin refused the request body")},
      {422, "bad \xff bytes: token", {}, LLMError::badResponse("vexolin refused the request body")},
      {429, "", {}, LLMError::rateLimited(std::nullopt)},
      {429, "", {{"Retry-After", "3"}}, LLMError::rateLimited(3)},
      {500, R"({"error":"boom"})", {}, LLMError::serverError(500, "vexolin returned 500")},
      {200, "<html>", {}, LLMError::badResponse("vexolin answered something that is not JSON")},
      {200, "{}", {}, LLMError::badResponse("vexolin answered without answers")},
      {200, R"({"answers":[]})", {}, LLMError::badResponse("vexolin answered without answers")},
      {200,
       R"({"answers":{"q1":{"type":"choice"},"q2":{"type":"noul","noul":0.5}}})",
       {},
       LLMError::badResponse(R"(vexolin's answer "q1" was not in the expected shape)")},
      {200,
       R"({"answers":{"q1":{"type":"noul","noul":0.5},"q2":{"type":"noul","noul":0.5}}})",
       {},
       LLMError::badResponse("vexolin: " +
                             *DecisionResponse{ModelRef{},
                                               ServedBy::decision,
                                               {{"q1", DecisionAnswer::makeNoul(0.5)},
                                                {"q2", DecisionAnswer::makeNoul(0.5)}},
                                               Usage()}
                                  .invariantViolation(twoQuestions().questions))},
  };
  for (const auto& c : cases) {
    gateway.script("POST", "/v1/systemone", {GatewayReply::json(c.status, c.body, c.headers)});
    LLMError e = errorOf([&] { model.decide(twoQuestions()); });
    EXPECT_EQ(e, c.error) << c.status << " " << c.body;
    EXPECT_EQ(e.description().find(kKey), std::string::npos);
  }
  // Usage that is not a number counts 0 tokens.
  gateway.script(
      "POST", "/v1/systemone",
      {GatewayReply::json(
          200,
          R"({"answers":{"q1":{"type":"choice","choice":"no","probabilities":{"no":1,"yes":0},"confidence":1},"q2":{"type":"noul","noul":1}},"usage":{"input_tokens":"12"}})")});
  EXPECT_EQ(model.decide(twoQuestions()).usage, Usage(0, 0));
  // The key goes only over https or to this machine.
  DirectVexolinDecisionModel plain(kKey, "pell-1.13", "http://vexolin.example", false,
                                   HTTPSession::shared());
  EXPECT_EQ(errorOf([&] { plain.decide(twoQuestions()); }),
            LLMError::badResponse("gateway baseURL must use https"));
  EXPECT_EQ(DirectVexolinDecisionModel::environmentKey, "TAVREL_DEV_VEXOLIN_KEY");
  EXPECT_EQ(DirectVexolinDecisionModel::timeout, 5);
}

}  // namespace
}  // namespace tavrel::llm
