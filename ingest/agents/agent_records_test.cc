// Reading agent log lines into records: bad lines, user turns, titles, session ids, Codex
// metas and the Codex threads to skip.
#include "ingest/agents/agent_records.h"

#include <gtest/gtest.h>

#include "ingest/agents/agent_test_support.h"
#include "ingest/ingest_errors.h"

namespace tavrel::ingest {
namespace {

using engine::PyJSON;
using engine::PyJSONObject;

using agenttest::oracleMask;

PyJSONObject obj(const std::string& json) { return *PyJSON::jparse(json).objectValue(); }

TEST(AgentRecords, BadLinesAreCountedByReason) {
  AgentImportStats stats;
  EXPECT_FALSE(AgentRecords::record("[1]", stats));
  EXPECT_FALSE(AgentRecords::record("{", stats));
  EXPECT_FALSE(AgentRecords::record("", stats));
  EXPECT_TRUE(AgentRecords::record(R"({"a":"\ud800"})", stats));
  EXPECT_EQ(stats.description(), "{bad_object: 1, bad_lines: 3, bad_json: 2}");
}

TEST(AgentRecords, ClaudeUserTurns) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"message":{"content":"hi"},"isMeta":0,"isSidechain":""})", "hi"},
      {R"({"message":{"content":"hi"},"isSidechain":[1]})", std::nullopt},
      {R"({"message":{"content":"hi"},"toolUseResult":null})", std::nullopt},
      {R"({"message":{"content":[{"type":"text","text":"hi"},{"type":"tool_result"}]}})",
       std::nullopt},
      {R"({"message":{"content":"hi"},"origin":{"kind":"human"}})", "hi"},
      {R"({"message":{"content":"hi"},"origin":null})", std::nullopt},
      {R"({"message":{"content":"<bash-input>ls</bash-input>"},"origin":{"kind":"x"}})", "! ls"},
      {R"({"message":{"content":"hi"},"entrypoint":"sdk-ts"})", std::nullopt},
      {R"({"message":{"content":"hi"},"entrypoint":true})", "hi"},
      {R"({"message":null})", std::nullopt},
  };
  for (const auto& [json, want] : cases) {
    auto got = AgentRecords::claudeTurn(obj(json), oracleMask());
    EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, want) << json;
  }
  EXPECT_THROW(AgentRecords::claudeTurn(obj(R"({"message":"x"})"), oracleMask()), AgentBadField);
  EXPECT_THROW(AgentRecords::claudeTurn(obj(R"({"message":{},"origin":5})"), oracleMask()),
               AgentBadField);
}

TEST(AgentRecords, TitlesAndSessionIds) {
  auto custom =
      AgentRecords::titleLine(obj(R"({"type":"custom-title","sessionId":"s","customTitle":")" +
                                  std::string(200, 'T') + "\"}"),
                              oracleMask());
  ASSERT_TRUE(custom);
  EXPECT_TRUE(custom->custom);
  EXPECT_EQ(custom->title.py().len(), 120);
  EXPECT_FALSE(AgentRecords::titleLine(obj(R"({"type":"ai-title","sessionId":"s","aiTitle":""})"),
                                       oracleMask()));
  EXPECT_THROW(AgentRecords::titleLine(obj(R"({"type":"ai-title","sessionId":5,"aiTitle":"x"})"),
                                       oracleMask()),
               AgentBadField);
  EXPECT_EQ(AgentRecords::claudeSession(obj(R"({"sessionId":""})"), "/p/q/abc.jsonl"), "abc");
  EXPECT_EQ(AgentRecords::fileSession("abc.jsonl"), "abc");
  EXPECT_EQ(AgentRecords::kiroSession("/k/dashboard_s1.memory-x.jsonl"), "s1");
  EXPECT_EQ(AgentRecords::kiroSession("/k/s2.jsonl"), "s2");
}

TEST(AgentRecords, CodexMetas) {
  auto ok = AgentRecords::codexMeta(
      std::string_view(R"({"type":"session_meta","payload":{"id":"t","source":"cli"}})"
                       "\n"));
  ASSERT_TRUE(ok.meta);
  EXPECT_FALSE(ok.why);
  EXPECT_EQ(
      AgentRecords::codexMeta(std::string_view(R"({"type":"session_meta","payload":{"id":5}})"))
          .why,
      AgentBad::field);
  EXPECT_EQ(
      AgentRecords::codexMeta(std::string_view(R"({"type":"session_meta","payload":[]})")).why,
      AgentBad::field);
  EXPECT_FALSE(AgentRecords::codexMeta(std::string_view("{\"type\":")).why);
  EXPECT_EQ(AgentRecords::codexMeta(std::string_view("{\"type\":\n")).why, AgentBad::json);
  EXPECT_EQ(AgentRecords::codexMeta(std::string_view("[]\n")).why, AgentBad::object);
  auto other = AgentRecords::codexMeta(std::string_view(R"({"type":"event"})"
                                                        "\n"));
  EXPECT_FALSE(other.meta || other.why);
  EXPECT_FALSE(AgentRecords::codexMeta(std::nullopt).meta);
}

TEST(AgentRecords, CodexSkipsBulkStartsAndRegisteredThreads) {
  agenttest::TempFolder tmp;
  std::string registry = tmp.write(
      "reg.json", R"({"records":[{"imported_thread_id":"r1"},{"imported_thread_id":""},5]})");
  auto meta = [](const std::string& id, int second) {
    return obj(R"({"id":")" + id + R"(","source":"exec","timestamp":"2025-06-01T10:00:)" +
               (second < 10 ? "0" : "") + std::to_string(second) + "Z\"}");
  };
  engine::TimeZone utc = engine::TimeZone::utc();
  std::vector<std::pair<std::string, std::optional<PyJSONObject>>> four, five;
  for (int i = 0; i < 4; ++i)
    four.push_back({"/f" + std::to_string(i), meta("a" + std::to_string(i), i * 3)});
  five = four;
  five.push_back({"/f4", meta("a4", 10)});
  five.push_back({"/f5", meta("late", 40)});
  five.push_back({"/f6", obj(R"({"id":"nosource","timestamp":"2025-06-01T10:00:01Z"})")});
  EXPECT_EQ(AgentRecords::codexSkipIDs(four, registry, utc), (std::set<std::string>{"r1"}));
  EXPECT_EQ(AgentRecords::codexSkipIDs(five, registry, utc),
            (std::set<std::string>{"r1", "a0", "a1", "a2", "a3", "a4"}));
  EXPECT_TRUE(AgentRecords::registryIDs(tmp.write("bad.json", "not json")).empty());
  EXPECT_TRUE(AgentRecords::registryIDs(tmp.folder("dir.json")).empty());
}

}  // namespace
}  // namespace tavrel::ingest
