// The one-time backfills of the agent import on real engine stores: a store that lacks
// titles, replies, bodies and image counts is filled once from the logs still on disk, the
// meta flags end each backfill for good, and lines that do not parse stay out of the
// reported counters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "engine-store/engine_store.h"
#include "engine-store/engine_store_test_support.h"
#include "ingest/agents/agent_pass.h"
#include "ingest/agents/agent_test_support.h"

namespace tavrel::ingest {
namespace {

using engine::EngineWriter;

constexpr double kPassTime = 1'748'800'000.0;  // 2025-06-01 17:46:40 UTC

struct BackfillHome {
  agenttest::TempFolder dir;
  std::shared_ptr<engine::testing::TestClock> clock =
      std::make_shared<engine::testing::TestClock>(kPassTime, "UTC");
  std::unique_ptr<engine::EngineStore> store = std::make_unique<engine::EngineStore>(
      engine::EngineStoreLayout::split(dir / "engine"), clock, "", engine::EngineStoreOptions{});
  AgentSessionImporter importer{AgentSessionSources::under(dir / "home"),
                                std::make_shared<engine::OracleMask>()};

  BackfillHome() { std::filesystem::create_directories(dir / "engine"); }

  // Writes a log under the home folder, last modified `age` seconds before the pass.
  std::string write(const std::string& rel, const std::string& bytes, double age = 0) {
    std::string p = dir / ("home/" + rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    time_t at = static_cast<time_t>(kPassTime - age);
    struct timespec times[2] = {{at, 0}, {at, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
    return p;
  }
  AgentImportStats run() { return importer.importSessions(*store, kPassTime); }
  void sql(const std::string& statement) {
    store->write([&](const EngineWriter& w) { w.execute(engine::StoreSQL::trusted(statement)); });
  }
  std::string rows(const std::string& query) { return agenttest::columnRows(*store, query); }
  // What a store filled before the import wrote titles, bodies and image counts looks like:
  // the logs' cursors at their ends, and none of the backfills run.
  void makeOld() {
    sql("DELETE FROM meta WHERE key IN ('session_titles','replies_backfill','reply_bodies',"
        "'prompt_images') OR key LIKE 'session_title:%'");
    sql("UPDATE things SET title='proj' WHERE key LIKE 'agent:claude:%'");
    sql("UPDATE agent_replies SET body=NULL");
    sql("UPDATE observations SET data=json_remove(data, '$.images')");
  }
};

std::string at(int minute) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "2025-06-01T10:%02d:00Z", minute);
  return buf;
}

std::string head(const std::string& type, const std::string& uuid, int minute) {
  return R"({"type":")" + type + R"(","sessionId":"abc","timestamp":")" + at(minute) +
         R"(","cwd":"/w/proj","uuid":")" + uuid + "\"";
}

// A prompt whose content is a text part and an image part.
std::string imagePrompt(const std::string& uuid, const std::string& text, int minute) {
  return head("user", uuid, minute) +
         R"(,"message":{"role":"user","content":[{"type":"text","text":")" + text +
         R"("},{"type":"image","source":{"type":"base64","data":"AAAA"}}]}})"
         "\n";
}

std::string reply(const std::string& uuid, const std::string& text, int minute) {
  return head("assistant", uuid, minute) +
         R"(,"message":{"role":"assistant","stop_reason":"end_turn","content":[{"type":"text","text":")" +
         text + "\"}]}}\n";
}

std::string title(const std::string& kind, const std::string& text) {
  std::string member = kind == "custom-title" ? "customTitle" : "aiTitle";
  return R"({"type":")" + kind + R"(","sessionId":"abc",")" + member + R"(":")" + text + "\"}\n";
}

std::string codexLog(const std::string& id) {
  return R"({"type":"session_meta","payload":{"id":")" + id +
         R"(","cwd":"/w/c","source":"cli","timestamp":"2025-06-01T09:00:00Z"}})"
         "\n" +
         R"({"type":"event_msg","timestamp":"2025-06-01T09:00:01Z","payload":{"type":"user_message","message":"go"}})"
         "\n" +
         R"({"type":"event_msg","timestamp":"2025-06-01T09:00:05Z","payload":{"type":"task_complete","turn_id":"t1","last_agent_message":"Done: it builds."}})"
         "\n";
}

TEST(AgentBackfills, AnOldStoreIsFilledOnceFromTheLogsOnDisk) {
  BackfillHome h;
  h.write(".claude/projects/p/abc.jsonl",
          imagePrompt("u1", "what is this", 0) + reply("a1", "It is a chart.\\n\\nOf sales.", 1) +
              title("ai-title", "Generated name") + title("custom-title", "My name") +
              title("ai-title", "Later generated") +
              imagePrompt("u2", "[Image #1] and this one", 2) +
              "{\"type\":\"assistant\",\"stop_reason\":\"end_turn\" broken\n");
  h.write(".codex/sessions/2025/06/01/c.jsonl", codexLog("c1"));
  AgentImportStats first = h.run();
  EXPECT_EQ(first["said_claude"], 2);
  EXPECT_EQ(first["bad_json"], 1);
  const std::string stored =
      h.rows("SELECT moment||'|'||coalesce(body,'-') AS v FROM agent_replies ORDER BY moment") +
      h.rows(
          "SELECT moment||'|'||data AS v FROM observations WHERE moment!='agent:claude:u1' "
          "ORDER BY moment") +
      h.rows("SELECT key||'|'||title AS v FROM things ORDER BY key");
  EXPECT_EQ(h.rows("SELECT title AS v FROM things WHERE key LIKE 'agent:claude:%'"), "My name;");

  h.makeOld();
  h.sql("DELETE FROM agent_replies WHERE tool='codex'");
  h.sql("DELETE FROM observations WHERE moment='agent:claude:u2'");
  h.sql("UPDATE observations SET data=NULL WHERE moment='agent:claude:u1'");
  // Titles fixed on the one Claude Code thing; the Codex reply written again; one Claude
  // Code body set (the Codex body came with its reply); the prompt with an image
  // placeholder written again; both prompts given their image counts. The line that is not
  // JSON is met by every backfill and never counted.
  EXPECT_EQ(h.run().description(),
            "{titles_fixed: 1, codex_skipped_threads: 0, replies_claude: 0, replies_codex: 1, "
            "bodies: 1, said_claude: 1, images: 2}");
  EXPECT_EQ(
      h.rows("SELECT moment||'|'||coalesce(body,'-') AS v FROM agent_replies ORDER BY "
             "moment") +
          h.rows("SELECT moment||'|'||data AS v FROM observations WHERE moment!='agent:claude:u1' "
                 "ORDER BY moment") +
          h.rows("SELECT key||'|'||title AS v FROM things ORDER BY key"),
      stored);
  EXPECT_EQ(h.rows("SELECT data AS v FROM observations WHERE moment='agent:claude:u1'"),
            R"({"images":1};)");
  EXPECT_EQ(h.rows("SELECT key||'='||value AS v FROM meta WHERE key IN ('session_titles',"
                   "'replies_backfill','reply_bodies','prompt_images') ORDER BY key"),
            "prompt_images=1;replies_backfill=1;reply_bodies=1;session_titles=1;");

  // Every flag set: the backfills end at their first call and change nothing.
  h.makeOld();
  h.sql(
      "INSERT INTO meta(key, value) VALUES('session_titles','x'),('replies_backfill','x'),"
      "('reply_bodies','x'),('prompt_images','x')");
  EXPECT_EQ(h.run().description(), "{codex_skipped_threads: 0}");
  EXPECT_EQ(h.rows("SELECT count(*) AS v FROM agent_replies WHERE body IS NOT NULL"), "0;");
  // An empty flag counts as unset.
  h.sql("UPDATE meta SET value='' WHERE key='reply_bodies'");
  EXPECT_EQ(h.run().description(), "{codex_skipped_threads: 0, bodies: 1}");
  EXPECT_EQ(h.rows("SELECT count(*) AS v FROM agent_replies WHERE body IS NOT NULL"), "2;");
}

TEST(AgentBackfills, SteppedBackfillsEqualAWholeRun) {
  BackfillHome a, b;
  for (BackfillHome* h : {&a, &b}) {
    for (int p = 0; p < 3; ++p) {
      std::string log = title("ai-title", "Gen " + std::to_string(p));
      for (int i = 0; i < 6; ++i) {
        log += imagePrompt("u" + std::to_string(p) + std::to_string(i),
                           "look " + std::to_string(p * 10 + i), i) +
               reply("a" + std::to_string(p) + std::to_string(i), "Answer\\nline", i);
      }
      h->write(".claude/projects/p" + std::to_string(p) + "/abc.jsonl", log);
      h->write(".codex/sessions/2025/06/0" + std::to_string(p + 1) + "/c.jsonl",
               codexLog("c" + std::to_string(p)));
    }
    h->run();
    h->makeOld();
    h->sql("DELETE FROM agent_replies WHERE tool='codex'");
  }
  AgentImportStats whole = a.run();
  AgentImportPass pass(AgentImport{b.importer.sources, b.importer.mask, b.store.get()}, kPassTime,
                       700, b.importer.tails, b.importer.metas);
  int steps = 0;
  while (pass.step()) ++steps;
  EXPECT_GT(steps, 30);
  EXPECT_EQ(pass.counts(), whole);
  EXPECT_EQ(whole.description(),
            "{titles_fixed: 1, codex_skipped_threads: 0, replies_claude: 0, replies_codex: 3, "
            "bodies: 18, images: 18}");
  for (const char* query :
       {"SELECT moment||'|'||coalesce(body,'-') AS v FROM agent_replies ORDER BY moment",
        "SELECT moment||'|'||data AS v FROM observations ORDER BY moment",
        "SELECT key||'|'||title AS v FROM things ORDER BY key",
        "SELECT key||'='||value AS v FROM meta ORDER BY key"}) {
    EXPECT_EQ(a.rows(query), b.rows(query)) << query;
  }
}

TEST(AgentBackfills, RepliesBackfillPassesOverWhatIsNoFinishedTurn) {
  BackfillHome h;
  std::string tc = R"({"type":"event_msg","payload":{"type":"task_complete","turn_id":")";
  h.write(
      ".codex/sessions/2025/06/01/r.jsonl",
      codexLog("r1") +
          // no time; a time before the cutoff; a payload that is a string; a bad time type
          tc + R"(t2","last_agent_message":"untimed"}})" + "\n" +
          R"({"type":"event_msg","timestamp":"2025-05-01T00:00:00Z","payload":{"type":"task_complete","turn_id":"t3","last_agent_message":"old"}})" +
          "\n" +
          R"({"type":"event_msg","timestamp":"2025-06-01T09:01:00Z","payload":"task_complete"})" +
          "\n" +
          R"({"type":"event_msg","timestamp":12,"payload":{"type":"task_complete","turn_id":"t4"}})" +
          "\n" +
          R"({"type":"event_msg","timestamp":"2025-06-01T09:02:00Z","payload":{"type":"task_complete","turn_id":"t5","last_agent_message":null}})" +
          "\n" + "{\"type\":\"task_complete\" broken\n");
  // A log whose first line gives no session meta: its replies have no session to go to.
  h.write(
      ".codex/sessions/2025/06/01/nometa.jsonl",
      "[]\n" +
          std::string(
              R"({"type":"event_msg","timestamp":"2025-06-01T09:00:05Z","payload":{"type":"task_complete","turn_id":"t9","last_agent_message":"lost"}})") +
          "\n");
  AgentImportStats first = h.run();
  EXPECT_EQ(h.rows("SELECT moment AS v FROM agent_replies ORDER BY moment"), "reply:codex:r1:t1;");
  h.makeOld();
  h.sql("DELETE FROM agent_replies");
  AgentImportStats again = h.run();
  EXPECT_EQ(h.rows("SELECT moment AS v FROM agent_replies ORDER BY moment"), "reply:codex:r1:t1;");
  // The import phase counted its bad lines; the backfills' bad lines stay unreported.
  EXPECT_EQ(first["bad_json"], 1);
  EXPECT_EQ(again.description(), "{titles_fixed: 0, codex_skipped_threads: 0, replies_codex: 1}");
}

TEST(AgentBackfills, ImageCountsOnlyForLogsOfTheLastTwoDays) {
  BackfillHome h;
  h.write(".claude/projects/p/new.jsonl", imagePrompt("n1", "new shot", 0));
  // Three days old: within the import's 14 days, outside the image backfill's two.
  std::string old =
      R"({"type":"user","sessionId":"old","timestamp":"2025-05-29T10:00:00Z","cwd":"/w/o","uuid":"o1","message":{"role":"user","content":[{"type":"text","text":"old shot"},{"type":"image"}]}})"
      "\n";
  h.write(".claude/projects/p/old.jsonl", old, 3 * 86'400);
  h.run();
  EXPECT_EQ(h.rows("SELECT moment||'|'||json_extract(data,'$.images') AS v FROM observations "
                   "ORDER BY moment"),
            "agent:claude:n1|1;agent:claude:o1|1;");
  h.makeOld();
  EXPECT_EQ(h.run()["images"], 1);
  EXPECT_EQ(h.rows("SELECT moment||'|'||coalesce(json_extract(data,'$.images'),'-') AS v FROM "
                   "observations ORDER BY moment"),
            "agent:claude:n1|1;agent:claude:o1|-;");
}

TEST(AgentBackfills, TitleEndCountsOnlyChangedThingsAndClearsTitlesWithoutOne) {
  BackfillHome h;
  h.write(".claude/projects/p/abc.jsonl", imagePrompt("u1", "hello", 0));
  h.write(".claude/projects/q/abc.jsonl",
          R"({"type":"user","sessionId":"abc","timestamp":")" + at(1) +
              R"(","cwd":"/w/other","uuid":"u2","message":{"content":"there"}})" + "\n");
  // A session id of several UTF-8 bytes per character is matched on its characters.
  const std::string wide = "s\u00e9\u20ac";
  h.write(".claude/projects/r/x.jsonl",
          R"({"type":"user","sessionId":")" + wide + R"(","timestamp":")" + at(2) +
              R"(","cwd":"/w/u","uuid":"u3","message":{"content":"again"}})" + "\n");
  h.run();
  std::set<std::string> named = {"abc", wide};
  auto done = [&] {
    AgentImportStats stats;
    h.store->write([&](const EngineWriter& w) { AgentImport::titleBackfillDone(w, stats, named); });
    return stats.description();
  };
  h.sql(
      R"(INSERT INTO meta(key, value) VALUES('session_title:claude:abc','{"title":"T","custom":false}'),
      ('session_title:claude:)" +
      wide + R"(','{"title":"U","custom":true}'))");
  EXPECT_EQ(done(), "{titles_fixed: 3}");
  EXPECT_EQ(done(), "{titles_fixed: 0}");
  EXPECT_EQ(h.rows("SELECT title AS v FROM things ORDER BY key"), "T;T;U;");
  // An entry without a title string leaves the things untitled.
  h.sql(R"(UPDATE meta SET value='{"custom":true}' WHERE key='session_title:claude:abc')");
  EXPECT_EQ(done(), "{titles_fixed: 2}");
  EXPECT_EQ(h.rows("SELECT title AS v FROM things ORDER BY key"), "NULL;NULL;U;");
}

TEST(AgentBackfills, CodexBodiesFillOnlyEmptyBodiesAndKeyMissingSessionsAsNone) {
  BackfillHome h;
  h.write(".claude/projects/p/abc.jsonl", imagePrompt("u1", "hello", 0));
  h.run();
  h.sql(
      "INSERT INTO agent_replies(thing_id, t, moment, tool, session, text, chars, body) "
      "SELECT id, 1, 'reply:codex:None:t1', 'codex', 'x', 'a', 1, NULL FROM things");
  h.sql(
      "INSERT INTO agent_replies(thing_id, t, moment, tool, session, text, chars, body) "
      "SELECT id, 1, 'reply:codex:s1:t1', 'codex', 's1', 'a', 1, 'kept' FROM things");
  std::string line =
      R"({"type":"event_msg","payload":{"type":"task_complete","turn_id":"t1","last_agent_message":"New body"}})";
  AgentImport imp{h.importer.sources, h.importer.mask, h.store.get()};
  AgentImportStats quiet;
  h.store->write([&](const EngineWriter& w) {
    imp.bodyBackfillCodex(w, quiet, engine::PyJSONObject{}, 3, line);
    engine::PyJSONObject meta;
    meta.set("id", engine::PyJSON(std::string("s1")));
    imp.bodyBackfillCodex(w, quiet, meta, 3, line);
    // A payload of the wrong type costs only the line.
    imp.bodyBackfillCodex(w, quiet, meta, 4,
                          R"({"type":"task_complete","payload":["task_complete"]})");
  });
  EXPECT_EQ(h.rows("SELECT moment||'|'||body AS v FROM agent_replies ORDER BY moment"),
            "reply:codex:None:t1|New body;reply:codex:s1:t1|kept;");
  EXPECT_EQ(quiet.description(), "{}");
}

TEST(AgentBackfills, LongLinesAreDeferredAndGiveWhatTheImportGave) {
  BackfillHome h;
  std::string big = std::string(300'000, 'w');
  h.write(".claude/projects/p/abc.jsonl",
          imagePrompt("u1", "hello", 0) + reply("a1", "Start " + big + " end.", 1));
  h.run();
  const std::string body = h.rows("SELECT body AS v FROM agent_replies");
  ASSERT_GT(body.size(), 1000u);
  h.makeOld();
  auto pass = h.importer.sessionPass(*h.store, kPassTime);
  int deferrals = 0;
  while (pass->step()) {
    if (auto waiting = pass->offload()) {
      ++deferrals;
      pass->offloaded(waiting->run());
    }
  }
  EXPECT_GE(deferrals, 1);
  EXPECT_EQ(h.rows("SELECT body AS v FROM agent_replies"), body);
}

}  // namespace
}  // namespace tavrel::ingest
