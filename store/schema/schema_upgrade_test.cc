// Upgrades of files that stopped at an older schema and hold the data that later data steps
// act on. Fixtures are made by the migrator itself, stopped after a given identifier, then
// filled with rows.
#include <gtest/gtest.h>

#include "store/records/entity_json.h"
#include "store/schema/migrator.h"
#include "store/schema/schema_test_support.h"
#include "store/schema/schema_v19_v24.h"

namespace tavrel::store {
namespace {

using platform::Database;
using platform::DatabaseError;
using testing::databaseMigratedThrough;

int64_t count(Database& db, const std::string& sql, const platform::StatementArguments& args = {}) {
  return db.fetchInt64(sql, args).value_or(-1);
}

std::vector<int64_t> idsSchemaUpgrade(Database& db, const std::string& sql) {
  std::vector<int64_t> out;
  for (const auto& row : db.fetchAll(sql)) out.push_back(row.getInt64(size_t{0}));
  return out;
}

void snapshot(Database& db, int64_t id, std::optional<int64_t> session = std::nullopt) {
  db.execute(
      "INSERT INTO snapshots (id, session_id, captured_at, last_seen_at, duration_ms, "
      "app_bundle_id, app_name, text, text_hash) VALUES (?, ?, ?, 0, 0, 'a', 'A', 't', 'h')",
      {id, platform::dbValue(session), id * 1000});
}

void entity(Database& db, int64_t id, const std::string& type, const std::string& name,
            const std::string& aliases = "[]", std::optional<std::string> page = std::nullopt) {
  db.execute(
      "INSERT INTO entities (id, type, canonical_name, aliases_json, page_md, first_seen_at, "
      "last_seen_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
      {id, type, name, aliases, platform::dbValue(page), id, id * 10});
}

// A file that stopped after "v1", holding duplicate entities and what refers to them.
std::unique_ptr<Database> entityFixtureAfterV1() {
  auto db = databaseMigratedThrough("v1");
  for (int64_t id : {1, 2}) snapshot(*db, id);
  entity(*db, 3, "project", "Acme", R"(["Acme Inc"])");
  entity(*db, 9, "project", "ACME", R"(["Acme Labs"])");
  entity(*db, 4, "person", "Acme");
  entity(*db, 7, "topic", "?!");
  entity(*db, 8, "tool", "Zoë's");
  db->execute(
      "INSERT INTO entity_mentions (entity_id, snapshot_id, surface, weight) VALUES "
      "(3, 1, 'acme', 1.0), (9, 1, 'ACME', 0.5), (9, 2, 'ACME', 1.0)");
  db->execute(
      "INSERT INTO entity_links (from_id, to_id, relation, weight, evidence) VALUES "
      "(9, 4, 'works_on', 1.0, '[2]')");
  return db;
}

TEST(SchemaUpgradeTest, V4FillsKeysAndIndexesExistingEntities) {
  auto db = entityFixtureAfterV1();
  storeMigrator().migrate(*db, "v4");

  auto key = [&](int64_t id) {
    return db->fetchOne("SELECT normalized_key FROM entities WHERE id = ?", {id})
        ->getOptionalString("normalized_key");
  };
  EXPECT_EQ(key(3), "acme");
  EXPECT_EQ(key(9), "acme");
  EXPECT_EQ(key(7), "");  // written as text until "v5"
  EXPECT_EQ(key(8), "zoe");
  EXPECT_EQ(db->fetchString("SELECT normalized_aliases_json FROM entities WHERE id = 3"),
            R"(["acme","acme inc"])");
  // The rebuild made the entities that predate the triggers findable.
  EXPECT_EQ(
      idsSchemaUpgrade(
          *db, "SELECT rowid FROM entities_fts WHERE entities_fts MATCH 'acme' ORDER BY rowid"),
      (std::vector<int64_t>{3, 4, 9}));
  EXPECT_EQ(idsSchemaUpgrade(*db, "SELECT rowid FROM entities_fts WHERE entities_fts MATCH 'zoe'"),
            std::vector<int64_t>{8});
}

TEST(SchemaUpgradeTest, V5MergesEntitiesSharingTypeAndKey) {
  auto db = entityFixtureAfterV1();
  storeMigrator().migrate(*db, "v5");

  EXPECT_EQ(idsSchemaUpgrade(*db, "SELECT id FROM entities ORDER BY id"),
            (std::vector<int64_t>{3, 4, 7, 8}));
  // The person named like the project stays; the empty key is NULL and never grouped.
  EXPECT_TRUE(
      db->fetchOne("SELECT normalized_key FROM entities WHERE id = 7")->isNull("normalized_key"));
  // 9's name repeats 3's key, so only its alias with a new key is carried.
  EXPECT_EQ(db->fetchString("SELECT aliases_json FROM entities WHERE id = 3"),
            R"(["Acme Inc","Acme Labs"])");
  // Mentions: 3 keeps its own row for snapshot 1 and gains snapshot 2.
  EXPECT_EQ(
      count(*db, "SELECT weight FROM entity_mentions WHERE entity_id = 3 AND snapshot_id = 1"), 1);
  EXPECT_EQ(idsSchemaUpgrade(
                *db, "SELECT snapshot_id FROM entity_mentions WHERE entity_id = 3 ORDER BY 1"),
            (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM entity_links WHERE from_id = 3 AND to_id = 4"), 1);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM entities_fts WHERE rowid = 9"), 0);
  // The pair is unique from now on; the job index exists.
  entity(*db, 20, "project", "acme!");
  EXPECT_THROW(db->execute("UPDATE entities SET normalized_key = 'acme' WHERE id = 20"),
               DatabaseError);
  EXPECT_NO_THROW(db->execute("UPDATE jobs SET claimed_at = 1"));
  EXPECT_EQ(testing::normalizedSQL(*db, "idx_jobs_state_claimed"),
            "CREATE INDEX idx_jobs_state_claimed ON jobs(state, claimed_at)");
}

TEST(SchemaUpgradeTest, V5WithNoEntities) {
  auto db = databaseMigratedThrough("v5");
  EXPECT_EQ(count(*db,
                  "SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                  "('idx_entities_type_key', 'idx_jobs_state_claimed')"),
            2);
}

// A file that stopped after "v5": entities whose keys collide across types, old mention
// weights, related links and briefs/action log tables of an earlier design.
TEST(SchemaUpgradeTest, V6ToV8FromAFileThatStoppedAfterV5) {
  auto db = databaseMigratedThrough("v5");
  for (int64_t id : {1, 2}) snapshot(*db, id);
  entity(*db, 4, "topic", "Orion");
  entity(*db, 12, "project", "ORION", "[]", "# Orion");
  entity(*db, 13, "tool", "orion");
  entity(*db, 14, "org", "Vega");
  entity(*db, 15, "person", "Vega");
  entity(*db, 16, "tool", "Stale");
  db->execute("UPDATE entities SET normalized_key = 'garbage' WHERE id = 16");
  db->execute(
      "INSERT INTO entity_mentions (entity_id, snapshot_id, weight) VALUES (14, 1, 0.5), "
      "(15, 1, 1.0), (4, 2, 1.0)");
  db->execute(
      "INSERT INTO entity_links (from_id, to_id, relation, weight, evidence) VALUES "
      "(14, 15, 'related', 1, '[]'), (15, 14, 'member_of', 1, '[]')");
  // Tables that an earlier design's store areas created for themselves.
  db->executeScript(
      "CREATE TABLE briefs (id INTEGER PRIMARY KEY, schedule_id INTEGER, kind TEXT NOT NULL,"
      " generated_at INTEGER NOT NULL, title TEXT NOT NULL, body_md TEXT NOT NULL,"
      " citations_json TEXT, read_at INTEGER);"
      "CREATE INDEX briefs_generated_at ON briefs(generated_at);"
      "INSERT INTO briefs (kind, generated_at, title, body_md) VALUES ('morning', 1, 't', 'b');"
      "CREATE TABLE action_log (id INTEGER PRIMARY KEY, tool_slug TEXT NOT NULL,"
      " arguments_hash TEXT NOT NULL, summary TEXT NOT NULL, confirmed_at INTEGER,"
      " status TEXT NOT NULL DEFAULT 'pending', result_summary TEXT, executed_at INTEGER,"
      " error_text TEXT);"
      "INSERT INTO action_log (tool_slug, arguments_hash, summary) VALUES ('s', 'h', 'x');");

  storeMigrator().migrate(*db, "v8");

  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM briefs"), 1);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'briefs_generated_at'"), 0);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM action_log WHERE requested_at IS NULL"), 1);

  // The project outranks the topic and the tool although they have other ids; the person
  // keeps its key beside the org.
  EXPECT_EQ(idsSchemaUpgrade(*db, "SELECT id FROM entities ORDER BY id"),
            (std::vector<int64_t>{12, 14, 15, 16}));
  EXPECT_EQ(db->fetchString("SELECT tier FROM entities WHERE id = 12"), "page");
  EXPECT_EQ(db->fetchString("SELECT tier FROM entities WHERE id = 14"), "entity");
  EXPECT_EQ(db->fetchString("SELECT normalized_key FROM entities WHERE id = 16"), "stale");
  EXPECT_EQ(count(*db, "SELECT located FROM entity_mentions WHERE entity_id = 14"), 0);
  EXPECT_EQ(count(*db, "SELECT located FROM entity_mentions WHERE entity_id = 15"), 1);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM entity_mentions WHERE entity_id = 12"), 1);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM entity_links WHERE relation = 'related'"), 0);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM entity_links"), 1);
  EXPECT_EQ(count(*db,
                  "SELECT COUNT(*) FROM jobs WHERE kind = 'entity_rebuild' AND "
                  "state = 'queued' AND run_after = 0 AND target_id IS NULL"),
            1);
  // New entities start as candidates; the shared key space refuses an org named like the
  // project, but a person may share it.
  entity(*db, 30, "person", "Orion");
  EXPECT_EQ(db->fetchString("SELECT tier FROM entities WHERE id = 30"), "candidate");
  db->execute("UPDATE entities SET normalized_key = 'orion' WHERE id = 30");
  entity(*db, 31, "org", "Orion");
  EXPECT_THROW(db->execute("UPDATE entities SET normalized_key = 'orion' WHERE id = 31"),
               DatabaseError);
}

TEST(SchemaUpgradeTest, V8QueuesNoJobWithoutEntities) {
  auto db = databaseMigratedThrough("v8");
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM jobs"), 0);
}

TEST(SchemaUpgradeTest, V12CountsPastRuns) {
  auto db = databaseMigratedThrough("v11");
  db->execute(
      "INSERT INTO automations (id, name, where_run, trigger_kind, instruction, budgets_json, "
      "delivery_kind, created_at, updated_at) VALUES (1, 'n', 'local', 'cron', 'i', '{}', "
      "'notify', 0, 0), (2, 'm', 'local', 'cron', 'i', '{}', 'notify', 0, 0)");
  db->execute(
      "INSERT INTO automation_runs (automation_id, ran_at, status) VALUES (1, 1, 'ok'), "
      "(1, 2, 'ok'), (1, 3, 'failed')");
  storeMigrator().migrate(*db, "v12");
  EXPECT_EQ(idsSchemaUpgrade(*db, "SELECT run_count FROM automations ORDER BY id"),
            (std::vector<int64_t>{3, 0}));
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM automations WHERE run_limit IS NULL"), 2);
}

TEST(SchemaUpgradeTest, V17MarksOldFlowEventsSentAndV18NarrowsProviderUniqueness) {
  auto db = databaseMigratedThrough("v16");
  db->execute(
      "INSERT INTO flow_sessions (id, started_at, planned_end_at, source) VALUES (1, 0, 1, 'cli')");
  db->execute(
      "INSERT INTO flow_events (session_id, at, kind, props_json) VALUES (1, 0, 'k', '{}')");
  auto lane = [&](int64_t id, const std::string& lifetime) {
    db->execute(
        "INSERT INTO flow_lanes (id, session_id, kind, title, anchor_json, lifetime, "
        "provider_session_id, ordinal, created_at) VALUES (?, 1, 'agent', 't', '{}', ?, 'p', 0, 0)",
        {id, lifetime});
  };
  lane(1, "closed");
  EXPECT_THROW(lane(2, "open"), DatabaseError);  // before "v18" even a closed lane blocks

  storeMigrator().migrate(*db, "v18");
  EXPECT_EQ(count(*db, "SELECT sent_at FROM flow_events"), 0);
  db->execute(
      "INSERT INTO flow_events (session_id, at, kind, props_json) VALUES (1, 1, 'k', '{}')");
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM flow_events WHERE sent_at IS NULL"), 1);
  lane(2, "open");
  EXPECT_THROW(lane(3, "open"), DatabaseError);
}

TEST(SchemaUpgradeTest, ChatThreadsFromOldTurns) {
  auto db = databaseMigratedThrough("v21-sensor-source");
  auto turn = [&](int64_t id, int64_t createdAt, int archived) {
    db->execute("INSERT INTO chat_turns (id, role, created_at, archived) VALUES (?, 'user', ?, ?)",
                {id, createdAt, int64_t{archived}});
  };
  turn(1, 50, 0);
  turn(2, 10, 0);
  turn(3, 90, 0);
  turn(10, 1799999, 1);
  turn(11, 0, 1);
  turn(12, 3600000, 1);
  turn(14, 5400000, 1);  // exactly 30 minutes after the previous: a new thread
  turn(13, 5400000, 1);  // same time as 14, smaller id: visited first, same thread

  storeMigrator().migrate(*db, "v22-chat-threads");

  std::vector<std::string> threads;
  for (const auto& row : db->fetchAll("SELECT id, thread_id FROM chat_turns ORDER BY id")) {
    threads.push_back(std::to_string(row.getInt64("id")) + ":" +
                      std::to_string(row.getInt64("thread_id")));
  }
  EXPECT_EQ(threads, (std::vector<std::string>{"1:10", "2:10", "3:10", "10:0", "11:0", "12:3600000",
                                               "13:5400000", "14:5400000"}));
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_chat_turns_thread'"),
            1);
}

TEST(SchemaUpgradeTest, ChatTurnsThatAlreadyHaveThreadsAreLeftAlone) {
  auto db = databaseMigratedThrough("v21-sensor-source");
  // Another line of development added the column first.
  db->execute("ALTER TABLE chat_turns ADD COLUMN thread_id INTEGER NOT NULL DEFAULT 0");
  db->execute(
      "INSERT INTO chat_turns (role, created_at, archived, thread_id) VALUES ('user', 10, 0, 77)");
  storeMigrator().migrate(*db, "v22-chat-threads");
  EXPECT_EQ(count(*db, "SELECT thread_id FROM chat_turns"), 77);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_chat_turns_thread'"),
            0);
}

TEST(SchemaUpgradeTest, ThreadBackfillRefusesArchivedTurnsWithoutATime) {
  auto db = databaseMigratedThrough("v22-chat-threads");
  db->execute("INSERT INTO chat_turns (role, created_at, archived) VALUES ('user', 'soon', 1)");
  EXPECT_THROW(backfillChatThreads(*db), DecodingError);
}

TEST(SchemaUpgradeTest, V23AndV24FromAFileThatStoppedBeforeThem) {
  auto db = databaseMigratedThrough("v22-chat-threads");
  db->execute(
      "INSERT INTO connected_apps (id, toolkit, connected_account_id, user_ref, allow_write, "
      "allowlist_json, connected_at) VALUES (1, 'gmail', 'c', 'u', 0, '[\"send\"]', 0), "
      "(2, 'slack', 'c', 'u', 0, NULL, 0)");
  db->execute(
      "INSERT INTO flow_sessions (id, started_at, planned_end_at, source) VALUES (1, 0, 1, "
      "'cli'), (2, 0, 1, 'cli')");
  db->execute(
      "INSERT INTO tips (id, session_id, kind, headline, numbers_json, evidence, deep_link) "
      "VALUES (5, 1, 'agent_idle', 'h', '{}', '[]', 'tavrel://x')");
  db->execute(
      "INSERT INTO flow_reviews (session_id, built_at, numbers_json, tip_id, source_ids) VALUES "
      "(2, 20, '{}', NULL, '[]'), (1, 10, '{}', 5, '[1]')");

  storeMigrator().migrate(*db, "v24-flow-daily-review");

  EXPECT_EQ(idsSchemaUpgrade(*db, "SELECT allow_write FROM connected_apps ORDER BY id"),
            (std::vector<int64_t>{0, 1}));
  std::vector<std::string> reviews;
  for (const auto& row :
       db->fetchAll("SELECT id, session_id, day, tip_id, built_at FROM flow_reviews ORDER BY id")) {
    reviews.push_back(std::to_string(row.getInt64("id")) + " s" +
                      std::to_string(row.getInt64("session_id")) + " " +
                      (row.isNull("day") ? "-" : row.getString("day")) + " t" +
                      std::to_string(row.getOptionalInt64("tip_id").value_or(0)) + " " +
                      std::to_string(row.getInt64("built_at")));
  }
  EXPECT_EQ(reviews, (std::vector<std::string>{"1 s1 - t5 10", "2 s2 - t0 20"}));

  auto review = [&](const char* session, const char* day) {
    db->execute(std::string("INSERT INTO flow_reviews (session_id, day, built_at, numbers_json, "
                            "source_ids) VALUES (") +
                session + ", " + day + ", 0, '{}', '[]')");
  };
  EXPECT_THROW(review("1", "'2026-01-02'"), DatabaseError);  // both
  EXPECT_THROW(review("NULL", "NULL"), DatabaseError);       // neither
  EXPECT_THROW(review("1", "NULL"), DatabaseError);          // a second review of session 1
  review("NULL", "'2026-01-02'");
  EXPECT_THROW(review("NULL", "'2026-01-02'"), DatabaseError);
  // Deleting a flow session still takes its review with it.
  db->execute("DELETE FROM flow_sessions WHERE id = 2");
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM flow_reviews WHERE session_id = 2"), 0);
}

TEST(SchemaUpgradeTest, GuardedMigrationsMeetObjectsThatExistAlready) {
  // served_by came from elsewhere: only the two other columns are added, after it.
  auto db = databaseMigratedThrough("v24-flow-daily-review");
  db->execute("ALTER TABLE flow_sensor_runs ADD COLUMN served_by TEXT");
  storeMigrator().migrate(*db, "v25-sensor-confidence");
  auto columns = db->columnNames("flow_sensor_runs");
  EXPECT_EQ(std::vector<std::string>(columns.end() - 3, columns.end()),
            (std::vector<std::string>{"served_by", "confidence", "probabilities_json"}));

  // Running "v25-..." to "v30-..." again over their own objects changes nothing.
  auto full = databaseMigratedThrough("v30-memory-facts");
  auto dump = [](Database& d) {
    std::string s;
    for (const auto& row : d.fetchAll("SELECT name, sql FROM sqlite_master ORDER BY name")) {
      s += row.getString("name") + " " + row.getOptionalString("sql").value_or("") + "\n";
    }
    return s;
  };
  std::string before = dump(*full);
  full->execute(
      "DELETE FROM grdb_migrations WHERE identifier IN ('v25-sensor-confidence', "
      "'v26-intent-served-by', 'v27-call-loss', 'v28-dictation', 'v29-memory-decisions', "
      "'v30-memory-facts')");
  storeMigrator().migrate(*full, "v30-memory-facts");
  EXPECT_EQ(dump(*full), before);
}

// A file that stopped after "v24-flow-daily-review", brought to the current schema.
TEST(SchemaUpgradeTest, FileThatStoppedAfterV24ReachesTheCurrentSchema) {
  auto db = databaseMigratedThrough("v24-flow-daily-review");
  db->execute("INSERT INTO sessions (id, started_at, app_bundle_id, key) VALUES (1, 0, 'a', 'k')");
  snapshot(*db, 1, 1);
  entity(*db, 1, "person", "Ann");
  storeMigrator().migrate(*db);
  EXPECT_EQ(db->fetchString("SELECT kind FROM sessions"), "screen");
  EXPECT_EQ(count(*db, "SELECT gate_mentions + is_self FROM entities"), 0);
  EXPECT_FALSE(storeMigrator().hasPendingMigrations(*db));
  EXPECT_EQ(db->fetchOne("PRAGMA foreign_key_check"), std::nullopt);
}

TEST(SchemaUpgradeTest, FileThatStoppedAfterV1ReachesTheCurrentSchema) {
  auto db = entityFixtureAfterV1();
  storeMigrator().migrate(*db);
  EXPECT_FALSE(storeMigrator().hasPendingMigrations(*db));
  EXPECT_EQ(db->fetchOne("PRAGMA foreign_key_check"), std::nullopt);
  EXPECT_EQ(idsSchemaUpgrade(*db, "SELECT id FROM entities ORDER BY id"),
            (std::vector<int64_t>{3, 4, 7, 8}));
}

}  // namespace
}  // namespace tavrel::store
