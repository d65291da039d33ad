#include "store/cascades/erase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "platform/byte_scan.h"
#include "platform/record_statements.h"
#include "store/memory/memory_test_support.h"

namespace tavrel::store {
namespace {

using memtest::exec;
using memtest::FileStore;
using memtest::scalar;

// The tables the erase empties (all of their rows, or those of the erased tiers).
const std::set<std::string> kErasedTables = {"entity_merge_suggestions",
                                             "entity_links",
                                             "entity_mentions",
                                             "briefs",
                                             "nudge_state",
                                             "followups",
                                             "followup_refusals",
                                             "attention_events",
                                             "work_completions",
                                             "work_item_context",
                                             "work_item_origins",
                                             "work_item_keys",
                                             "work_admissions",
                                             "work_item_card_cites",
                                             "work_item_cards",
                                             "work_labels",
                                             "work_items",
                                             "chronicle",
                                             "identity_facts",
                                             "time_ledger",
                                             "jobs",
                                             "task_steps",
                                             "automation_runs",
                                             "automation_event_claims",
                                             "tasks",
                                             "procedures",
                                             "remote_answers",
                                             "chat_turns",
                                             "documents",
                                             "call_segments",
                                             "call_speakers",
                                             "calls",
                                             "flow_lane_observations",
                                             "flow_intent_checks",
                                             "flow_next_steps",
                                             "dictation_runs",
                                             "vocabulary",
                                             "flow_sensor_runs",
                                             "flow_sensor_packs",
                                             "flow_work_context",
                                             "flow_work_readings",
                                             "flow_window_reads",
                                             "flow_work_understanding_sources",
                                             "flow_work_understanding_events",
                                             "flow_work_replay_sources",
                                             "flow_work_replay_lanes",
                                             "flow_work_replays",
                                             "invocations",
                                             "decision_labels",
                                             "decision_batches",
                                             "fact_evidence",
                                             "fact_links",
                                             "facts",
                                             "memory_reviews",
                                             "memory_gold_labels",
                                             "memory_gaps",
                                             "flow_events",
                                             "app_events",
                                             "flow_queue",
                                             "flow_reviews",
                                             "tips",
                                             "flow_lanes",
                                             "flow_sessions",
                                             "action_log",
                                             "connected_apps",
                                             "writing_rules",
                                             "snapshots",
                                             "forgotten_entities",
                                             "entities",
                                             "sessions"};

// One word, so that the full-text indexes hold it whole.
constexpr const char* kMarker = "zebraquartzmarker";

// Values for columns that a CHECK ties to another column or to a list of texts.
const std::map<std::string, platform::DatabaseValue> kOverrides = {
    {"flow_reviews.session_id", platform::DatabaseValue{}},
    {"flow_reviews.day", std::string("2026-12-17")},
    {"flow_work_understanding_events.authority", std::string("inferred")},
    {"flow_work_understanding_events.mode", std::string("suggest")},
    {"work_item_card_cites.snapshot_id", platform::DatabaseValue{}},
    {"work_item_card_cites.origin", int64_t{1}},
};

// The ordinary tables of the schema (no SQLite or full-text bookkeeping, no task write-backs,
// which go with their tasks).
std::vector<std::string> userTables(platform::Database& db) {
  std::vector<std::string> out;
  for (const auto& row : db.fetchAll(
           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
           "AND sql NOT LIKE 'CREATE VIRTUAL%' AND name NOT LIKE '%_fts_%' ORDER BY name")) {
    out.push_back(row.getString(size_t{0}));
  }
  return out;
}

// One row in every ordinary table, each value made from the column's declared type: the
// marker in texts, JSON lists where a list is expected, small numbers elsewhere. Written on
// a connection of its own with foreign keys off, so that no table needs its parents seeded
// first. Returns the tables it could not seed.
std::vector<std::string> seedEveryTable(const std::string& path) {
  platform::DatabaseConfiguration config;
  config.foreignKeysEnabled = false;
  config.busyTimeoutMs = 5000;
  platform::Database db(path, config);
  std::vector<std::string> failed;
  for (const std::string& table : userTables(db)) {
    if (table == "remask_state" || table == "capture_state") continue;  // single-row settings
    auto attempt = [&](bool everyColumn) {
      auto columns = db.fetchAll(
          "SELECT name, upper(type) AS type, \"notnull\" AS nn, dflt_value, cid FROM "
          "pragma_table_info(?)",
          {table});
      platform::StatementArguments args;
      std::string cols, marks;
      for (const auto& c : columns) {
        const std::string name = c.getString("name");
        const bool required = c.getInt64("nn") != 0 && c.isNull("dflt_value");
        if (!everyColumn && !required && !kOverrides.count(table + "." + name)) continue;
        const std::string type = c.getString("type");
        platform::DatabaseValue v;
        if (type.find("INT") != std::string::npos) {
          v = int64_t{c.getInt64("cid") + 1};
        } else if (type.find("REAL") != std::string::npos) {
          v = 0.5;
        } else if (name.ends_with("_json") || name.ends_with("_ids") || name == "evidence" ||
                   name == "cites") {
          v = std::string("[]");
        } else if (kErasedTables.count(table)) {
          v = std::string(kMarker) + " " + table;
        } else {
          v = std::string("kept setting");
        }
        // Columns whose checks tie them to each other or to a list.
        if (auto it = kOverrides.find(table + "." + name); it != kOverrides.end()) v = it->second;
        cols += (cols.empty() ? "" : ", ") + platform::quoteIdentifier(name);
        marks += marks.empty() ? "?" : ", ?";
        args.append(v);
      }
      db.execute("INSERT INTO " + platform::quoteIdentifier(table) + " (" + cols + ") VALUES (" +
                     marks + ")",
                 args);
    };
    try {
      attempt(true);
    } catch (const std::exception&) {
      try {
        attempt(false);
      } catch (const std::exception& e) {
        failed.push_back(table + ": " + e.what());
      }
    }
  }
  db.close();
  return failed;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, int64_t> tableCounts(TavrelStore& store) {
  return store.dbQueue().read([](platform::Database& db) {
    std::map<std::string, int64_t> counts;
    for (const std::string& t : userTables(db)) {
      counts[t] = *db.fetchInt64("SELECT COUNT(*) FROM " + platform::quoteIdentifier(t));
    }
    return counts;
  });
}

// The rows of a table as text, for unchanged-table checks.
std::string tableText(TavrelStore& store, const std::string& table) {
  return store.dbQueue().read([&](platform::Database& db) {
    std::string out;
    for (const auto& row : db.fetchAll("SELECT * FROM " + platform::quoteIdentifier(table))) {
      for (size_t i = 0; i < row.size(); ++i) {
        const auto& v = row.value(i);
        if (auto* n = std::get_if<int64_t>(&v)) out += std::to_string(*n);
        if (auto* d = std::get_if<double>(&v)) out += std::to_string(*d);
        if (auto* t = std::get_if<std::string>(&v)) out += *t;
        if (auto* b = std::get_if<platform::Blob>(&v)) out += b->bytes;
        out += "|";
      }
      out += "\n";
    }
    return out;
  });
}

TEST(EraseAllMemory, EmptiesEveryMemoryTableLeavesSettingsAndNoByteOfTheMarker) {
  FileStore store;
  exec(*store, "PRAGMA wal_checkpoint(TRUNCATE)");
  const std::vector<std::string> failed = seedEveryTable(store.path());
  EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed);

  const auto before = tableCounts(*store);
  for (const std::string& t : kErasedTables) {
    ASSERT_TRUE(before.count(t)) << t << " is missing from the schema";
    EXPECT_GE(before.at(t), 1) << t;
  }
  std::map<std::string, std::string> kept;
  for (const auto& [table, n] : before) {
    // Task write-backs go with their tasks through the schema.
    if (!kErasedTables.count(table) && table != "task_writebacks") {
      kept[table] = tableText(*store, table);
    }
  }
  // Writing rules of a kept tier survive; the seeded one is of no erased tier.
  exec(*store, "UPDATE writing_rules SET tier = 'observed'");
  exec(*store,
       "INSERT INTO identity_facts (category, fact, provenance, confidence, evidence, "
       "user_locked, updated_at) VALUES ('role', 'x', 'confirmed', 1, '[1]', 1, 1)");
  exec(*store, "UPDATE identity_facts SET user_locked = 0 WHERE fact <> 'x'");

  const EraseCounts counts = eraseAllMemory(*store, /*keepConfirmedIdentity=*/false);
  EXPECT_FALSE(counts.compactionFailed) << counts.compactionError;
  EXPECT_EQ(counts.snapshots, before.at("snapshots"));
  EXPECT_EQ(counts.sessions, before.at("sessions"));
  EXPECT_EQ(counts.entities, before.at("entities"));
  EXPECT_EQ(counts.facts, before.at("facts"));
  EXPECT_EQ(counts.flowWorkReplayLanes, before.at("flow_work_replay_lanes"));
  EXPECT_EQ(counts.memoryGaps, before.at("memory_gaps"));
  EXPECT_EQ(counts.identityFacts, before.at("identity_facts") + 1);
  EXPECT_EQ(counts.writingRules, before.at("writing_rules"));
  EXPECT_EQ(counts.dictationRuns, before.at("dictation_runs"));
  int64_t expectedTotal = 1;  // the added identity fact
  for (const auto& [table, n] : before) {
    if (kErasedTables.count(table) && table != "dictation_runs" && table != "vocabulary") {
      const bool counted = table != "followup_refusals" && table.rfind("work_", 0) != 0 &&
                           table != "attention_events" && table != "automation_event_claims" &&
                           table != "invocations" && table != "fact_evidence" &&
                           table != "fact_links" && table != "memory_reviews" &&
                           table != "memory_gold_labels" && table != "app_events" &&
                           table != "forgotten_entities";
      if (counted) expectedTotal += n;
    }
  }
  EXPECT_EQ(counts.total(), expectedTotal);

  const auto after = tableCounts(*store);
  for (const auto& [table, n] : after) {
    if (kErasedTables.count(table) || table == "task_writebacks") {
      EXPECT_EQ(n, 0) << table;
    } else {
      EXPECT_EQ(tableText(*store, table), kept.at(table)) << table;
    }
  }
  store->close();
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string file = store.path() + suffix;
    EXPECT_EQ(fileBytes(file).find(kMarker), std::string::npos) << file;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
      EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
  }
}

// How many times the file holds `lower`, ASCII capitals read as small letters.
int placesIn(const std::string& file, const std::string& lower) {
  const std::string bytes = fileBytes(file);
  int n = 0;
  for (size_t at = platform::findASCIICaseless(bytes, lower); at != std::string::npos;
       at = platform::findASCIICaseless(bytes, lower, at + 1)) {
    ++n;
  }
  return n;
}

TEST(EraseAllMemory, LeavesNoWordInAnyFullTextIndexOfAnyKind) {
  FileStore store;
  // Besides the schema's own FTS5 indexes: an FTS4 index reading the chronicle, and an FTS3
  // index holding its own copy, each kept by triggers.
  exec(*store, "CREATE VIRTUAL TABLE chronicle_fts4 USING fts4(content=\"chronicle\", summary_md)");
  exec(*store,
       "CREATE TRIGGER chronicle_fts4_ai AFTER INSERT ON chronicle BEGIN "
       "INSERT INTO chronicle_fts4(docid, summary_md) VALUES (new.id, new.summary_md); END");
  exec(*store,
       "CREATE TRIGGER chronicle_fts4_bd BEFORE DELETE ON chronicle BEGIN "
       "DELETE FROM chronicle_fts4 WHERE docid = old.id; END");
  exec(*store, "CREATE VIRTUAL TABLE chronicle_fts3 USING fts3(summary_md)");
  exec(*store,
       "CREATE TRIGGER chronicle_fts3_ai AFTER INSERT ON chronicle BEGIN "
       "INSERT INTO chronicle_fts3(docid, summary_md) VALUES (new.id, new.summary_md); END");
  exec(*store,
       "CREATE TRIGGER chronicle_fts3_ad AFTER DELETE ON chronicle BEGIN "
       "DELETE FROM chronicle_fts3 WHERE docid = old.id; END");

  memtest::addSnapshot(*store, memtest::addSession(*store), "the launch code is zqxmarker7731");
  exec(*store,
       "INSERT INTO entities (type, canonical_name, first_seen_at, last_seen_at) "
       "VALUES ('person', 'Zqxmarker7731 Person', 1, 1)");
  exec(*store,
       "INSERT INTO chronicle (level, period_start, period_end, summary_md, source_ids, model, "
       "built_at) VALUES ('hour', 0, 1, 'Summary of Zqxmarker7731', '[]', 'm', 1)");
  exec(*store, "PRAGMA wal_checkpoint(TRUNCATE)");
  ASSERT_GE(placesIn(store.path(), "zqxmarker7731"), 5);

  const EraseCounts counts = eraseAllMemory(*store, false);
  EXPECT_FALSE(counts.compactionFailed) << counts.compactionError;
  EXPECT_EQ(counts.snapshots, 1);
  EXPECT_EQ(counts.chronicle, 1);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    EXPECT_EQ(placesIn(store.path() + suffix, "zqxmarker7731"), 0) << suffix;
  }
  store->close();
  EXPECT_EQ(placesIn(store.path(), "zqxmarker7731"), 0);
  // The indexes still answer, and deletes stay secure.
  auto reopened = TavrelStore::open(store.path());
  memtest::addSnapshot(*reopened, std::nullopt, "a new zqxmarker7731 moment");
  EXPECT_EQ(scalar(*reopened,
                   "SELECT COUNT(*) FROM snapshots_fts WHERE snapshots_fts MATCH "
                   "'zqxmarker7731'"),
            1);
  EXPECT_EQ(scalar(*reopened, "SELECT v FROM snapshots_fts_config WHERE k = 'secure-delete'"), 1);
}

TEST(EraseAllMemory, KeepsConfirmedIdentityAndStatedRulesAndSkipsMissingTables) {
  auto store = TavrelStore::inMemory();
  exec(*store,
       "INSERT INTO identity_facts (category, fact, provenance, confidence, evidence, "
       "user_locked, updated_at) VALUES ('role', 'kept', 'confirmed', 1, '[3]', 1, 1), "
       "('goal', 'gone', 'inferred', 0.5, '[3]', 0, 1)");
  for (const char* tier : {"stated", "example", "learned", "observed"}) {
    exec(*store, "INSERT INTO writing_rules (tier, rule, created_at) VALUES (?, 'rule', 1)",
         {tier});
  }
  exec(*store,
       "INSERT INTO memory_gaps (asked_at, question, question_key) VALUES (1, 'Who is Ana?', "
       "'who is ana')");
  exec(*store, "DROP TABLE vocabulary");  // an older schema without the table

  const EraseCounts counts = eraseAllMemory(*store, /*keepConfirmedIdentity=*/true);
  EXPECT_EQ(counts.identityFacts, 1);
  EXPECT_EQ(counts.writingRules, 2);
  EXPECT_EQ(counts.vocabulary, 0);
  EXPECT_EQ(counts.memoryGaps, 1);
  EXPECT_EQ(counts.total(), 4);
  EXPECT_EQ(scalar(*store,
                   "SELECT COUNT(*) FROM identity_facts WHERE fact = 'kept' AND "
                   "evidence IS NULL"),
            1);
  EXPECT_EQ(*store->dbQueue().read([](platform::Database& db) {
    return db.fetchString(
        "SELECT group_concat(tier, ',') FROM (SELECT tier FROM writing_rules "
        "ORDER BY id)");
  }),
            "stated,learned");
}

TEST(EraseAllMemory, AFailingDeleteErasesNothing) {
  FileStore store;
  const int64_t session = memtest::addSession(*store);
  memtest::addSnapshot(*store, session, "keep me");
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE DELETE ON main.sessions "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { eraseAllMemory(*store, false); });
  EXPECT_EQ(eraseAllMemory(*store, false).snapshots, 1);
}

TEST(EraseAllMemory, CompactionFailureAfterTheCommitIsReportedWithTheCounts) {
  FileStore store;
  memtest::addSnapshot(*store, memtest::addSession(*store), "gone");
  // An open read on another connection keeps VACUUM from running.
  platform::DatabaseConfiguration config;
  config.readonly = true;
  platform::Database reader(store.path(), config);
  reader.execute("BEGIN");
  reader.fetchOne("SELECT COUNT(*) FROM snapshots");
  const EraseCounts counts = eraseAllMemory(*store, false);
  reader.execute("COMMIT");
  EXPECT_EQ(counts.snapshots, 1);
  EXPECT_TRUE(counts.compactionFailed);
  EXPECT_FALSE(counts.compactionError.empty());
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM snapshots"), 0);
}

class EraseReadsTest : public ::testing::Test {
 protected:
  std::unique_ptr<TavrelStore> store_ = TavrelStore::inMemory();
  TavrelStore& store() { return *store_; }
  void moment(int64_t at, const std::string& app, std::optional<std::string> domain) {
    insertSnapshot(
        store(),
        SnapshotRecord::make(
            {.capturedAt = at, .appBundleID = app, .appName = app, .domain = domain, .text = "t"}));
  }
};

TEST_F(EraseReadsTest, DistinctListsAndTimeReads) {
  EXPECT_EQ(snapshotTimeBounds(store()), std::nullopt);
  moment(10, "com.b", "b.example");
  moment(20, "com.a", "");
  moment(30, "com.a", std::nullopt);
  moment(40, "com.b", "b.example");
  moment(50, "com.c", "c.example");
  EXPECT_EQ(distinctApps(store(), std::nullopt, std::nullopt, 0), std::vector<NameCount>{});
  EXPECT_EQ(distinctApps(store(), std::nullopt, std::nullopt, 5),
            (std::vector<NameCount>{{"com.a", 2}, {"com.b", 2}, {"com.c", 1}}));
  EXPECT_EQ(distinctApps(store(), 25, 45, 5), (std::vector<NameCount>{{"com.a", 1}, {"com.b", 1}}));
  EXPECT_EQ(distinctDomains(store(), std::nullopt, std::nullopt, 5),
            (std::vector<NameCount>{{"b.example", 2}, {"c.example", 1}}));
  EXPECT_EQ(distinctDomains(store(), std::nullopt, 45, 1),
            (std::vector<NameCount>{{"b.example", 2}}));
  EXPECT_EQ(snapshotTimeBounds(store()), (std::pair<int64_t, int64_t>{10, 50}));
  EXPECT_EQ(snapshotTimestamp(store(), 0, 15, 100), 20);
  EXPECT_EQ(snapshotTimestamp(store(), 2, std::nullopt, 40), 30);
  EXPECT_EQ(snapshotTimestamp(store(), 4, std::nullopt, 40), std::nullopt);
  EXPECT_EQ(snapshotTimestamp(store(), -1, std::nullopt, 40), std::nullopt);
}

TEST_F(EraseReadsTest, CollapseKeepsTheOldestQueuedCleanupJobOfEachKind) {
  for (const char* kind : {"vacuum", "rebuild_stale", "vacuum", "vacuum", "rebuild_stale"}) {
    exec(store(), "INSERT INTO jobs (kind, state, attempts, run_after) VALUES (?, 'queued', 0, 1)",
         {kind});
  }
  exec(store(),
       "INSERT INTO jobs (kind, state, attempts, run_after) VALUES ('vacuum', 'running', "
       "0, 1), ('wiki_page', 'queued', 0, 1)");
  EXPECT_EQ(collapseCleanupJobs(store()), 3);
  EXPECT_EQ(*store().dbQueue().read([](platform::Database& db) {
    return db.fetchString("SELECT group_concat(id, ',') FROM (SELECT id FROM jobs ORDER BY id)");
  }),
            "1,2,6,7");
}

}  // namespace
}  // namespace tavrel::store
