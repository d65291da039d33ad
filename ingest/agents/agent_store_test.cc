// The agent import's store statements on a real engine store.
#include "ingest/agents/agent_store.h"

#include <gtest/gtest.h>

#include "engine-store/engine_store.h"
#include "engine-store/engine_store_test_support.h"
#include "ingest/agents/agent_test_support.h"
#include "ingest/ingest_errors.h"

namespace tavrel::ingest {
namespace {

using engine::EngineStore;
using engine::EngineStoreLayout;
using engine::EngineWriter;
using engine::MaskedText;

struct StoreFixture {
  agenttest::TempFolder dir;
  std::shared_ptr<engine::testing::TestClock> clock =
      std::make_shared<engine::testing::TestClock>(1'750'000'000.0, "UTC");
  EngineStore store{EngineStoreLayout::split(dir.path()), clock, "", {}};

  int64_t count(const char* sql) {
    return store.read([&](const engine::EngineReader& r) {
      return *r.fetchOne(engine::StoreSQL::trusted(sql))->cell("n").intValue();
    });
  }
  std::string text(const std::string& sql) {
    return store.read([&](const engine::EngineReader& r) {
      auto row = r.fetchOne(engine::StoreSQL::trusted(sql));
      const auto& cell = row->cell("v");
      return cell.isNull() ? std::string("NULL") : cell.textValue()->string();
    });
  }
};

MaskedText m(const std::string& s) { return MaskedText::trusted(s); }

TEST(AgentStore, KeysAndFolderNames) {
  EXPECT_EQ(AgentStore::thingKey(AgentTool::claude, "/w/proj", "abc").string(),
            "agent:claude:/w/proj#abc");
  EXPECT_EQ(AgentStore::thingKey(AgentTool::codex, "", "s").string(), "agent:codex:?#s");
  EXPECT_EQ(AgentStore::thingKey(AgentTool::kiro, std::nullopt, "s").string(), "agent:kiro:?#s");
  EXPECT_EQ(AgentStore::folderName("/w/proj//"), "proj");
  EXPECT_EQ(AgentStore::folderName("///"), std::nullopt);
  EXPECT_EQ(AgentStore::folderName(""), std::nullopt);
  EXPECT_EQ(AgentStore::folderName("rel"), "rel");
}

TEST(AgentStore, PromptsMakeThingsAndSkipDuplicates) {
  StoreFixture f;
  AgentImportStats stats;
  AgentThingCache cache;
  f.store.write([&](const EngineWriter& w) {
    AgentStore::prompt(w, stats, cache, AgentTool::claude, "abc", "/w/proj", 1000.0, m("fix it"),
                       m("agent:claude:u1"), false, 0);
    // The same text within 900 s (a new moment) is a duplicate; at 900.001 s it is not.
    AgentStore::prompt(w, stats, cache, AgentTool::claude, "abc", "/w/proj", 1900.0, m("fix it"),
                       m("agent:claude:u2"), false, 0);
    AgentStore::prompt(w, stats, cache, AgentTool::claude, "abc", "/w/proj", 1900.001, m("fix it"),
                       m("agent:claude:u3"), true, 2);
    // A moment already stored is ignored and counts 0.
    AgentStore::prompt(w, stats, cache, AgentTool::claude, "abc", "/w/proj", 5000.0, m("other"),
                       m("agent:claude:u1"), false, 0);
    AgentStore::prompt(w, stats, cache, AgentTool::codex, "s", std::nullopt, 10.0, m("hi"),
                       m("agent:codex:s:1"), false, 0);
  });
  EXPECT_EQ(stats.description(), "{said_claude: 2, said_codex: 1}");
  EXPECT_EQ(f.text("SELECT title||'|'||doc_path||'|'||app_name||'|'||first_seen||'|'||last_seen "
                   "AS v FROM things WHERE key='agent:claude:/w/proj#abc'"),
            "proj|/w/proj|Claude Code|1000.0|5000.0");
  EXPECT_EQ(f.text("SELECT title||'|'||coalesce(doc_path,'NULL') AS v FROM things WHERE "
                   "key='agent:codex:?#s'"),
            "codex|NULL");
  EXPECT_EQ(
      f.text("SELECT data AS v FROM observations WHERE moment='agent:claude:u3'"),
      R"({"chars":6,"cwd":"/w/proj","images":2,"queued":true,"session":"abc","tool":"claude"})");
  EXPECT_EQ(f.text("SELECT data AS v FROM observations WHERE moment='agent:codex:s:1'"),
            R"({"chars":2,"cwd":null,"session":"s","tool":"codex"})");
}

TEST(AgentStore, TitlesCustomSurvivesGeneratedAndRetitleReachesEveryThing) {
  StoreFixture f;
  AgentImportStats stats;
  AgentThingCache cache;
  f.store.write([&](const EngineWriter& w) {
    AgentStore::writeTitle(w, AgentTool::claude, "abc", m("Named"), true);
    AgentStore::writeTitle(w, AgentTool::claude, "abc", m("Generated"), false);
    EXPECT_EQ(AgentStore::sessionTitle(w, AgentTool::claude, "abc"), m("Named"));
    AgentStore::prompt(w, stats, cache, AgentTool::claude, "abc", "/a", 1.0, m("x"), m("m1"), false,
                       0);
    AgentStore::prompt(w, stats, cache, AgentTool::claude, "zabc", "/b", 1.0, m("x"), m("m2"),
                       false, 0);
    AgentStore::writeTitle(w, AgentTool::claude, "abc", m("Renamed"), true);
    AgentStore::retitle(w, AgentTool::claude, "abc");
  });
  EXPECT_EQ(
      f.text("SELECT group_concat(title, ',') AS v FROM (SELECT title FROM things ORDER BY key)"),
      "Renamed,b");
  EXPECT_EQ(f.text("SELECT value AS v FROM meta WHERE key='session_title:claude:abc'"),
            R"({"custom":true,"title":"Renamed"})");
}

TEST(AgentStore, RepliesLandOnTheLatestThingOfTheirSession) {
  StoreFixture f;
  AgentImportStats stats;
  AgentThingCache cache;
  const auto& mask = agenttest::oracleMask();
  f.store.write([&](const EngineWriter& w) {
    AgentStore::reply(w, stats, AgentTool::claude, "abc", "/a", 5.0, "early", m("reply:claude:r0"),
                      mask);  // no thing yet: dropped
    AgentStore::prompt(w, stats, cache, AgentTool::claude, "abc", "/a", 10.0, m("x"), m("m1"),
                       false, 0);
    AgentStore::prompt(w, stats, cache, AgentTool::claude, "abc", "/b", 20.0, m("y"), m("m2"),
                       false, 0);
    AgentStore::reply(w, stats, AgentTool::claude, "abc", std::nullopt, 30.0, "done  \n\n ok",
                      m("reply:claude:r1"), mask);
    AgentStore::reply(w, stats, AgentTool::claude, "abc", "/a", std::nullopt, "no time",
                      m("reply:claude:r2"), mask);
    AgentStore::reply(w, stats, AgentTool::claude, "", "/a", 30.0, "no session",
                      m("reply:claude:r3"), mask);
    AgentStore::reply(w, stats, AgentTool::claude, "abc", "/a", 30.0, " ", m("reply:claude:r4"),
                      mask);
  });
  EXPECT_EQ(stats["replies_claude"], 1);
  EXPECT_EQ(f.text("SELECT t.doc_path||'|'||r.text||'|'||r.chars||'|'||r.body AS v FROM "
                   "agent_replies r JOIN things t ON t.id=r.thing_id"),
            "/b|done\nok|7|done\n\n ok");  // a body keeps leading blanks
}

TEST(AgentStore, CursorsUpdateOnlyWhenTheyMoveOrCountBadLines) {
  StoreFixture f;
  f.store.write([&](const EngineWriter& w) {
    EXPECT_EQ(AgentStore::storedOffset(w, "/l"), std::make_pair(int64_t{0}, int64_t{0}));
    EXPECT_FALSE(AgentStore::storedKiro(w, "/l"));
    AgentStore::saveCursor(w, "/l", "agent:kiro", 10, 2, 10, 1, 100.0);
    AgentStore::saveCursor(w, "/l", "agent:kiro", 10, 2, 10, 0, 200.0);  // unchanged: kept
    EXPECT_EQ(AgentStore::storedKiro(w, "/l")->size, 10);
    AgentStore::saveCursor(w, "/l", "agent:kiro", 10, 2, 10, 2, 300.0);  // bad lines add
    AgentStore::saveCursor(w, "/m", "agent:claude", 5, 1, 9, 0, 100.0);
    AgentStore::saveCursor(w, "/m", "agent:claude", 9, 2, 9, 0, 400.0);
    EXPECT_EQ(AgentStore::storedOffset(w, "/m"), std::make_pair(int64_t{9}, int64_t{2}));
  });
  EXPECT_EQ(f.text("SELECT group_concat(path||':'||t_import||':'||bad_lines, ',') AS v FROM "
                   "(SELECT * FROM import_files ORDER BY path)"),
            "/l:300.0:3,/m:400.0:0");
}

}  // namespace
}  // namespace tavrel::ingest
