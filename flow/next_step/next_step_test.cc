#include "flow/next_step/next_step.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow/next_step/context_pack.h"

namespace tavrel::flow {
namespace {

TEST(FlowStructuredText, StripFences) {
  struct Case {
    std::string reply;
    std::string cleaned;
  };
  const std::vector<Case> cases = {
      {"```json\n{\"a\":1}\n```", "{\"a\":1}"},
      {"```json\n{\"a\":1}\n```   ", "{\"a\":1}"},
      {"```json\n{\"a\":1}\n   ```  \n", "{\"a\":1}"},
      {"```", ""},
      {"  \n ", ""},
      {"Sure! {\"a\":1} Hope it helps.", "{\"a\":1}"},
      {"Here: {\"a\":1} and also [1, 2].", "{\"a\":1} and also [1, 2]"},
      {"[1]", "[1]"},
      {"no json }{", "no json }{"},
      {"\u2003{\"a\":\"\u00E9\"}\u2028", "{\"a\":\"\u00E9\"}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FlowStructuredText::stripFences(c.reply), c.cleaned) << c.reply;
}

TEST(FlowNextValidator, OneLine) {
  EXPECT_EQ(FlowNextValidator::oneLine("first\n\n  second  \r\nthird", 140), "first second third");
  EXPECT_EQ(FlowNextValidator::oneLine("a  b\u2028c\u0085d", 140), "a  b c d");
  EXPECT_EQ(FlowNextValidator::oneLine(std::string(150, 'x'), 140),
            std::string(140, 'x') + "\u2026");
  // Characters, not bytes: 141 Cyrillic letters.
  std::string cyrillic;
  for (int i = 0; i < 141; ++i) cyrillic += "\u0436";
  std::string cut;
  for (int i = 0; i < 140; ++i) cut += "\u0436";
  EXPECT_EQ(FlowNextValidator::oneLine(cyrillic, 140), cut + "\u2026");
}

FlowContextPack packOf(std::vector<int64_t> lanes, std::optional<int64_t> top) {
  FlowContextPack pack;
  pack.laneIDs = std::move(lanes);
  pack.topLaneID = top;
  return pack;
}

TEST(FlowNextValidator, RefusalsAndAnswers) {
  const FlowContextPack pack = packOf({7, 3, 9}, 7);
  const FlowContextPack empty = packOf({}, std::nullopt);
  struct Case {
    std::string reply;
    const FlowContextPack* pack;
    std::optional<FlowNextRefusal> refusal;
  };
  const std::vector<Case> cases = {
      {"", &pack, FlowNextRefusal::malformed},
      {"```\n```", &pack, FlowNextRefusal::malformed},
      {"[{\"lane_id\":7,\"say\":\"x\"}]", &pack, FlowNextRefusal::malformed},
      {"{\"next\":{\"lane_id\":\"7\",\"say\":\"x\"}}", &pack, FlowNextRefusal::malformed},
      {"{\"next\":{\"lane_id\":7}}", &pack, FlowNextRefusal::malformed},
      {"{\"next\":{\"lane_id\":7.5,\"say\":\"x\"}}", &pack, FlowNextRefusal::malformed},
      {"{\"recap\":5,\"next\":{\"lane_id\":7,\"say\":\"x\"}}", &pack, FlowNextRefusal::malformed},
      {"{\"next\":{\"lane_id\":3,\"say\":\"x\"}}", &pack, FlowNextRefusal::notRankOne},
      {"{\"next\":{\"lane_id\":12,\"say\":\"x\"}}", &pack, FlowNextRefusal::laneNotInPack},
      {"{\"recap\":\"r\"}", &pack, FlowNextRefusal::missingNext},
      {"{\"next\":null}", &pack, FlowNextRefusal::missingNext},
      {"{}", &empty, std::nullopt},
      {"{\"next\":{\"lane_id\":7,\"say\":\"x\"}}", &empty, FlowNextRefusal::laneNotInPack},
      {"{\"next\":{\"lane_id\":7,\"say\":\"x\"},\"alternatives\":[{\"lane_id\":42,\"say\":\"a\"},"
       "{\"lane_id\":3,\"say\":\"b\"}]}",
       &pack, FlowNextRefusal::laneNotInPack},
      {"{\"next\":{\"lane_id\":7,\"say\":\"x\"},\"alternatives\":[{\"lane_id\":3,\"say\":\"a\"},"
       "{\"lane_id\":9,\"say\":\"b\"},{\"lane_id\":9}]}",
       &pack, FlowNextRefusal::malformed},
      {"{\"next\":{\"lane_id\":7,\"say\":\"x\"},\"alternatives\":\"no\"}", &pack,
       FlowNextRefusal::malformed},
  };
  for (const Case& c : cases) {
    FlowNextResult result = FlowNextValidator::decode(c.reply, *c.pack);
    if (c.refusal) {
      ASSERT_TRUE(std::holds_alternative<FlowNextRefusal>(result)) << c.reply;
      EXPECT_EQ(std::get<FlowNextRefusal>(result), *c.refusal) << c.reply;
    } else {
      EXPECT_TRUE(std::holds_alternative<FlowNextAnswer>(result)) << c.reply;
    }
  }
}

TEST(FlowNextValidator, AlternativesSkipTheNextLaneAndStopAtTwo) {
  const FlowContextPack pack = packOf({7, 3, 9}, 7);
  const std::string reply =
      "Here you go:\n```json\n{\"recap\":\"  all\\n\\ngood  \",\"next\":{\"lane_id\":7,"
      "\"say\":\"one\\n\\n  two  \\nthree\",\"extra\":1},\"alternatives\":["
      "{\"lane_id\":7,\"say\":\"same\"},{\"lane_id\":3,\"say\":\"a\"},"
      "{\"lane_id\":3,\"say\":\"b\"},{\"lane_id\":42,\"say\":\"never looked at\"}]}\n```";
  FlowNextResult result = FlowNextValidator::decode(reply, pack);
  ASSERT_TRUE(std::holds_alternative<FlowNextAnswer>(result));
  FlowNextAnswer expected{"all good", FlowNextChoice{7, "one two three"}, {{3, "a"}, {3, "b"}}};
  EXPECT_EQ(std::get<FlowNextAnswer>(result), expected);

  FlowNextResult plain = FlowNextValidator::decode(
      "{\"next\":{\"lane_id\":7,\"say\":\"" + std::string(150, 's') + "\"}}", pack);
  ASSERT_TRUE(std::holds_alternative<FlowNextAnswer>(plain));
  EXPECT_EQ(std::get<FlowNextAnswer>(plain).recap, "");
  EXPECT_EQ(std::get<FlowNextAnswer>(plain).next->say, std::string(140, 's') + "\u2026");
}

TEST(FlowNextRefusal, Words) {
  EXPECT_EQ(enumText(FlowNextRefusal::laneNotInPack), "lane_not_in_pack");
  EXPECT_EQ(enumFromText<FlowNextRefusal>("not_rank_one"), FlowNextRefusal::notRankOne);
  EXPECT_EQ(enumFromText<FlowNextRefusal>("missing"), std::nullopt);
}

}  // namespace
}  // namespace tavrel::flow
