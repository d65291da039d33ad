#include "flow/next_step/intent_verdicts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_paths.h"

namespace tavrel::flow {
namespace {

using llm::DecisionAnswer;
using llm::DecisionResponse;

const std::vector<RequirementSpan> kSpans = {{1, 0, 5}, {2, 6, 5}, {3, 12, 5}};
const std::string kReport = "Updated the docs.\nAdded tests.\nUpdated the docs again.";

std::vector<FlowIntentRow> rowsOf(const FlowIntentValidator::DraftResult& result) {
  EXPECT_TRUE(std::holds_alternative<std::vector<FlowIntentRow>>(result));
  if (auto* rows = std::get_if<std::vector<FlowIntentRow>>(&result)) return *rows;
  return {};
}

FlowIntentRow none(int64_t span) { return {span, FlowIntentVerdict::notMentioned}; }

TEST(FlowIntentValidator, DraftRefusals) {
  for (std::string answer : {"", "   ", "{}", "not json", "{\"rows\":[{\"verdict\":\"done\"}]}",
                             "[{\"span_id\":\"1\",\"verdict\":\"done\"}]",
                             "[{\"span_id\":1.5,\"verdict\":\"done\"}]", "{\"rows\":5}", "5"}) {
    auto result = FlowIntentValidator::decode(answer, kSpans, kReport);
    ASSERT_TRUE(std::holds_alternative<FlowIntentRefusal>(result)) << answer;
  }
}

TEST(FlowIntentValidator, DraftRows) {
  struct Case {
    std::string answer;
    std::vector<FlowIntentRow> rows;
  };
  const std::vector<Case> cases = {
      {"{\"rows\":[]}", {none(1), none(2), none(3)}},
      {"[]", {none(1), none(2), none(3)}},
      {"The verdicts:\n```json\n{\"rows\":[{\"span_id\":1,\"verdict\":\"done\",\"quote\":\"Updated "
       "the docs\"}]}\n```",
       {{1, FlowIntentVerdict::done, 0, 16}, none(2), none(3)}},
      // Case-sensitive verdict words: "Done" is ignored, the later row is kept.
      {"[{\"span_id\":2,\"verdict\":\"Done\",\"quote\":\"Added tests\"},"
       "{\"span_id\":2,\"verdict\":\"different\",\"quote\":\"Added tests\"}]",
       {none(1), {2, FlowIntentVerdict::different, 18, 11}, none(3)}},
      // A quote off by a blank or by case is no claim.
      {"[{\"span_id\":1,\"verdict\":\"done\",\"quote\":\"Updated  the docs\"},"
       "{\"span_id\":2,\"verdict\":\"done\",\"quote\":\"added tests\"}]",
       {none(1), none(2), none(3)}},
      // The first acceptable row wins, even over a better quote.
      {"[{\"span_id\":3,\"verdict\":\"not_mentioned\"},"
       "{\"span_id\":3,\"verdict\":\"done\",\"quote\":\"Added tests\"}]",
       {none(1), none(2), none(3)}},
      {"[{\"span_id\":7,\"verdict\":\"done\",\"quote\":\"Added\"},"
       "{\"span_id\":1,\"verdict\":\"done\",\"quote\":\"\"},"
       "{\"span_id\":2,\"verdict\":\"done\",\"quote\":null}]",
       {none(1), none(2), none(3)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rowsOf(FlowIntentValidator::decode(c.answer, kSpans, kReport)), c.rows) << c.answer;
  }
}

DecisionAnswer choice(std::string word, std::map<std::string, double> p, double confidence = 0.9) {
  return DecisionAnswer::makeChoice(std::move(word), std::move(p), confidence);
}

TEST(FlowIntentValidator, DecisionRows) {
  FlowIntentReport report = FlowIntentReport::number("first\nsecond line\n\nfourth", 1000);
  auto decide = [&](DecisionAnswer claim) {
    DecisionResponse response;
    response.answers.emplace("verdict_1", choice("done", {{"done", 0.8}, {"not_mentioned", 0.2}}));
    response.answers.emplace("claim_1", std::move(claim));
    return FlowIntentValidator::decodeDecision(response, {{1, 0, 1}}, report.lines).at(0);
  };
  // "none" first, line 2 second: line 2 is claimed.
  EXPECT_EQ(decide(choice("none", {{"none", 0.6}, {"2", 0.3}, {"1", 0.1}})),
            (FlowIntentRow{1, FlowIntentVerdict::done, 6, 11}));
  EXPECT_EQ(decide(choice("none", {{"none", 1.0}})), none(1));
  EXPECT_EQ(decide(choice("+2", {{"+2", 1.0}})),
            (FlowIntentRow{1, FlowIntentVerdict::done, 6, 11}));
  for (std::string bad : {"0", "-2", "3.0", "+2 ", "5", "x", "99999999999999999999"}) {
    EXPECT_EQ(decide(choice(bad, {{bad, 1.0}})), none(1)) << bad;
  }
  // Line 3 is empty.
  EXPECT_EQ(decide(choice("3", {{"3", 1.0}})), none(1));
  // Ties go to the word that sorts last.
  EXPECT_EQ(decide(choice("1", {{"1", 0.5}, {"2", 0.5}})),
            (FlowIntentRow{1, FlowIntentVerdict::done, 6, 11}));
  EXPECT_EQ(decide(DecisionAnswer::makeNoul(0.9)), none(1));

  DecisionResponse odd;
  odd.answers.emplace("verdict_1", DecisionAnswer::makeNoul(1));
  odd.answers.emplace("verdict_2", choice("not_mentioned", {{"not_mentioned", 1}}));
  odd.answers.emplace("claim_2", choice("1", {{"1", 1}}));
  odd.answers.emplace("verdict_3", choice("different", {{"different", 1}}));
  EXPECT_EQ(FlowIntentValidator::decodeDecision(odd, kSpans, report.lines),
            (std::vector<FlowIntentRow>{none(1), none(2), none(3)}));
}

TEST(FlowIntentReport, Numbering) {
  FlowIntentReport all = FlowIntentReport::number("ab\r\ncd\nef", 100);
  EXPECT_EQ(all.lines, (std::vector<ByteRange>{{0, 3}, {4, 2}, {7, 2}}));
  EXPECT_FALSE(all.truncated);
  EXPECT_EQ(all.text(0, "ab\r\ncd\nef"), "ab\r");
  FlowIntentReport last = FlowIntentReport::number("a\nb\n" + std::string(50, 'z'), 10);
  EXPECT_EQ(last.lines, (std::vector<ByteRange>{{4, 50}}));
  EXPECT_TRUE(last.truncated);
  FlowIntentReport cut = FlowIntentReport::number("aaaa\nbb\ncc", 5);
  EXPECT_EQ(cut.lines, (std::vector<ByteRange>{{5, 2}, {8, 2}}));
  EXPECT_EQ(FlowIntentReport::number("", 5), FlowIntentReport{});
  EXPECT_EQ(cut.text(0, "short"), "");
}

TEST(FlowIntent, StoredJSON) {
  std::vector<FlowIntentRow> rows = {{1, FlowIntentVerdict::done, 4, 9}, none(2)};
  EXPECT_EQ(FlowIntent::encodeSpans(kSpans),
            "[{\"id\":1,\"length\":5,\"offset\":0},{\"id\":2,\"length\":5,\"offset\":6},"
            "{\"id\":3,\"length\":5,\"offset\":12}]");
  EXPECT_EQ(FlowIntent::encodeRows(rows),
            "[{\"claim_length\":9,\"claim_offset\":4,\"span_id\":1,\"verdict\":\"done\"},"
            "{\"span_id\":2,\"verdict\":\"not_mentioned\"}]");
  EXPECT_EQ(FlowIntent::decodeSpans(FlowIntent::encodeSpans(kSpans)), kSpans);
  EXPECT_EQ(FlowIntent::decodeRows(FlowIntent::encodeRows(rows)), rows);
  EXPECT_EQ(FlowIntent::encodeRows({}), "[]");
  for (std::string bad :
       {"", "{}", "[1]",
        "[{\"span_id\":1,\"verdict\":\"maybe\"},{\"span_id\":2,\"verdict\":\"done\"}]",
        "[{\"span_id\":1,\"verdict\":\"done\",\"claim_offset\":\"4\"}]",
        "[{\"verdict\":\"done\"}]"}) {
    EXPECT_TRUE(FlowIntent::decodeRows(bad).empty()) << bad;
  }
  EXPECT_TRUE(FlowIntent::decodeSpans("[{\"id\":1,\"offset\":0}]").empty());
  EXPECT_TRUE(FlowIntent::decodeSpans("[{\"id\":1,\"offset\":0,\"length\":2},null]").empty());
}

TEST(FlowIntent, RedoText) {
  const std::string request = "Update the README. Add tests.  \n";
  std::vector<RequirementSpan> spans = RequirementSplitter::split(request);
  EXPECT_EQ(FlowIntent::redoText(spans, {1, 2}, request),
            "Redo:\n- Update the README.\n- Add tests.");
  EXPECT_EQ(FlowIntent::redoText(spans, {2, 9, 2}, request), "Redo:\n- Add tests.\n- Add tests.");
  EXPECT_EQ(FlowIntent::redoText({{1, 29, 3}, {2, 90, 3}}, {1, 2}, request), std::nullopt);
  EXPECT_EQ(FlowIntent::redoText(spans, {}, request), std::nullopt);
}

TEST(FlowIntentRow, ClaimTexts) {
  const std::string report = "\u00E9t\u00E9";
  EXPECT_EQ((FlowIntentRow{1, FlowIntentVerdict::done, 0, 3}).claim(report), "\u00E9t");
  EXPECT_EQ((FlowIntentRow{1, FlowIntentVerdict::done, 1, 2}).claim(report), "\uFFFDt");
  EXPECT_EQ((FlowIntentRow{1, FlowIntentVerdict::done, 3, 3}).claim(report), std::nullopt);
  EXPECT_EQ(none(1).claim(report), std::nullopt);
}

// Byte offsets and replacement texts against Python's UTF-8 codec (the golden file's
// generator, scripts/refresh-flow-requirement-spans-golden.py, says what each line holds).
TEST(RequirementSplitter, MatchesPythonsUTF8Golden) {
  std::ifstream in(std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/flow/requirement_spans.tsv");
  ASSERT_TRUE(in) << "missing golden file";
  auto fromHex = [](const std::string& hex) {
    std::string out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
  };
  std::string line;
  int splits = 0;
  int ranges = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string kind, hex;
    fields >> kind >> hex;
    std::string text = fromHex(hex);
    std::vector<std::string> rest;
    for (std::string field; fields >> field;) rest.push_back(field);
    if (kind == "split") {
      std::vector<RequirementSpan> spans = RequirementSplitter::split(text);
      ASSERT_EQ(rest.size(), spans.size() * 3) << line;
      for (size_t i = 0; i < spans.size(); ++i) {
        EXPECT_EQ(std::to_string(spans[i].offset), rest[3 * i]) << line;
        EXPECT_EQ(std::to_string(spans[i].length), rest[3 * i + 1]) << line;
        EXPECT_EQ(spans[i].text(text), fromHex(rest[3 * i + 2])) << line;
      }
      ++splits;
    } else {
      ASSERT_EQ(rest.size(), 3u) << line;
      RequirementSpan span{1, std::stoll(rest[0]), std::stoll(rest[1])};
      EXPECT_EQ(span.text(text), fromHex(rest[2])) << line;
      FlowIntentRow row{1, FlowIntentVerdict::done, span.offset, span.length};
      EXPECT_EQ(row.claim(text), fromHex(rest[2])) << line;
      ++ranges;
    }
  }
  EXPECT_EQ(splits, 4);
  EXPECT_GT(ranges, 50);
}

}  // namespace
}  // namespace tavrel::flow
