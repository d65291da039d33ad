#include "engine-pell/answer_math.h"
#include "engine-pell/testing/json_print.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavrel::engine {
namespace {

PyJSON js(const char* text) { return PyJSON::parse(text); }

std::optional<std::string> topOf(const char* object, std::vector<std::string> order) {
  return PellAnswers::top(*js(object).objectValue(), order);
}

TEST(PellAnswers, TopRanksOrderFirstAndKeepsTies) {
  struct Case {
    const char* object;
    std::vector<std::string> order;
    std::optional<std::string> want;
  } cases[] = {
      {R"({"yes": 0.6, "no": 0.4})", {"no", "yes"}, "yes"},
      {R"({"yes": 0.5, "no": 0.5})", {"no", "yes"}, "no"},
      {R"({"b": "x", "a": "y", "c": null})", {"c"}, "c"},  // no numbers: first candidate
      {R"({"b": "x", "a": "y"})", {}, "a"},
      {"{\"b\": 0.2, \"a\": 0.1, \"\\u00e9\": 0.3}", {"zz"}, "\xC3\xA9"},
      {R"({"a": true, "b": 0.99})", {}, "a"},
      {R"({"a": false, "b": 0})", {"b"}, "b"},
      {R"({"a": 1, "b": 1.0})", {}, "a"},
      {R"({})", {"a"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(topOf(c.object, c.order), c.want) << c.object;
  // A repeated order entry is a candidate twice; it changes nothing.
  EXPECT_EQ(topOf(R"({"a": 0.1, "b": 0.2})", {"a", "a"}), "b");
  EXPECT_EQ(PellAnswers::top(std::optional<PyJSON>(js("[1]")), {}), std::nullopt);
  EXPECT_EQ(PellAnswers::top(std::optional<PyJSON>(), {}), std::nullopt);

  // A NaN met first is never replaced; met later it never replaces.
  PyJSONObject nanFirst{{"a", PyJSON(std::nan(""))}, {"b", PyJSON(0.9)}};
  EXPECT_EQ(PellAnswers::top(nanFirst, {}), "a");
  PyJSONObject nanLater{{"a", PyJSON(0.1)}, {"b", PyJSON(std::nan(""))}};
  EXPECT_EQ(PellAnswers::top(nanLater, {}), "a");
}

TEST(PellAnswers, NudgedMovesOneNumberPerVariant) {
  const PyJSON answers =
      js(R"({"q": {"probabilities": {"b": 1, "a": 0.5}, "score": 0.1, "noul": 0.02}})");
  const auto variants = PellAnswers::nudged(answers, 0.05);
  ASSERT_EQ(variants.size(), 8u);
  const char* want[] = {
      R"({"q":{"noul":0.0,"probabilities":{"a":0.5,"b":1},"score":0.1}})",
      R"({"q":{"noul":0.07,"probabilities":{"a":0.5,"b":1},"score":0.1}})",
      R"({"q":{"noul":0.02,"probabilities":{"a":0.45,"b":1},"score":0.1}})",
      R"({"q":{"noul":0.02,"probabilities":{"a":0.55,"b":1},"score":0.1}})",
      R"({"q":{"noul":0.02,"probabilities":{"a":0.5,"b":0.95},"score":0.1}})",
      R"({"q":{"noul":0.02,"probabilities":{"a":0.5,"b":1.0},"score":0.1}})",
      R"({"q":{"noul":0.02,"probabilities":{"a":0.5,"b":1},"score":0.0}})",
      R"({"q":{"noul":0.02,"probabilities":{"a":0.5,"b":1},"score":0.25}})",
  };
  for (size_t i = 0; i < variants.size(); ++i) EXPECT_EQ(variants[i].jdump(), want[i]) << i;
  // Keys keep their positions in each copy.
  EXPECT_EQ(variants[0].dumps(false).substr(0, 24), R"({"q": {"probabilities": )");

  EXPECT_TRUE(PellAnswers::nudged(js("[1]"), 0.05).empty());
  EXPECT_TRUE(PellAnswers::nudged(js(R"({"q": 1, "r": {"noul": "x"}})"), 0.05).empty());
  // Booleans are numbers; a NaN becomes the bound 0.
  EXPECT_EQ(PellAnswers::nudged(js(R"({"q": {"noul": true}})"), 0.05)[1].jdump(),
            R"({"q":{"noul":1.0}})");
  PyJSON nan(PyJSONObject{{"q", PyJSON(PyJSONObject{{"noul", PyJSON(std::nan(""))}})}});
  EXPECT_EQ(PellAnswers::nudged(nan, 0.05)[0].jdump(), R"({"q":{"noul":0.0}})");
}

TEST(PellAnswers, BorderlineIsTrueWhenSomeNudgeChangesTheDecision) {
  const PellDecide ignore = [](const PyJSON&) { return PyJSON(1); };
  const PellDecide topChoice = [](const PyJSON& a) {
    const auto q = a["q"];
    auto best = PellAnswers::top(q ? (*q)["probabilities"] : std::nullopt, {});
    return best ? PyJSON(*best) : PyJSON();
  };
  const PyJSON close = js(R"({"q": {"probabilities": {"yes": 0.52, "no": 0.48}}})");
  const PyJSON clear = js(R"({"q": {"probabilities": {"yes": 0.9, "no": 0.1}}})");
  EXPECT_FALSE(PellAnswers::borderline(ignore, close, 0.05));
  EXPECT_TRUE(PellAnswers::borderline(topChoice, close, 0.05));
  EXPECT_FALSE(PellAnswers::borderline(topChoice, clear, 0.05));
  EXPECT_FALSE(PellAnswers::borderline(topChoice, js("{}"), 0.05));
  const PellDecide throws = [](const PyJSON&) -> PyJSON { throw std::runtime_error("decide"); };
  EXPECT_THROW(PellAnswers::borderline(throws, close, 0.05), std::runtime_error);
  const PellDecide notJSON = [](const PyJSON&) { return PyJSON(std::nan("")); };
  EXPECT_THROW(PellAnswers::borderline(notJSON, close, 0.05), PyJSONError);
}

TEST(PellAnswers, MeanAveragesNumbersAndProbabilities) {
  struct Case {
    std::vector<const char*> sets;
    const char* questions;
    const char* want;
  } cases[] = {
      {{R"({"q": {"score": 1}})", R"({"q": {"score": 3}})"}, nullptr, R"({"q":{"score":2.0}})"},
      {{R"({"q": {"score": 1}})", R"({"q": {}})"}, nullptr, R"({"q":{"score":0.5}})"},
      {{R"({"q": {"probabilities": {"a": 1}}})", R"({"q": {"probabilities": {"b": 0.5}}})"},
       nullptr,
       R"({"q":{"probabilities":{"a":0.5,"b":0.25}}})"},
      // "choice" follows the averaged probabilities, ties by the question's criteria order.
      {{R"({"q": {"probabilities": {"a": 0.6, "b": 0.4}, "choice": "a"}})",
        R"({"q": {"probabilities": {"a": 0.4, "b": 0.6}, "choice": "b"}})"},
       R"({"q": {"criteria": {"b": "", "a": ""}}})",
       R"({"q":{"choice":"b","probabilities":{"a":0.5,"b":0.5}}})"},
      // No object probabilities: the first answer keeps its own choice.
      {{R"({"q": {"probabilities": 1, "choice": "x"}})", R"({"q": {"probabilities": {"a": 1}}})"},
       nullptr,
       R"({"q":{"choice":"x","probabilities":1}})"},
      // Sets or answers that are not objects are left out of the average.
      {{R"({"q": {"noul": true}, "r": 5})", R"([1])", R"({"q": 1})", R"({"q": {"noul": 0}})"},
       nullptr,
       R"({"q":{"noul":0.5}})"},
      {{R"([1])", R"({"q": {}})"}, nullptr, R"({})"},
  };
  for (const Case& c : cases) {
    std::vector<PyJSON> sets;
    for (const char* s : c.sets) sets.push_back(js(s));
    std::optional<PyJSON> questions;
    if (c.questions) questions = js(c.questions);
    EXPECT_EQ(PellAnswers::mean(sets, questions).jdump(), c.want) << c.sets[0];
  }
  EXPECT_EQ(PellAnswers::mean({}, std::nullopt), PyJSON(PyJSONObject()));
  // One set comes back unchanged, keys in their own order.
  const PyJSON one = js(R"({"b": {"noul": 1}, "a": 2})");
  EXPECT_EQ(PellAnswers::mean({one}, std::nullopt).dumps(false), one.dumps(false));
}

TEST(PellAnswers, MeanSumsLikePython) {
  // Floats are summed with compensation; integers exactly until the first float.
  std::vector<PyJSON> sets;
  for (double s : {0.1, 0.2, 0.3}) {
    sets.push_back(PyJSON(PyJSONObject{{"q", PyJSON(PyJSONObject{{"score", PyJSON(s)}})}}));
  }
  // 0.6 / 3, where plain addition would give 0.6000000000000001 / 3 = 0.20000000000000004.
  EXPECT_EQ(PellAnswers::mean(sets, std::nullopt).jdump(),
            R"({"q":{"score":0.19999999999999998}})");
  EXPECT_EQ(PellAnswers::canonical(js(R"({"b": 1, "a": [1.0]})")).dumps(false),
            R"({"a": [1.0], "b": 1})");
}

}  // namespace
}  // namespace tavrel::engine
