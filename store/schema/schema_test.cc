// The whole schema of a fresh database, read back through SQLite's pragmas and compared with
// its golden file; then the behaviour that the schema of "v1" to "v30-memory-facts" itself
// carries (full-text triggers, checks, delete rules).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "store/schema/schema_test_support.h"

namespace tavrel::store {
namespace {

using platform::Database;
using platform::DatabaseError;
using testing::databaseMigratedThrough;

// The whole schema of a fresh database, pinned in tests/fixtures/store/schema.txt (its form is
// that of testing::describeSchema). After a deliberate change of the schema, run with
// TAVREL_UPDATE_GOLDEN=1 and review the diff.
TEST(Schema, FreshDatabaseHasTheWholeSchemaAsDesigned) {
  const std::filesystem::path golden =
      std::filesystem::path(TAVREL_SOURCE_DIR) / "tests" / "fixtures" / "store" / "schema.txt";
  const std::string actual = testing::describeSchema(*testing::currentSchemaDatabase());
  if (std::getenv("TAVREL_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(golden, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden;
  std::ostringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str());
}

class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = databaseMigratedThrough("v30-memory-facts"); }
  Database& db() { return *db_; }

  void insertSnapshot(int64_t id, const std::string& text, const std::string& title = "Title",
                      std::optional<int64_t> session = std::nullopt) {
    db().execute(
        "INSERT INTO snapshots (id, session_id, captured_at, last_seen_at, duration_ms, "
        "app_bundle_id, app_name, window_title, url, text, text_hash) "
        "VALUES (?, ?, 1000, 1000, 0, 'com.example.app', 'Example', ?, 'https://example.com/x', "
        "?, 'hash')",
        {id, platform::dbValue(session), title, text});
  }
  std::vector<int64_t> ftsMatch(const std::string& table, const std::string& query) {
    std::vector<int64_t> ids;
    for (const auto& row :
         db().fetchAll("SELECT rowid FROM " + table + " WHERE " + table + " MATCH ? ORDER BY rowid",
                       {query})) {
      ids.push_back(row.getInt64(size_t{0}));
    }
    return ids;
  }

  std::unique_ptr<Database> db_;
};

TEST_F(SchemaTest, FullTextTablesAndTheirTokenizers) {
  struct Case {
    const char* table;
    const char* sql;
  } cases[] = {
      {"snapshots_fts",
       "CREATE VIRTUAL TABLE snapshots_fts USING fts5( text, window_title, url, "
       "content='snapshots', content_rowid='id', tokenize='porter unicode61 remove_diacritics 2' "
       ")"},
      {"entities_fts",
       "CREATE VIRTUAL TABLE entities_fts USING fts5( canonical_name, aliases_json, page_md, "
       "content='entities', content_rowid='id', tokenize='unicode61 remove_diacritics 2' )"},
      {"composio_tool_index_fts",
       "CREATE VIRTUAL TABLE composio_tool_index_fts USING fts5( slug UNINDEXED, toolkit "
       "UNINDEXED, name, description, when_to_use, tokenize='unicode61 remove_diacritics 2' )"},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::normalizedSQL(db(), c.table), c.sql);
}

TEST_F(SchemaTest, TriggersAndTableChecks) {
  EXPECT_EQ(
      testing::schemaObjects(db(), "trigger"),
      (std::vector<std::string>{"composio_tool_index_ad", "composio_tool_index_ai",
                                "composio_tool_index_au", "entities_ad", "entities_ai",
                                "entities_au", "snapshots_ad", "snapshots_ai", "snapshots_au"}));
  struct Case {
    const char* table;
    const char* clause;
  } checks[] = {
      {"capture_state", "id INTEGER PRIMARY KEY CHECK(id=1)"},
      {"entity_merge_suggestions", "CHECK (entity_a < entity_b)"},
      {"chronicle", "UNIQUE(level, period_start)"},
      {"flow_sensor_packs", "built_from_json TEXT NOT NULL CHECK (json_valid(built_from_json))"},
      {"flow_sensor_packs",
       "state TEXT NOT NULL DEFAULT 'fresh' CHECK (state IN ('fresh','stale'))"},
      {"flow_reviews", "CHECK ((session_id IS NULL) <> (day IS NULL))"},
      {"chat_turns", "id INTEGER PRIMARY KEY AUTOINCREMENT"},
      {"flow_sensor_packs",
       "CREATE UNIQUE INDEX idx_flow_sensor_packs_key ON "
       "flow_sensor_packs(sensor, COALESCE(bundle_id, ''), version)"},
  };
  for (const auto& c : checks) {
    std::string sql = testing::normalizedSQL(db(), c.table);
    if (std::string(c.clause).starts_with("CREATE UNIQUE INDEX")) {
      sql = testing::normalizedSQL(db(), "idx_flow_sensor_packs_key");
    }
    EXPECT_NE(sql.find(c.clause), std::string::npos) << c.table << ": " << sql;
  }
}

TEST_F(SchemaTest, CaptureStateHoldsItsOneRow) {
  auto row = db().fetchOne("SELECT id, paused_until FROM capture_state");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->getInt64("id"), 1);
  EXPECT_TRUE(row->isNull("paused_until"));
  EXPECT_THROW(db().execute("INSERT INTO capture_state (id) VALUES (2)"), DatabaseError);
}

TEST_F(SchemaTest, SnapshotTriggersKeepTheFullTextIndex) {
  insertSnapshot(1, "quarterly budget review", "Planning");
  EXPECT_EQ(ftsMatch("snapshots_fts", "budget"), std::vector<int64_t>{1});
  EXPECT_EQ(ftsMatch("snapshots_fts", "planning"), std::vector<int64_t>{1});
  EXPECT_EQ(ftsMatch("snapshots_fts", "example"), std::vector<int64_t>{1});  // the URL

  db().execute("UPDATE snapshots SET app_name = 'Other' WHERE id = 1");  // not indexed
  EXPECT_EQ(ftsMatch("snapshots_fts", "budget"), std::vector<int64_t>{1});

  db().execute("UPDATE snapshots SET window_title = 'Roadmap' WHERE id = 1");
  EXPECT_TRUE(ftsMatch("snapshots_fts", "planning").empty());
  EXPECT_EQ(ftsMatch("snapshots_fts", "roadmap"), std::vector<int64_t>{1});

  db().execute("DELETE FROM snapshots WHERE id = 1");
  EXPECT_TRUE(ftsMatch("snapshots_fts", "budget").empty());
  EXPECT_EQ(db().fetchInt64("SELECT COUNT(*) FROM snapshots_fts"), 0);
}

TEST_F(SchemaTest, ToolIndexIsSearchableByTextNotBySlug) {
  db().execute(
      "INSERT INTO composio_tool_index (slug, toolkit, name, description, when_to_use, "
      "refreshed_at) VALUES ('gmail_send', 'gmail', 'Send email', 'Sends a message', NULL, 1)");
  EXPECT_EQ(ftsMatch("composio_tool_index_fts", "email").size(), 1u);
  EXPECT_TRUE(ftsMatch("composio_tool_index_fts", "gmail").empty());
  EXPECT_EQ(db().fetchString("SELECT when_to_use FROM composio_tool_index_fts"), "");
  db().execute("UPDATE composio_tool_index SET refreshed_at = 2");
  EXPECT_EQ(db().fetchInt64("SELECT COUNT(*) FROM composio_tool_index_fts"), 1);
  db().execute("DELETE FROM composio_tool_index");
  EXPECT_EQ(db().fetchInt64("SELECT COUNT(*) FROM composio_tool_index_fts"), 0);
}

TEST_F(SchemaTest, DeleteRules) {
  db().execute("INSERT INTO sessions (id, started_at, app_bundle_id, key) VALUES (1, 0, 'a', 'k')");
  insertSnapshot(5, "text", "Title", 1);
  db().execute(
      "INSERT INTO entities (id, type, canonical_name, first_seen_at, last_seen_at) VALUES "
      "(1, 'person', 'Ann', 0, 0), (2, 'project', 'Apollo', 0, 0)");
  db().execute("INSERT INTO entity_mentions (entity_id, snapshot_id) VALUES (1, 5), (2, 5)");
  db().execute(
      "INSERT INTO entity_links (from_id, to_id, relation, weight, evidence) VALUES "
      "(1, 2, 'works_on', 1, '[]'), (2, 1, 'uses', 1, '[]')");
  db().execute(
      "INSERT INTO followups (kind, text, snapshot_id, created_at, updated_at) VALUES "
      "('promise', 'send it', 5, 0, 0)");
  db().execute(
      "INSERT INTO dictation_runs (at, audio_ms, transcript, text, shape, surface, delivery, "
      "snapshot_id) VALUES (0, 0, 't', 't', 's', 's', 'd', 5)");

  // A session with snapshots cannot go while foreign keys are enforced.
  EXPECT_THROW(db().execute("DELETE FROM sessions WHERE id = 1"), DatabaseError);

  // An entity takes its mentions and its links in both directions with it.
  db().execute("DELETE FROM entities WHERE id = 1");
  EXPECT_EQ(db().fetchInt64("SELECT COUNT(*) FROM entity_mentions"), 1);
  EXPECT_EQ(db().fetchInt64("SELECT COUNT(*) FROM entity_links"), 0);

  // A snapshot takes its mentions and follow-ups; a dictation run only forgets it.
  db().execute("DELETE FROM snapshots WHERE id = 5");
  EXPECT_EQ(db().fetchInt64("SELECT COUNT(*) FROM entity_mentions"), 0);
  EXPECT_EQ(db().fetchInt64("SELECT COUNT(*) FROM followups"), 0);
  EXPECT_EQ(db().fetchOne("SELECT snapshot_id FROM dictation_runs")->isNull("snapshot_id"), true);
}

TEST_F(SchemaTest, UniquenessRules) {
  struct Case {
    const char* name;
    std::vector<std::string> statements;  // the last one is refused
  } cases[] = {
      {"chronicle period",
       {"INSERT INTO chronicle (level, period_start, period_end, summary_md, source_ids, model, "
        "built_at) VALUES ('day', 0, 1, 's', '[]', 'm', 0)",
        "INSERT INTO chronicle (level, period_start, period_end, summary_md, source_ids, model, "
        "built_at) VALUES ('day', 0, 2, 't', '[]', 'm', 0)"}},
      {"vocabulary ignores ASCII case",
       {"INSERT INTO vocabulary (written, source, created_at) VALUES ('Tavrel', 'user', 0)",
        "INSERT INTO vocabulary (written, source, created_at) VALUES ('TAVREL', 'user', 0)"}},
      {"every-app packs share a key",
       {"INSERT INTO flow_sensor_packs (sensor, text, version, built_at, built_from_json) VALUES "
        "('s', 't', 1, 0, '[]')",
        "INSERT INTO flow_sensor_packs (sensor, text, version, built_at, built_from_json) VALUES "
        "('s', 'u', 1, 0, '[]')"}},
      {"pack evidence must be JSON",
       {"INSERT INTO flow_sensor_packs (sensor, text, version, built_at, built_from_json) VALUES "
        "('s', 't', 1, 0, 'not json')"}},
      {"pack state is fresh or stale",
       {"INSERT INTO flow_sensor_packs (sensor, text, version, built_at, built_from_json, state) "
        "VALUES ('s', 't', 1, 0, '[]', 'old')"}},
  };
  for (const auto& c : cases) {
    auto fresh = databaseMigratedThrough("v30-memory-facts");
    for (size_t i = 0; i + 1 < c.statements.size(); ++i) fresh->execute(c.statements[i]);
    EXPECT_THROW(fresh->execute(c.statements.back()), DatabaseError) << c.name;
  }
}

TEST_F(SchemaTest, DefaultsOfRowsInsertedBare) {
  db().execute(
      "INSERT INTO entities (id, type, canonical_name, first_seen_at, last_seen_at) "
      "VALUES (1, 'tool', 'Xcode', 0, 0)");
  auto e = db().fetchOne("SELECT aliases_json, confidence, tier FROM entities");
  EXPECT_EQ(e->getString("aliases_json"), "[]");
  EXPECT_EQ(e->getDouble("confidence"), 0.5);
  EXPECT_EQ(e->getString("tier"), "candidate");
  db().execute(
      "INSERT INTO remote_answers (at, kind, question, answer) VALUES (0, 'answer', 'q', 'a')");
  EXPECT_EQ(db().fetchString("SELECT channel FROM remote_answers"), "telegram");
  db().execute(
      "INSERT INTO decision_labels (role, question, kind, state_json, question_json, "
      "answer_json, served_by, model, created_at) VALUES ('r', 'q', 'k', '{}', '{}', '{}', 's', "
      "'m', 0)");
  EXPECT_EQ(db().fetchInt64("SELECT applied FROM decision_labels"), 1);
}

}  // namespace
}  // namespace tavrel::store
