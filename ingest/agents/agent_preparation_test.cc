// Preparation of long agent lines gives the import step exactly what it would compute.
#include <gtest/gtest.h>

#include "ingest/agent_session_pass.h"
#include "ingest/agents/agent_markers.h"
#include "ingest/agents/agent_records.h"
#include "ingest/agents/agent_test_support.h"
#include "ingest/agents/agent_text.h"

namespace tavrel::ingest {
namespace {

// A user record padded to exactly `size` bytes.
std::string userLine(size_t size) {
  std::string head = R"({"type":"user","message":{"content":"fix [Image #1] )";
  std::string tail = R"("},"pad":1})";
  return head + std::string(size - head.size() - tail.size(), 'w') + tail;
}

struct Outcome {
  std::optional<std::string> prompt;
  int64_t images = 0;
  bool user = false;
  std::string stats;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome importLine(const std::string& line) {
  Outcome out;
  AgentImportStats stats;
  out.user = AgentBytes::user().search(line);
  if (auto record = AgentRecords::record(line, stats)) {
    auto prompt = AgentRecords::claudeTurn(*record, agenttest::oracleMask());
    if (prompt) out.prompt = prompt->string();
    out.images = AgentText::imagesIn(record->find("message")->objectValue()->get("content"));
  }
  out.stats = stats.description();
  return out;
}

TEST(AgentPreparation, ImportsTheSameWithOrWithoutPreparedResults) {
  const std::vector<std::string> lines = {userLine(kAgentLongInput), userLine(kAgentLongInput - 1),
                                          userLine(262'144), std::string(kAgentLongInput, '['),
                                          "[" + std::string(kAgentLongInput, ' ') + "]"};
  auto prepared = AgentPrepared::prepare(lines, agenttest::oracleMask());
  EXPECT_EQ(prepared->scans.size(), lines.size());
  // The 16,383-byte line is scanned but its own parse is not recorded.
  EXPECT_EQ(prepared->records.size(), 4u);
  EXPECT_EQ(prepared->records[2].bad, AgentBad::json);
  EXPECT_EQ(prepared->records[3].bad, AgentBad::object);
  EXPECT_FALSE(prepared->prompts.empty());
  for (const std::string& line : lines) {
    Outcome direct = importLine(line);
    AgentPrepared::Binding bound(prepared);
    EXPECT_EQ(importLine(line), direct) << line.size();
  }
  // The offload hands the same preparation back.
  IngestOffload offload{{std::vector<uint8_t>(lines[0].begin(), lines[0].end())},
                        std::make_shared<engine::OracleMask>()};
  auto back = offload.run().prepared;
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->covers({lines[0]}));
}

}  // namespace
}  // namespace tavrel::ingest
