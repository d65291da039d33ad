// Byte markers of agent log lines: the whole-line search, the streaming scan (which must
// agree with it however a line is sliced), the prepared marks of long lines, and the
// predicates that decide which long lines a step needs.
#include "ingest/agents/agent_markers.h"

#include <gtest/gtest.h>

#include <random>

namespace tavrel::ingest {
namespace {

TEST(AgentBytes, MatchesAKeyThenBlanksThenAWholeValue) {
  struct Case {
    std::string line;
    bool user;
  };
  const Case cases[] = {
      {R"({"type":"user","x":1})", true},
      {R"({"type": "user"})", true},
      {"{\"type\":\t\r\n \"user\"}", true},
      {R"({"type" :"user"})", false},             // a blank before the colon
      {R"({"type":"user_extra"})", false},        // the value must close
      {R"({"a":"{\"type\":\"user\"}"})", false},  // escaped inside a string
      {R"({"x":"type","type":"user"})", true},
      {R"({"type":"assistant","sub":{"type":"user"}})", true},  // not checked for top level
      {R"({"type":"us)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AgentBytes::user().search(c.line), c.user) << c.line;
    AgentLineScan scan;
    scan.feed(c.line);
    EXPECT_EQ(scan.has(AgentMark::user), c.user) << c.line;
  }
  EXPECT_TRUE(AgentBytes::toolResult().search(R"({"type":"x","type":"tool_result"})"));
  EXPECT_TRUE(AgentBytes::title().search(R"({"type":"custom-title"})"));
  EXPECT_FALSE(AgentBytes::contains("abc", ""));
  EXPECT_TRUE(AgentBytes::contains(R"({"t":"user_message"})", "\"user_message\""));
  EXPECT_EQ(AgentBytes::mark("\"turn_stats\""), AgentMark::turnStats);
  EXPECT_EQ(AgentBytes::mark("turn_stats"), std::nullopt);
  EXPECT_EQ(AgentBytes::mark("\"type\""), std::nullopt);
}

TEST(AgentLineScan, FindsAKeySplitAcrossSlices) {
  AgentLineScan scan;
  scan.feed(R"({"x":1,"ty)");
  EXPECT_FALSE(scan.has(AgentMark::user));
  scan.feed(R"(pe":  )");
  scan.feed(R"("us)");
  scan.feed(R"(er"})");
  EXPECT_TRUE(scan.has(AgentMark::user));
  EXPECT_FALSE(scan.has(AgentMark::toolResult));
}

// What a whole-line search says of each marker.
std::array<bool, kAgentMarkCount> wholeLine(const std::string& line) {
  std::array<bool, kAgentMarkCount> out{};
  for (size_t m = 0; m < kAgentMarkCount; ++m) {
    const AgentMarkPattern& p = agentMarkPattern(static_cast<AgentMark>(m));
    if (p.values.empty()) {
      out[m] = line.find(p.key) != std::string::npos;
    } else {
      out[m] = AgentBytes(p.key, p.values, std::nullopt).searchNow(line);
    }
  }
  return out;
}

TEST(AgentLineScan, EqualsAWholeLineSearchUnderRandomSlicings) {
  // Lines built from pieces that start, break off and repeat the patterns.
  const std::vector<std::string> pieces = {"\"type\":",
                                           "\"type\"",
                                           "\"ty",
                                           "pe\":",
                                           "\"user\"",
                                           "\"us",
                                           "\"user",
                                           " ",
                                           "\t",
                                           "\"tool_result\"",
                                           "\"ai-title\"",
                                           "\"custom-title\"",
                                           "\"queued_command\"",
                                           "\"role\":",
                                           "\"stop_reason\":",
                                           "\"end_turn\"",
                                           "\"task_complete\"",
                                           "\"user_message\"",
                                           "\"response_item\"",
                                           "\"[Image",
                                           "\"image\"",
                                           "-title\"",
                                           "\"turn_stats\"",
                                           "x",
                                           ",",
                                           "{",
                                           "}",
                                           "\"",
                                           ":",
                                           "\"\"type\":",
                                           "\"type\":\"type\":"};
  std::mt19937 rng(47109);
  for (int round = 0; round < 3000; ++round) {
    std::string line;
    int n = std::uniform_int_distribution<int>(0, 14)(rng);
    for (int i = 0; i < n; ++i) {
      line += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
    }
    auto want = wholeLine(line);
    AgentLineScan scan;
    size_t at = 0;
    while (at < line.size()) {
      size_t len = std::uniform_int_distribution<size_t>(0, 6)(rng);
      scan.feed(std::string_view(line).substr(at, len));
      at += len;
    }
    ASSERT_EQ(scan.marks(), want) << line;
  }
}

TEST(AgentBytes, LongLinesTakeTheirPreparedMarksWithOrWithoutALineFeed) {
  std::string line = R"({"type":"user","pad":")" + std::string(kAgentLongInput, 'a') + "\"}";
  auto recorder = std::make_shared<AgentPrepRecorder>();
  std::array<bool, kAgentMarkCount> marks{};
  marks[static_cast<size_t>(AgentMark::imageType)] = true;  // deliberately unlike the bytes
  recorder->scan(line + "\n", marks);
  EXPECT_TRUE(AgentBytes::user().search(line));
  {
    AgentPrepared::Binding bound(recorder->prepared());
    EXPECT_FALSE(AgentBytes::user().search(line));
    EXPECT_TRUE(AgentBytes::contains(line, "\"image\""));
    EXPECT_TRUE(AgentBytes::user().searchNow(line));
    // Short lines and texts that are no marker are always searched.
    EXPECT_TRUE(AgentBytes::user().search(R"({"type":"user"})"));
    EXPECT_TRUE(AgentBytes::contains(line, "pad"));
  }
  EXPECT_TRUE(AgentBytes::user().search(line));
}

TEST(AgentNeeds, DecideFromMarkersAndLineNumbers) {
  auto scanOf = [](const std::string& line) {
    AgentLineScan s;
    s.feed(line);
    return s;
  };
  auto toolResult = scanOf(R"({"type":"user","c":[{"type":"tool_result"}]})");
  EXPECT_FALSE(AgentNeeds::claude(toolResult, 5));
  EXPECT_TRUE(AgentNeeds::claude(scanOf(R"({"type":"user","x":{"stop_reason":"end_turn"}})"), 5));
  EXPECT_TRUE(AgentNeeds::claude(scanOf(R"({"type":"queued_command"})"), 5));
  EXPECT_TRUE(AgentNeeds::kiro(scanOf("{}"), 1));
  EXPECT_FALSE(AgentNeeds::kiro(scanOf("{}"), 2));
  EXPECT_TRUE(AgentNeeds::codexReplies(scanOf("{}"), 1));
  EXPECT_TRUE(AgentNeeds::codex(scanOf(R"({"type":"response_item","role":"user"})"), 3));
  EXPECT_FALSE(AgentNeeds::codex(scanOf(R"({"type":"response_item","role":"assistant"})"), 3));
  EXPECT_TRUE(AgentNeeds::titles(scanOf(R"({"type":"ai-title"})"), 3));
  EXPECT_TRUE(AgentNeeds::images(scanOf(R"({"type":"user","c":[{"type":"image"}]})"), 3));
  EXPECT_TRUE(AgentNeeds::claudeBodies(scanOf(R"({"type":"user","t":"[Image #1]"})"), 3));
  EXPECT_FALSE(AgentNeeds::claudeReplies(scanOf(R"({"type":"user"})"), 3));
}

}  // namespace
}  // namespace tavrel::ingest
