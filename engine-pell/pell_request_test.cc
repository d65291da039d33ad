#include "engine-pell/pell_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine-core/digest.h"
#include "engine-pell/pell_types.h"
#include "engine-pell/testing/identity_mask.h"

namespace tavrel::engine {
namespace {

const testing::IdentityMask kMaskPellRequest;

PyJSON jsPellRequest(const char* text) { return PyJSON::parse(text); }

PellRequest preparedPellRequest(const PyJSON& state, const PyJSON& questions,
                                std::optional<std::string> subject = std::nullopt,
                                std::optional<PyJSON> refs = std::nullopt) {
  return PellRequest::prepare("title", "title-v4", state, questions, std::move(subject),
                              std::move(refs), kMaskPellRequest);
}

std::string failureText(const PyJSON& state, const PyJSON& questions) {
  try {
    preparedPellRequest(state, questions);
  } catch (const PellFailure& f) {
    EXPECT_EQ(f.kind(), PellFailure::Kind::pellError);
    return f.message();
  }
  return "(prepared)";
}

// A state {"s": ["…", "…", …]} whose canonical text has exactly `points` code points, made
// of strings of `filler` (one code point) short enough to pass the scrub unchanged:
// {"s":[ and ]} are 8 code points, each string adds its length plus 3 ("" and ",") but the
// last comma is not written.
PyJSON stateOfLength(int64_t points, const std::string& filler) {
  const int64_t n = (points - 7 + 292) / 293;
  int64_t left = points - 7 - 3 * n;
  PyJSON::Array strings;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t length = std::min<int64_t>(left, 290);
    std::string s;
    for (int64_t k = 0; k < length; ++k) s += filler;
    strings.emplace_back(std::move(s));
    left -= length;
  }
  return PyJSON(PyJSONObject{{"s", PyJSON(std::move(strings))}});
}

// A mask that marks its work, to see which strings it touched.
class MarkingMask : public testing::IdentityMask {
 public:
  std::string mask(const std::string& text) const override { return "m(" + text + ")"; }
  std::string scrub(const std::string& text, int64_t) const override { return "s(" + text + ")"; }
};

TEST(PellRequest, HashesTheCanonicalFiveElementArray) {
  const PellRequest r =
      preparedPellRequest(jsPellRequest(R"({"b": "x", "a": [1, 2.5, null, true]})"),
                          jsPellRequest(R"({"q": {"options": ["A", "B"]}})"));
  EXPECT_EQ(r.stateText(), R"({"a":[1,2.5,null,true],"b":"x"})");
  EXPECT_EQ(r.questionsText(), R"({"q":{"options":["A","B"]}})");
  EXPECT_EQ(r.inputHash(),
            Hashlib::sha256Hex(R"(["vexolin-ai/pell","title","title-v4",)"
                               R"({"a":[1,2.5,null,true],"b":"x"},{"q":{"options":["A","B"]}}])"));
  EXPECT_EQ(r.purpose(), "title");
  EXPECT_EQ(r.promptVersion(), "title-v4");
}

TEST(PellRequest, TheHashIgnoresSubjectRefsAndKeyOrderButNotNumberKinds) {
  const PyJSON q = jsPellRequest(R"({"q": {}})");
  const std::string base = preparedPellRequest(jsPellRequest(R"({"a": 1, "b": 2})"), q).inputHash();
  EXPECT_EQ(preparedPellRequest(jsPellRequest(R"({"b": 2, "a": 1})"), q, "s",
                                jsPellRequest(R"({"r": 1})"))
                .inputHash(),
            base);
  EXPECT_NE(preparedPellRequest(jsPellRequest(R"({"a": 1.0, "b": 2})"), q).inputHash(), base);
  // Non-ASCII text is hashed as raw UTF-8; purpose and version take part.
  EXPECT_NE(PellRequest::prepare("title", "title-v5", jsPellRequest(R"({"a": 1, "b": 2})"), q, {},
                                 {}, kMaskPellRequest)
                .inputHash(),
            base);
  EXPECT_EQ(preparedPellRequest(jsPellRequest("{\"\\u00e9\": \"\\u00e9\"}"), q).stateText(),
            "{\"\xC3\xA9\":\"\xC3\xA9\"}");
}

TEST(PellRequest, MasksStringValuesButNeverKeys) {
  const MarkingMask mask;
  const PellRequest r =
      PellRequest::prepare("p", "v", jsPellRequest(R"({"k": ["x", 1, {"n": "y"}]})"),
                           jsPellRequest(R"({"q": {"text": "z", "n": 2}})"), {}, {}, mask);
  EXPECT_EQ(r.stateText(), R"js({"k":["s(x)",1,{"n":"s(y)"}]})js");
  EXPECT_EQ(r.questionsText(), R"js({"q":{"n":2,"text":"m(z)"}})js");
  // Empty state and null questions are fine.
  const PellRequest empty = preparedPellRequest(jsPellRequest("{}"), jsPellRequest("null"));
  EXPECT_EQ(empty.stateText(), "{}");
  EXPECT_EQ(empty.questionsText(), "null");
}

TEST(PellRequest, CapsTheStateAtFourThousandCodePoints) {
  EXPECT_NO_THROW(preparedPellRequest(stateOfLength(4000, "a"), jsPellRequest("{}")));
  EXPECT_EQ(failureText(stateOfLength(4001, "a"), jsPellRequest("{}")),
            "state over 4000 characters: not sent");
  // One per code point: 12,000 bytes of three-byte characters are accepted.
  EXPECT_EQ(
      pellCodePoints(preparedPellRequest(stateOfLength(4000, "\xE2\x82\xAC"), jsPellRequest("{}"))
                         .stateText()),
      4000);
  // Strings are scrubbed to 300 code points first: three 1,000-character strings pass.
  const std::string long1000(1000, 'x');
  const PyJSON three(PyJSON::Array{PyJSON(long1000), PyJSON(long1000), PyJSON(long1000)});
  const PellRequest r = preparedPellRequest(three, jsPellRequest("{}"));
  EXPECT_EQ(pellCodePoints(r.stateText()), 3 * 302 + 4);
}

TEST(PellRequest, RefusesNonFiniteNumbersInStateOrQuestions) {
  const PyJSON nan(std::nan(""));
  EXPECT_EQ(failureText(PyJSON(PyJSON::Array{nan}), jsPellRequest("{}")),
            "state is not JSON: nonFiniteFloat");
  EXPECT_EQ(failureText(jsPellRequest("{}"), PyJSON(PyJSONObject{{"q", PyJSON(HUGE_VAL)}})),
            "state is not JSON: nonFiniteFloat");
}

TEST(PellRequest, BodiesAreWrittenAsPythonsDefaultDumps) {
  const PellRequest r =
      PellRequest::prepare("p", "v", jsPellRequest(R"({"a": "x"})"), jsPellRequest(R"({"q": {}})"),
                           {}, {}, kMaskPellRequest);
  EXPECT_EQ(r.gatewayBody(),
            R"({"model": "vexolin-ai/pell", "state": {"a": "x"}, "questions": {"q": {}}, )"
            R"("purpose": "p", "prompt_version": "v"})");
  EXPECT_EQ(r.systemOneBytes(),
            R"({"model": "vexolin-ai/pell", "state": {"a": "x"}, "questions": {"q": {}}})");
  const PellRequest escaped = PellRequest::prepare(
      "p", "v",
      jsPellRequest("{\"\\u00e9\": \"\\ud83d\\ude00\\u007f\\t\", \"n\": [1e16, 1.0, 1e-05]}"),
      jsPellRequest("{}"), {}, {}, kMaskPellRequest);
  const std::string head =
      "{\"model\": \"vexolin-ai/pell\", \"state\": {\"\\u00e9\": \"\\ud83d\\ude00\\u007f\\t\", "
      R"("n": [1e+16, 1.0, 1e-05]}, )";
  EXPECT_EQ(escaped.gatewayBody().substr(0, head.size()), head);
  // A copy with other refs keeps the hash.
  const PellRequest second = r.withRefs(jsPellRequest(R"({"second": 1})"));
  EXPECT_EQ(second.inputHash(), r.inputHash());
  EXPECT_EQ(second.refs()->jdump(), R"({"second":1})");
}

}  // namespace
}  // namespace tavrel::engine
