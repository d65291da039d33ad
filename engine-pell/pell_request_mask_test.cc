// Requests prepared with the engine's production mask: what leaves the engine (the state
// and questions that are hashed, journalled and sent) is masked, the state's strings are
// scrubbed to the decision client's cap before the state cap is measured, and keys pass
// untouched.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine-core/digest.h"
#include "engine-mask/oracle_mask.h"
#include "engine-pell/pell_request.h"
#include "engine-pell/pell_types.h"

namespace tavrel::engine {
namespace {

const OracleMask kMaskPellRequestMask;
const std::string kKey = "ghp_" + std::string("Ab1Cd2Ef3Gh4Ij5Kl6Mn7Op8Qr9St0Uv");

PyJSON jsPellRequestMask(const std::string& text) { return PyJSON::parse(text); }

PellRequest prepared(const PyJSON& state, const PyJSON& questions) {
  return PellRequest::prepare("title", "title-v4", state, questions, "thing:1", {},
                              kMaskPellRequestMask);
}

// Real prose: the licence text of the machine's documentation, white space collapsed.
std::string prose(size_t size) {
  std::ifstream in("/usr/share/common-licenses/GPL-3");
  std::string text, word;
  while (text.size() < size && in >> word) text += (text.empty() ? "" : " ") + word;
  while (text.size() < size) text += " the quick brown fox";
  return text.substr(0, size);
}

TEST(PellRequestWithTheEngineMask, MasksWhatLeavesAndKeepsKeys) {
  const std::string stateText = R"({"title": "deploy with key )" + kKey +
                                R"(", "owner": "mail bob@example.com about order 123456789", )"
                                R"("key )" +
                                kKey + R"(": 1, "n": [2.5, null, true]})";
  const std::string questionsText =
      R"({"same": {"text": "Is key )" + kKey + R"( the same as bob@example.com?"}})";
  const PellRequest r = prepared(jsPellRequestMask(stateText), jsPellRequestMask(questionsText));

  // The request holds the mask's own JSON walks of the caller's values.
  EXPECT_EQ(r.state().jdump(), kMaskPellRequestMask.sanitize(jsPellRequestMask(stateText)).jdump());
  EXPECT_EQ(r.questions().jdump(),
            kMaskPellRequestMask.maskQuestions(jsPellRequestMask(questionsText)).jdump());
  // The state's strings are scrubbed (e-mail and number placeholders), the questions'
  // strings masked; object keys are never masked.
  EXPECT_EQ(r.stateText(), R"({"key )" + kKey +
                               R"(":1,"n":[2.5,null,true],"owner":"mail [email] about order )"
                               R"([num]","title":"deploy with key [masked:key]"})");
  EXPECT_EQ(r.questionsText(),
            kMaskPellRequestMask.maskQuestions(jsPellRequestMask(questionsText)).jdump());
  EXPECT_NE(r.questionsText().find("[masked:key]"), std::string::npos);

  // No value's secret reaches the hash input, the journal's sent text or the body.
  const std::string hashed =
      R"(["vexolin-ai/pell","title","title-v4",)" + r.stateText() + "," + r.questionsText() + "]";
  EXPECT_EQ(r.inputHash(), Hashlib::sha256Hex(hashed));
  for (const std::string& out : {r.questionsText(), r.systemOneBytes(), r.gatewayBody()}) {
    EXPECT_EQ(out.find("Is key " + kKey), std::string::npos) << out;
    EXPECT_EQ(out.find("with key " + kKey), std::string::npos) << out;
    EXPECT_EQ(out.find("bob@example.com about"), std::string::npos) << out;
  }
}

TEST(PellRequestWithTheEngineMask, TheStateCapIsMeasuredAfterTheScrub) {
  // Strings of 1,000 code points of prose are scrubbed to 300 ("…" last), so the state
  // {"s": [13 of them]} is 13 × 302 + 12 + 8 code points and is accepted; a 14th string
  // takes it over 4,000 and it is refused.
  const std::string text = prose(1000);
  PyJSON::Array strings;
  for (int i = 0; i < 13; ++i) strings.emplace_back(text);
  const PellRequest r =
      prepared(PyJSON(PyJSONObject{{"s", PyJSON(strings)}}), jsPellRequestMask("{}"));
  const PyJSON* s = r.state().objectValue()->find("s");
  ASSERT_TRUE(s != nullptr && s->arrayValue() != nullptr);
  const PyJSON::Array& kept = *s->arrayValue();
  ASSERT_EQ(kept.size(), 13u);
  EXPECT_EQ(pellCodePoints(*kept[0].stringValue()), 300);
  EXPECT_EQ(kept[0].stringValue()->substr(kept[0].stringValue()->size() - 3), "\u2026");
  EXPECT_EQ(pellCodePoints(r.stateText()), 13 * 302 + 12 + 8);

  strings.emplace_back(text);
  try {
    prepared(PyJSON(PyJSONObject{{"s", PyJSON(strings)}}), jsPellRequestMask("{}"));
    ADD_FAILURE() << "a state over the cap was prepared";
  } catch (const PellFailure& f) {
    EXPECT_EQ(f.message(), "state over 4000 characters: not sent");
  }

  // Question strings are masked but never cut.
  const PellRequest q =
      prepared(jsPellRequestMask("{}"),
               PyJSON(PyJSONObject{{"q", PyJSON(PyJSONObject{{"text", PyJSON(text)}})}}));
  EXPECT_EQ(q.questionsText(), R"({"q":{"text":")" + kMaskPellRequestMask.mask(text) + "\"}}");
  EXPECT_GE(pellCodePoints(q.questionsText()), 1000);
}

// Captured screens hold long runs and code builds deep values: a 64 KiB state string of one
// run of word characters is scrubbed whole before the cap; a state nested 40,000 deep is
// refused by the state cap, and questions nested as deep are prepared.
TEST(PellRequestWithTheEngineMask, LongRunsAndDeepValues) {
  const std::string run(65536, 'w');
  const PellRequest r = prepared(PyJSON(PyJSONObject{{"s", PyJSON(run)}}), PyJSON(nullptr));
  EXPECT_EQ(r.stateText(), "{\"s\":\"" + std::string(299, 'w') + "…\"}");

  PyJSON deep("a@b.co");
  for (int i = 0; i < 40'000; ++i) {
    PyJSON::Array items;
    items.push_back(std::move(deep));
    deep = PyJSON(std::move(items));
  }
  try {
    prepared(deep, PyJSON(nullptr));
    ADD_FAILURE() << "a state nested 40,000 deep was prepared";
  } catch (const PellFailure& f) {
    EXPECT_EQ(f.message(), "state over 4000 characters: not sent");
  }
  const PellRequest q = prepared(PyJSON(PyJSONObject()), deep);
  // Questions are masked, not scrubbed: the address stays.
  EXPECT_TRUE(q.questionsText() ==
              std::string(40'000, '[') + "\"a@b.co\"" + std::string(40'000, ']'));
}

}  // namespace
}  // namespace tavrel::engine
