#include "llm/decision.h"

#include <gtest/gtest.h>

#include <cmath>

#include "llm/golden_test_support.h"

namespace tavrel::llm {
namespace {

JSONValue parseDecision(const char* text) { return *JSONValue::parse(text); }

TEST(DecisionQuestion, MakersAndJSON) {
  DecisionQuestion words = DecisionQuestion::choiceWords("keep?", {"yes", "no"});
  EXPECT_EQ(words.json().jsonText(),
            R"({"criteria":{"no":null,"yes":null},"instructions":"keep?","type":"choice"})");
  auto back = DecisionQuestion::fromJSON(words.json());
  ASSERT_TRUE(back);
  ASSERT_EQ(back->options().size(), 2u);
  EXPECT_EQ(back->options()[0].name, "no");  // ascending order
  EXPECT_FALSE(back->options()[0].description);
  EXPECT_EQ(*back, words);

  DecisionQuestion score = DecisionQuestion::score("how sure", {"low", "mid", "high"});
  EXPECT_EQ(score.vocabulary(), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(score.json().jsonText(),
            R"({"criteria":["low","mid","high"],"instructions":"how sure","type":"score"})");

  DecisionQuestion yesOnly = DecisionQuestion::noul("holds?", "it does");
  EXPECT_EQ(yesOnly.json().jsonText(),
            R"({"criteria":{"true":"it does"},"instructions":"holds?","type":"noul"})");
  EXPECT_EQ(DecisionQuestion::noul("holds?").json().jsonText(),
            R"({"instructions":"holds?","type":"noul"})");
  EXPECT_TRUE(DecisionQuestion::noul("x").vocabulary().empty());

  // Option order and repeated names do not count.
  DecisionQuestion ab = DecisionQuestion::choice("q", {{"a", "first"}, {"b", std::nullopt}});
  DecisionQuestion ba = DecisionQuestion::choice("q", {{"b", std::nullopt}, {"a", "first"}});
  EXPECT_EQ(ab, ba);
  DecisionQuestion repeated =
      DecisionQuestion::choice("q", {{"a", "old"}, {"b", std::nullopt}, {"a", "first"}});
  EXPECT_EQ(repeated, ab);
}

TEST(DecisionQuestion, Reading) {
  struct Case {
    const char* json;
    bool reads;
  };
  const Case cases[] = {
      {R"({"type":"choice","instructions":"q","criteria":{"a":"x","b":1}})", true},
      {R"({"type":"choice","instructions":"q","criteria":{"a":"x"}})", false},
      {R"({"type":"choice","instructions":"q","criteria":["a","b"]})", false},
      {R"({"type":"choice","criteria":{"a":null,"b":null}})", false},
      {R"({"type":"score","instructions":{"k":1},"criteria":["a",{"b":1}]})", true},
      {R"({"type":"score","instructions":"q","criteria":["a"]})", false},
      {R"({"type":"noul","instructions":null})", true},
      {R"({"type":"noul","instructions":"q","criteria":{"true":1,"false":"no"}})", true},
      {R"({"type":"noul","instructions":"q","criteria":"odd"})", true},
      {R"({"type":"rank","instructions":"q"})", false},
      {R"({"type":1,"instructions":"q"})", false},
      {R"(["choice"])", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecisionQuestion::fromJSON(parseDecision(c.json)).has_value(), c.reads) << c.json;
  auto choice = DecisionQuestion::fromJSON(parseDecision(cases[0].json));
  EXPECT_EQ(choice->options()[0].description, "x");
  EXPECT_FALSE(choice->options()[1].description);
  auto noul = DecisionQuestion::fromJSON(parseDecision(cases[7].json));
  EXPECT_FALSE(noul->yes());
  EXPECT_EQ(noul->no(), "no");
}

DecisionRequest sampleRequest() {
  DecisionRequest r;
  r.role = ModelRole::memorySelect;
  r.state = parseDecision(R"({"lines":["a/b","c"],"n":2})");
  r.questions = {{"keep", DecisionQuestion::choiceWords("keep it?", {"yes", "no"})},
                 {"worth", DecisionQuestion::score("worth", {"none", "some", "much"})},
                 {"personal", DecisionQuestion::noul("about the user", "yes", "no")}};
  r.modelPin = "claude-haiku-5-5";
  return r;
}

TEST(DecisionRequest, GoldenAndRoundTrip) {
  DecisionRequest r = sampleRequest();
  EXPECT_EQ(r.json().jsonText(), testing::readGolden("decision_request.json"));
  auto back =
      DecisionRequest::fromJSON(JSONValue::fromData(testing::readGolden("decision_request.json")));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);
  EXPECT_EQ(back->questionKeys(), (std::vector<std::string>{"keep", "personal", "worth"}));
  EXPECT_EQ(back->modelPin, "claude-haiku-5-5");
  DecisionRequest reordered = r;
  std::swap(reordered.questions[0], reordered.questions[2]);
  EXPECT_EQ(reordered, r);
  reordered.modelPin.reset();
  EXPECT_NE(reordered, r);
  EXPECT_FALSE(reordered.json()["options"]);
}

TEST(DecisionRequest, Reading) {
  const char* q = R"({"type":"noul","instructions":"q"})";
  auto make = [&](const std::string& body) {
    return DecisionRequest::fromJSON(parseDecision(body.c_str()));
  };
  EXPECT_TRUE(
      make(std::string(R"({"role":"flow_sensor","state":null,"questions":{"a":)") + q + "}}"));
  EXPECT_FALSE(make(std::string(R"({"role":"flowSensor","state":1,"questions":{"a":)") + q + "}}"));
  EXPECT_FALSE(make(std::string(R"({"role":"flow_sensor","questions":{"a":)") + q + "}}"));
  EXPECT_FALSE(make(R"({"role":"flow_sensor","state":1,"questions":{}})"));
  EXPECT_FALSE(make(std::string(R"({"role":"flow_sensor","state":1,"questions":{"a":)") + q +
                    R"(,"b":{"type":"choice","instructions":"x","criteria":{"a":1}}}})"));
  auto pinless =
      make(std::string(
               R"({"role":"flow_sensor","state":1,"options":{"model_pin":5},"questions":{"a":)") +
           q + "}}");
  ASSERT_TRUE(pinless);
  EXPECT_FALSE(pinless->modelPin);
  auto odd = make(
      std::string(R"({"role":"flow_sensor","state":1,"options":"x","questions":{"a":)") + q + "}}");
  ASSERT_TRUE(odd);
}

DecisionResponse sampleResponse() {
  DecisionResponse r;
  r.model = ModelRef{ProviderID::vexolin, "pell-2"};
  r.servedBy = ServedBy::decision;
  r.answers["keep"] = DecisionAnswer::makeChoice("yes", {{"yes", 0.75}, {"no", 0.25}}, 0.5);
  r.answers["worth"] = DecisionAnswer::makeScore(1.5, {{"0", "none"}, {"1", "some"}, {"2", "much"}},
                                                 {{"0", 0.1}, {"1", 0.3}, {"2", 0.6}}, 0.8);
  r.answers["personal"] = DecisionAnswer::makeNoul(0.125);
  r.usage = Usage(120, 7, 100);
  return r;
}

TEST(DecisionResponse, GoldenAndRoundTrip) {
  DecisionResponse r = sampleResponse();
  EXPECT_EQ(r.json().jsonText(), testing::readGolden("decision_response.json"));
  auto back = DecisionResponse::fromJSON(
      JSONValue::fromData(testing::readGolden("decision_response.json")));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);
  EXPECT_EQ(back->invariantViolation(sampleRequest().questions), std::nullopt);
  EXPECT_EQ((*back)["keep"]->choice(), "yes");
  EXPECT_EQ((*back)["keep"]->probability("no"), 0.25);
  EXPECT_FALSE((*back)["keep"]->probability("maybe"));
  EXPECT_FALSE((*back)["personal"]->probability("yes"));
  EXPECT_FALSE((*back)["missing"]);
}

TEST(DecisionResponse, ReadingAndTokenCounts) {
  auto read = [](const std::string& usage, const std::string& extra = "") {
    return DecisionResponse::fromJSON(parseDecision(
        (R"({"model":{"provider":"gateway","id":"m"},"served_by":"adapter","answers":{)" + extra +
         R"(},"usage":)" + usage + "}")
            .c_str()));
  };
  struct Case {
    const char* usage;
    int64_t input, output;
    std::optional<int64_t> cached;
  };
  const Case cases[] = {
      {R"({"input_tokens":-5,"output_tokens":1})", -1, 1, std::nullopt},
      {R"({"input_tokens":3000000000,"output_tokens":1})", 2147483647, 1, std::nullopt},
      {R"({"input_tokens":12.9})", 12, 0, std::nullopt},
      {R"({"input_tokens":10,"output_tokens":"x"})", 10, 0, std::nullopt},
      {R"({"input_tokens":10,"cached_input_tokens":20})", 10, 0, -1},
      {R"({"input_tokens":10,"cached_input_tokens":4.5})", 10, 0, 4},
      {R"({"input_tokens":10,"cached_input_tokens":-2})", 10, 0, -1},
      {R"({"input_tokens":10,"cached_input_tokens":"4"})", 10, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = read(c.usage);
    ASSERT_TRUE(r) << c.usage;
    EXPECT_EQ(r->usage.inputTokens(), c.input) << c.usage;
    EXPECT_EQ(r->usage.outputTokens(), c.output) << c.usage;
    EXPECT_EQ(r->usage.cachedInputTokens(), c.cached) << c.usage;
  }
  EXPECT_FALSE(read(R"({"output_tokens":1})"));
  EXPECT_FALSE(read(R"({"input_tokens":"1"})"));
  EXPECT_TRUE(read(R"({"input_tokens":1})")->answers.empty());
  EXPECT_EQ(read(R"({"input_tokens":1})")->json()["usage"]->jsonText(),
            R"({"input_tokens":1,"output_tokens":0})");
  EXPECT_FALSE(read(R"({"input_tokens":1})", R"("a":{"type":"noul"})"));
  EXPECT_FALSE(DecisionResponse::fromJSON(parseDecision(
      R"({"model":{"provider":"gateway","id":"m"},"served_by":"model","answers":{},"usage":{"input_tokens":1}})")));
  EXPECT_FALSE(DecisionResponse::fromJSON(parseDecision(
      R"({"model":{"provider":"Gateway","id":"m"},"served_by":"decision","answers":{},"usage":{"input_tokens":1}})")));
}

TEST(DecisionAnswer, Reading) {
  struct Case {
    const char* json;
    bool reads;
  };
  const Case cases[] = {
      {R"({"type":"choice","choice":"a","probabilities":{"a":1},"confidence":1})", true},
      {R"({"type":"choice","choice":"a","probabilities":{},"confidence":1})", true},
      {R"({"type":"choice","choice":"a","probabilities":{"a":"1"},"confidence":1})", false},
      {R"({"type":"choice","choice":"a","probabilities":{"a":1}})", false},
      {R"({"type":"score","score":1,"legend":{"0":"x","1":2},"probabilities":{},"confidence":0})",
       true},
      {R"({"type":"score","score":1,"probabilities":{},"confidence":0})", false},
      {R"({"type":"noul","noul":0.5})", true},
      {R"({"type":"noul","noul":"0.5"})", false},
      {R"({"type":"other","noul":0.5})", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecisionAnswer::fromJSON(parseDecision(c.json)).has_value(), c.reads) << c.json;
  auto score = DecisionAnswer::fromJSON(parseDecision(cases[4].json));
  EXPECT_EQ(score->legend()->size(), 1u);  // the non-text legend member is dropped
}

TEST(DecisionResponse, SumsToOne) {
  using R = DecisionResponse;
  EXPECT_TRUE(R::sumsToOne({0.6, 0.41}));
  EXPECT_FALSE(R::sumsToOne({0.6, 0.42}));
  EXPECT_TRUE(R::sumsToOne({1.0, -0.0}));
  EXPECT_FALSE(R::sumsToOne({1.0, std::nan("")}));
  EXPECT_FALSE(R::sumsToOne({1.1, -0.1}));
  EXPECT_FALSE(R::sumsToOne({}));
  EXPECT_DOUBLE_EQ(R::probabilityTolerance(4), 0.020000001);
  EXPECT_DOUBLE_EQ(R::probabilityTolerance(1), 0.010000001);
}

TEST(DecisionResponse, InvariantViolations) {
  DecisionQuestions asked = {
      {"c", DecisionQuestion::choiceWords("c", {"yes", "no"})},
      {"s", DecisionQuestion::score("s", {"l0", "l1", "l2", "l3"})},
      {"n", DecisionQuestion::noul("n")},
  };
  const std::map<std::string, double> yesNo = {{"yes", 0.7}, {"no", 0.3}};
  const std::map<std::string, std::string> legend = {
      {"0", "a"}, {"1", "b"}, {"2", "c"}, {"3", "d"}};
  const std::map<std::string, double> levels = {{"0", 0.1}, {"1", 0.2}, {"2", 0.3}, {"3", 0.4}};
  auto sound = [&] {
    DecisionResponse r;
    r.answers["c"] = DecisionAnswer::makeChoice("yes", yesNo, 0.9);
    r.answers["s"] = DecisionAnswer::makeScore(2.5, legend, levels, 0.5);
    r.answers["n"] = DecisionAnswer::makeNoul(1.0);
    return r;
  };
  struct Case {
    std::function<void(DecisionResponse&)> change;
    std::optional<std::string> violation;
  };
  const Case cases[] = {
      {[](DecisionResponse&) {}, std::nullopt},
      {[](DecisionResponse& r) {
         r.answers["zz"] = DecisionAnswer::makeNoul(0.5);
         r.answers["extra"] = DecisionAnswer::makeNoul(0.5);
         r.answers.erase("c");
       },
       "answer \"extra\" has no question"},
      {[](DecisionResponse& r) { r.answers.erase("s"); }, "question \"s\" has no answer"},
      {[](DecisionResponse& r) { r.answers["c"] = DecisionAnswer::makeNoul(0.5); },
       "question \"c\" is a choice but the answer is a noul"},
      {[&](DecisionResponse& r) {
         r.answers["c"] = DecisionAnswer::makeChoice("maybe", yesNo, 0.9);
       },
       "question \"c\": choice is not an option"},
      {[&](DecisionResponse& r) {
         r.answers["c"] =
             DecisionAnswer::makeChoice("yes", {{"yes", 0.7}, {"no", 0.2}, {"maybe", 0.1}}, 0.9);
       },
       "question \"c\": probabilities are not over the options"},
      {[&](DecisionResponse& r) {
         r.answers["c"] = DecisionAnswer::makeChoice("yes", {{"yes", 0.7}, {"no", 0.4}}, 0.9);
       },
       "question \"c\": probabilities do not sum to 1"},
      {[&](DecisionResponse& r) { r.answers["c"] = DecisionAnswer::makeChoice("yes", yesNo, 1.5); },
       "question \"c\": confidence is not in [0, 1]"},
      {[&](DecisionResponse& r) {
         r.answers["c"] = DecisionAnswer::makeChoice("yes", yesNo, std::nan(""));
       },
       "question \"c\": confidence is not in [0, 1]"},
      {[&](DecisionResponse& r) {
         r.answers["s"] = DecisionAnswer::makeScore(3.5, legend, levels, 0.5);
       },
       "question \"s\": score is outside the levels"},
      {[&](DecisionResponse& r) {
         r.answers["s"] = DecisionAnswer::makeScore(-0.1, legend, levels, 0.5);
       },
       "question \"s\": score is outside the levels"},
      {[&](DecisionResponse& r) {
         r.answers["s"] = DecisionAnswer::makeScore(1, legend, {{"0", 0.5}, {"1", 0.5}}, 0.5);
       },
       "question \"s\": probabilities are not over the levels"},
      {[&](DecisionResponse& r) {
         r.answers["s"] = DecisionAnswer::makeScore(
             1, legend, {{"0", 0.5}, {"1", 0.5}, {"2", 0.5}, {"3", 0.5}}, 0.5);
       },
       "question \"s\": probabilities do not sum to 1"},
      {[&](DecisionResponse& r) {
         r.answers["s"] = DecisionAnswer::makeScore(
             1, {{"0", "a"}, {"1", "b"}, {"3", "d"}, {"9", "x"}}, levels, 0.5);
       },
       "question \"s\": legend is not over the levels"},
      {[&](DecisionResponse& r) {
         auto more = legend;
         more["extra"] = "fine";
         r.answers["s"] = DecisionAnswer::makeScore(1, more, levels, 0.5);
       },
       std::nullopt},
      {[&](DecisionResponse& r) {
         r.answers["s"] = DecisionAnswer::makeScore(1, legend, levels, -0.1);
       },
       "question \"s\": confidence is not in [0, 1]"},
      {[](DecisionResponse& r) { r.answers["n"] = DecisionAnswer::makeNoul(1.0000001); },
       "question \"n\": noul is not in [0, 1]"},
      {[](DecisionResponse& r) { r.answers["n"] = DecisionAnswer::makeNoul(std::nan("")); },
       "question \"n\": noul is not in [0, 1]"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    DecisionResponse r = sound();
    cases[i].change(r);
    EXPECT_EQ(r.invariantViolation(asked), cases[i].violation) << i;
  }
}

}  // namespace
}  // namespace tavrel::llm
