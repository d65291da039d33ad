// The per-agent line importers on a real engine store: Claude Code chunks, Codex lines and
// Kiro sessions.
#include <gtest/gtest.h>

#include "engine-store/engine_store.h"
#include "engine-store/engine_store_test_support.h"
#include "ingest/agents/agent_import.h"
#include "ingest/agents/agent_test_support.h"

namespace tavrel::ingest {
namespace {

using engine::EngineWriter;

struct Importer {
  agenttest::TempFolder dir;
  std::shared_ptr<engine::testing::TestClock> clock =
      std::make_shared<engine::testing::TestClock>(1'749'000'000.0, "UTC");
  engine::EngineStore store{engine::EngineStoreLayout::split(dir.path()), clock, "", {}};
  AgentImport imp{AgentSessionSources::under(dir.path()), std::make_shared<engine::OracleMask>(),
                  &store};
  AgentImportStats stats;
  AgentThingCache cache;
  double cutoff = 1'748'000'000.0;

  void claude(const std::vector<std::string>& lines, const std::string& file = "/p/abc.jsonl") {
    AgentChunk chunk;
    for (const auto& l : lines) chunk.lines.push_back(l);
    chunk.offset = chunk.size = 100;
    store.write(
        [&](const EngineWriter& w) { imp.claudeChunk(w, stats, cutoff, cache, file, chunk); });
  }
  std::string rows(const std::string& sql) {
    return store.read([&](const engine::EngineReader& r) {
      std::string out;
      for (const auto& row : r.fetchAll(engine::StoreSQL::trusted(sql))) {
        const auto& c = row.cell("v");
        out += (c.isNull() ? "NULL" : c.textValue()->string()) + ";";
      }
      return out;
    });
  }
};

TEST(AgentClaudeImport, TheUserRecordGivesOneSaidRowOnItsSessionThing) {
  Importer f;
  f.claude(
      {R"({"type":"user","sessionId":"abc","timestamp":"2025-06-01T10:20:30.123Z","cwd":"/w/proj","uuid":"u1","message":{"role":"user","content":"fix the build"}})"});
  EXPECT_EQ(f.rows("SELECT o.moment||'|'||o.t||'|'||o.text||'|'||t.key||'|'||t.title AS v FROM "
                   "observations o JOIN things t ON t.id=o.thing_id"),
            "agent:claude:u1|1748773230.123|fix the build|agent:claude:/w/proj#abc|proj;");
  EXPECT_EQ(f.stats.description(), "{said_claude: 1}");
  EXPECT_EQ(f.rows("SELECT path||':'||offset||':'||lines||':'||run_id AS v FROM import_files"),
            "/p/abc.jsonl:100:1:agent:claude;");
}

TEST(AgentClaudeImport, QueuedCommandsRepliesTitlesAndBadFields) {
  Importer f;
  const char* ts = R"("timestamp":"2025-06-01T10:00:00Z")";
  f.claude({
      std::string(R"({"type":"user","sessionId":"s","cwd":"/w/a","uuid":"u1",)") + ts +
          R"(,"message":{"content":"first"}})",
      std::string(R"({"type":"attachment","sessionId":"s","cwd":"/w/a","uuid":"q1",)") + ts +
          R"(,"attachment":{"type":"queued_command","prompt":"then [Image #1] this"}})",
      std::string(R"({"type":"user","sessionId":"s","uuid":"t1",)") + ts +
          R"(,"message":{"content":[{"type":"tool_result","content":"x"}]}})",
      std::string(R"({"type":"assistant","sessionId":"s","cwd":"/w/a","uuid":"a1",)") + ts +
          R"(,"message":{"stop_reason":"end_turn","content":[{"type":"text","text":"all done"}]}})",
      std::string(R"({"type":"assistant","sessionId":"s","uuid":"a2",)") + ts +
          R"(,"message":{"stop_reason":"tool_use","content":"no"}})",
      std::string(R"({"type":"user","sessionId":"s","cwd":5,)") + ts +
          R"(,"message":{"content":"bad cwd"}})",
      R"({"type":"ai-title","sessionId":"s","aiTitle":"Generated"})",
      R"({"type":"custom-title","sessionId":"s","customTitle":"Mine"})",
      R"({"type":"ai-title","sessionId":"s","aiTitle":"Later"})",
      "not json {\"type\":\"user\"",
  });
  EXPECT_EQ(
      f.rows("SELECT moment||'|'||text||'|'||data AS v FROM observations ORDER BY id"),
      "agent:claude:u1|first|{\"chars\":5,\"cwd\":\"/w/a\",\"session\":\"s\",\"tool\":\"claude\"};"
      "agent:claude:q1|then this|{\"chars\":9,\"cwd\":\"/w/a\",\"images\":1,\"queued\":true,"
      "\"session\":\"s\",\"tool\":\"claude\"};");
  EXPECT_EQ(f.rows("SELECT moment||'|'||text AS v FROM agent_replies"),
            "reply:claude:a1|all done;");
  EXPECT_EQ(f.rows("SELECT title AS v FROM things"), "Mine;");
  EXPECT_EQ(f.stats["bad_field"], 1);
  EXPECT_EQ(f.stats["bad_json"], 1);
  EXPECT_EQ(f.store.read([](const engine::EngineReader& r) {
    return *r.fetchOne("SELECT bad_lines FROM import_files")->cell("bad_lines").intValue();
  }),
            2);
}

TEST(AgentCodexKiroImport, CodexPromptsAndReplies) {
  Importer f;
  const std::string ts = R"("timestamp":"2025-06-01T10:00:00Z")";
  std::vector<std::string> lines = {
      R"({"type":"event_msg",)" + ts +
          R"(,"payload":{"type":"user_message","message":"hello [Image #1]","images":["a","b","c"]}})",
      R"({"type":"response_item",)" + ts +
          R"(,"payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"item"}]}})",
      R"({"type":"response_item",)" + ts +
          R"(,"payload":{"type":"message","role":"assistant","content":"no","x":{"role":"user"}}})",
      R"({"type":"event_msg",)" + ts +
          R"(,"payload":{"type":"task_complete","last_agent_message":""}})",
      R"({"type":"event_msg",)" + ts +
          R"(,"payload":{"type":"task_complete","last_agent_message":"done"}})",
      R"({"type":"event_msg","payload":{"type":"user_message"},"timestamp":5})",
  };
  f.store.write([&](const EngineWriter& w) {
    for (size_t i = 0; i < lines.size(); ++i) {
      try {
        f.imp.codexLine(w, f.stats, f.cutoff, f.cache, "t1", "/w/c", static_cast<int64_t>(i + 1),
                        lines[i]);
      } catch (const AgentBadField& e) {
        EXPECT_EQ(e.field(), "timestamp");
        EXPECT_EQ(i, 5u);
      }
    }
  });
  EXPECT_EQ(f.rows("SELECT moment||'|'||text||'|'||data AS v FROM observations ORDER BY id"),
            "agent:codex:t1:1|hello|{\"chars\":5,\"cwd\":\"/w/c\",\"images\":4,\"session\":\"t1\","
            "\"tool\":\"codex\"};agent:codex:t1:2|item|{\"chars\":4,\"cwd\":\"/w/c\",\"session\":"
            "\"t1\",\"tool\":\"codex\"};");
  EXPECT_EQ(f.rows("SELECT moment||'|'||text AS v FROM agent_replies"), "reply:codex:t1:5|done;");
  EXPECT_EQ(AgentImport::codexReplyMoment(std::nullopt, "turn", 3).string(),
            "reply:codex:None:turn");
}

TEST(AgentCodexKiroImport, KiroMetadataPromptsAndReplies) {
  Importer f;
  f.store.write([&](const EngineWriter& w) {
    auto low = f.imp.kiroMeta(
        w, f.stats, true, "k1",
        R"({"_type":"metadata","project":"/w/k","title":"T","title_low_signal":true})");
    ASSERT_TRUE(low);
    EXPECT_FALSE(low->titled);
    auto session = f.imp.kiroMeta(
        w, f.stats, true, "k1",
        R"({"_type":"metadata","project":"/w/k","title":"Kiro task","title_origin":"user"})");
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->titled);
    EXPECT_FALSE(f.imp.kiroMeta(w, f.stats, true, "k1", R"({"role":"user"})"));
    f.imp.kiroLine(
        w, f.stats, true, f.cutoff, f.cache, "k1", session->project, 2,
        R"({"role":"user","content":"do BIG now","ts":"2025-06-01T10:00:00Z","meta":{"pastes":[{"content":"BIG"}]}})");
    f.imp.kiroLine(
        w, f.stats, true, f.cutoff, f.cache, "k1", session->project, 3,
        R"({"role":"assistant","content":"ok","ts":"2025-06-01T10:00:01Z","meta":{"mid":"m3","turn_stats":{}}})");
    f.imp.kiroLine(
        w, f.stats, true, f.cutoff, f.cache, "k1", session->project, 4,
        R"({"role":"assistant","content":"no stats","ts":"2025-06-01T10:00:02Z","meta":{"mid":"m4"},"x":{"role":"user"}})");
    f.imp.kiroLine(w, f.stats, false, f.cutoff, f.cache, "k1", session->project, 5,
                   "{\"role\":\"user\" broken");
  });
  EXPECT_EQ(f.rows("SELECT moment||'|'||text AS v FROM observations"),
            "agent:kiro:k1:2|do [pasted] now;");
  EXPECT_EQ(f.rows("SELECT moment||'|'||text AS v FROM agent_replies"), "reply:kiro:k1:m3|ok;");
  EXPECT_EQ(f.rows("SELECT title AS v FROM things"), "Kiro task;");
  EXPECT_EQ(f.stats["bad_lines"], std::nullopt);  // the broken line was not counted
}

}  // namespace
}  // namespace tavrel::ingest
