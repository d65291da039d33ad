// The late migrations ("v32-memory-review" to "v57-work-person-rank"): the triggers they make,
// the bodies that may run again, the constraints of their tables, the triggers that remove
// what was derived from a deleted moment, and the rows their data steps fill when an older
// file is upgraded. The tables they make are pinned with the whole schema
// (tests/fixtures/store/schema.txt, schema_test.cc); the read-twice merge that
// "v56-work-merged" runs is tested with the merge (store/merges/work_merge_test.cc).
//
// Fixtures are made by running our own migrator up to a point and inserting rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/database.h"
#include "store/schema/migrations.h"
#include "store/schema/migrator.h"
#include "store/schema/schema_test_support.h"

namespace tavrel::store {
namespace {

using platform::Database;
using platform::DatabaseError;
using platform::DatabaseValue;
using testing::count;
using testing::currentSchemaDatabase;
using testing::databaseMigratedThrough;
using testing::insertRow;
using testing::insertSnapshot;
using testing::Values;

class LateSchema : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fresh_ = currentSchemaDatabase().release(); }
  static void TearDownTestSuite() {
    delete fresh_;
    fresh_ = nullptr;
  }
  static Database* fresh_;
};
Database* LateSchema::fresh_ = nullptr;

TEST_F(LateSchema, TriggersStandOnTheirTables) {
  const std::map<std::string, std::string> expected = {
      {"flow_work_understanding_source_deleted", "snapshots"},
      {"flow_work_replay_source_deleted", "snapshots"},
      {"flow_work_replay_lane_deleted", "flow_lanes"},
      {"flow_work_identity_source_deleted", "snapshots"},
      {"work_card_cite_gone", "work_item_card_cites"},
  };
  for (const auto& [name, table] : expected) {
    const auto row = fresh_->fetchOne(
        "SELECT tbl_name, sql FROM sqlite_master WHERE type = 'trigger' AND name = ?", {name});
    ASSERT_TRUE(row.has_value()) << name;
    EXPECT_EQ(row->getString("tbl_name"), table) << name;
    const std::string sql = testing::normalizedSQL(*fresh_, name);
    EXPECT_NE(sql.find(name == "work_card_cite_gone" ? "AFTER DELETE" : "BEFORE DELETE"),
              std::string::npos)
        << sql;
  }
}

TEST_F(LateSchema, FreshDatabaseEndsWithPersonRankAndRecordsTheLateOrder) {
  const std::vector<std::string> applied = storeMigrator().appliedIdentifiers(*fresh_);
  ASSERT_EQ(applied.size(), 68u);
  EXPECT_EQ(applied.back(), "v57-work-person-rank");
  auto position = [&](const std::string& id) {
    return std::find(applied.begin(), applied.end(), id) - applied.begin();
  };
  EXPECT_LT(position("v32-memory-review"), position("v31-app-events"));
  EXPECT_LT(position("v54-brief"), position("v52-attention-order"));
  EXPECT_FALSE(fresh_->fetchOne("PRAGMA foreign_key_check").has_value());
}

// Every guarded body meets its own objects again without error and changes nothing; the
// two unguarded flow-work bodies refuse to meet their tables twice.
TEST(LateSchemaGuards, RunningABodyAgainKeepsTheSchemaOrFailsWhereUnguarded) {
  auto db = currentSchemaDatabase();
  auto schema = [&] {
    std::string all;
    for (const auto& row :
         db->fetchAll("SELECT type, name, sql FROM sqlite_master ORDER BY name")) {
      all += row.getString("name") + ":" + row.getOptionalString("sql").value_or("") + "\n";
    }
    return all;
  };
  const std::string before = schema();
  const auto registrations = migrationRegistrations();
  const auto first = std::find_if(registrations.begin(), registrations.end(), [](const auto& r) {
    return std::string(r.identifier) == "v32-memory-review";
  });
  ASSERT_NE(first, registrations.end());
  for (auto it = first; it != registrations.end(); ++it) {
    const std::string id = it->identifier;
    const bool unguarded = id == "v34-flow-work-context" || id == "v35-flow-work-understanding";
    try {
      db->inTransaction(platform::TransactionKind::immediate, [&] { it->body(*db); });
      EXPECT_FALSE(unguarded) << id << " ran twice";
    } catch (const DatabaseError& e) {
      EXPECT_TRUE(unguarded) << id << ": " << e.description();
      EXPECT_NE(e.message().find("already exists"), std::string::npos) << e.message();
    }
  }
  EXPECT_EQ(schema(), before);
}

// ---- Constraints of the new tables -------------------------------------------------------

TEST(LateSchemaConstraints, RefuseWhatTheSchemaForbids) {
  auto db = currentSchemaDatabase();
  const int64_t s = insertSnapshot(*db);
  const int64_t session = insertRow(*db, "flow_sessions", {{"source", std::string("cli")}});
  const int64_t lane = insertRow(*db, "flow_lanes",
                                 {{"session_id", session},
                                  {"kind", std::string("work")},
                                  {"title", std::string("t")},
                                  {"anchor_json", std::string("{}")}});
  const int64_t item = insertRow(*db, "work_items",
                                 {{"key", std::string("k")},
                                  {"source_kind", std::string("followup")},
                                  {"title", std::string("t")},
                                  {"created_at", int64_t{1}},
                                  {"updated_at", int64_t{1}},
                                  {"touched_at", int64_t{1}}});
  insertRow(*db, "work_item_cards", {{"work_item_id", item}});
  insertRow(*db, "work_completions", {{"work_item_id", item}, {"evidence_ref", std::string("e")}});

  struct Refusal {
    const char* what;
    std::string table;
    Values values;
  };
  const std::vector<Refusal> refusals = {
      {"authority outside the list",
       "flow_work_understanding_events",
       {{"id", std::string("e1")},
        {"lane_id", lane},
        {"authority", std::string("guessed")},
        {"mode", std::string("apply")}}},
      {"mode outside the list",
       "flow_work_understanding_events",
       {{"id", std::string("e2")},
        {"lane_id", lane},
        {"authority", std::string("user")},
        {"mode", std::string("maybe")}}},
      {"a second remask row", "remask_state", {{"id", int64_t{2}}}},
      {"a cite with a moment and an origin",
       "work_item_card_cites",
       {{"work_item_id", item},
        {"ordinal", int64_t{1}},
        {"snapshot_id", s},
        {"origin", int64_t{1}}}},
      {"a cite with neither",
       "work_item_card_cites",
       {{"work_item_id", item}, {"ordinal", int64_t{2}}, {"origin", int64_t{0}}}},
      {"the same evidence twice for one item",
       "work_completions",
       {{"work_item_id", item}, {"evidence_ref", std::string("e")}}},
      {"a second item with the same key",
       "work_items",
       {{"key", std::string("k")},
        {"source_kind", std::string("followup")},
        {"title", std::string("t")},
        {"created_at", int64_t{1}},
        {"updated_at", int64_t{1}},
        {"touched_at", int64_t{1}}}},
  };
  for (const Refusal& r : refusals) {
    EXPECT_THROW(insertRow(*db, r.table, r.values), DatabaseError) << r.what;
  }

  // Accepted neighbours of the refusals.
  insertRow(*db, "remask_state", {{"id", int64_t{1}}});
  insertRow(*db, "work_completions", {{"work_item_id", item}});
  insertRow(*db, "work_completions", {{"work_item_id", item}});
  insertRow(*db, "flow_next_steps", {{"lane_id", lane}, {"turn", int64_t{1}}});
  EXPECT_THROW(insertRow(*db, "flow_next_steps", {{"lane_id", lane}, {"turn", int64_t{1}}}),
               DatabaseError);
  insertRow(*db, "flow_next_steps", {{"lane_id", lane}});
  insertRow(*db, "flow_next_steps", {{"lane_id", lane}});
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM flow_next_steps"), 3);

  // Defaults a writer relies on.
  insertRow(*db, "notify_senders",
            {{"sender", std::string("Mail")},
             {"first_seen_at", int64_t{1}},
             {"last_seen_at", int64_t{2}}});
  EXPECT_EQ(
      count(*db, "SELECT allowed * 100 + sent_count * 10 + blocked_count FROM notify_senders"),
      100);
  insertRow(*db, "memory_gaps", {{"asked_at", int64_t{1}}});
  EXPECT_EQ(db->fetchString("SELECT reason || '/' || asked_count FROM memory_gaps"),
            "no_fact_no_citation/1");
}

// ---- Deleting moments, lanes and items ---------------------------------------------------

class DependentRows : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = currentSchemaDatabase();
    session_ = insertRow(*db_, "flow_sessions", {{"source", std::string("cli")}});
  }

  int64_t lane(const std::string& kind, const std::string& anchor, std::optional<int64_t> from,
               const std::string& title = "Read title") {
    const int64_t project = insertRow(*db_, "entities",
                                      {{"type", std::string("project")},
                                       {"canonical_name", std::string("P")},
                                       {"first_seen_at", int64_t{1}},
                                       {"last_seen_at", int64_t{1}}});
    return insertRow(*db_, "flow_lanes",
                     {{"session_id", session_},
                      {"kind", kind},
                      {"title", title},
                      {"anchor_json", anchor},
                      {"project_id", project},
                      {"proposed_from_snapshot_id", from ? DatabaseValue(*from) : DatabaseValue()},
                      {"run", std::string("running")},
                      {"pending", std::string("needs_input")},
                      {"pending_since", int64_t{5}},
                      {"focus", std::string("front")},
                      {"blocked_reason", std::string("waiting")}});
  }

  void event(const std::string& id, int64_t lane, const std::string& authority,
             const std::string& mode, const std::vector<int64_t>& sources = {}) {
    insertRow(*db_, "flow_work_understanding_events",
              {{"id", id}, {"lane_id", lane}, {"authority", authority}, {"mode", mode}});
    for (int64_t s : sources) {
      insertRow(*db_, "flow_work_understanding_sources", {{"event_id", id}, {"snapshot_id", s}});
    }
  }

  std::set<std::string> events() {
    std::set<std::string> ids;
    for (const auto& r : db_->fetchAll("SELECT id FROM flow_work_understanding_events")) {
      ids.insert(r.getString("id"));
    }
    return ids;
  }

  void deleteSnapshot(int64_t id) { db_->execute("DELETE FROM snapshots WHERE id = ?", {id}); }

  std::unique_ptr<Database> db_;
  int64_t session_ = 0;
};

TEST_F(DependentRows, MomentTakesEventsAndReplaysThatDrewOnIt) {
  const int64_t s1 = insertSnapshot(*db_);
  const int64_t s2 = insertSnapshot(*db_);
  const int64_t l = lane("agent", "{}", std::nullopt);
  event("both", l, "observed", "suggest", {s1, s2});
  event("other", l, "observed", "suggest", {s2});
  event("free", l, "user", "apply");
  for (const auto& [id, source] : {std::pair{"r1", s1}, std::pair{"r2", s2}}) {
    insertRow(*db_, "flow_work_replays", {{"id", std::string(id)}, {"snapshot_id", source}});
    insertRow(*db_, "flow_work_replay_lanes", {{"replay_id", std::string(id)}, {"lane_id", l}});
  }
  insertRow(*db_, "flow_work_replay_sources",
            {{"replay_id", std::string("r2")}, {"snapshot_id", s1}});
  insertRow(*db_, "flow_work_replay_sources",
            {{"replay_id", std::string("r2")}, {"snapshot_id", s2}});

  deleteSnapshot(s1);
  EXPECT_EQ(events(), (std::set<std::string>{"other", "free"}));
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM flow_work_understanding_sources"), 1);
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM flow_work_replays"), 0);  // r1 by FK, r2 by trigger

  insertRow(*db_, "flow_work_replays", {{"id", std::string("r3")}, {"snapshot_id", s2}});
  insertRow(*db_, "flow_work_replay_lanes", {{"replay_id", std::string("r3")}, {"lane_id", l}});
  db_->execute("DELETE FROM flow_lanes WHERE id = ?", {l});
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM flow_work_replays"), 0);
  EXPECT_TRUE(events().empty());
}

TEST_F(DependentRows, MomentWithdrawsTheScreenIdentityOfWorkLanesProposedFromIt) {
  const int64_t s = insertSnapshot(*db_);
  const int64_t keep = insertSnapshot(*db_);
  const int64_t named = lane("work", R"({"title_source":"user","app":"Mail"})", s, "My title");
  const int64_t applied = lane("work", R"({"title_source":"model"})", s);
  const int64_t plain = lane("work", R"({"app":"Mail"})", s);
  const int64_t broken = lane("work", "not json", s);
  const int64_t brokenApplied = lane("work", "{", s);
  const int64_t agent = lane("agent", "{}", s, "Agent lane");
  const int64_t elsewhere = lane("work", "{}", keep);
  for (int64_t l : {named, applied, plain, agent, elsewhere}) {
    insertRow(*db_, "flow_work_context", {{"lane_id", l}, {"snapshot_id", keep}});
  }
  event("named-inferred", named, "inferred", "suggest");
  event("named-observed", named, "observed", "apply");
  event("named-user", named, "user", "suggest");
  event("named-user-sourced", named, "user", "apply", {s});
  event("applied-user", applied, "user", "apply");
  event("plain-user-sourced", plain, "user", "apply", {keep});
  event("broken-applied-user", brokenApplied, "user", "apply");
  event("agent-inferred", agent, "inferred", "suggest");

  deleteSnapshot(s);

  const auto lanes = db_->fetchAll(
      "SELECT id, title, anchor_json, project_id, proposed_from_snapshot_id, focus, pending, "
      "pending_since, run, blocked_reason FROM flow_lanes ORDER BY id");
  std::map<int64_t, std::string> got;
  for (const auto& r : lanes) {
    std::ostringstream line;
    line << r.getString("title") << "|" << r.getString("anchor_json") << "|"
         << (r.isNull("project_id") ? "-" : "project") << "|"
         << (r.isNull("proposed_from_snapshot_id") ? "-" : "from") << "|" << r.getString("focus")
         << "|" << r.getString("pending") << "|" << (r.isNull("pending_since") ? "-" : "since")
         << "|" << r.getString("run") << "|" << r.getOptionalString("blocked_reason").value_or("-");
    got[r.getInt64("id")] = line.str();
  }
  const std::map<int64_t, std::string> expected = {
      {named, R"(My title|{"title_source":"user"}|-|-|away|none|-|unknown|-)"},
      {applied, "Saved work|{}|-|-|away|none|-|unknown|-"},
      {brokenApplied, "Saved work|{}|-|-|away|none|-|unknown|-"},
      // Another kind is left alone but for the foreign key's SET NULL.
      {agent, R"(Agent lane|{}|project|-|front|needs_input|since|running|waiting)"},
      {elsewhere, R"(Read title|{}|project|from|front|needs_input|since|running|waiting)"},
  };
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(got.count(plain) || got.count(broken));
  EXPECT_EQ(events(), (std::set<std::string>{"named-user", "applied-user", "broken-applied-user",
                                             "agent-inferred"}));
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM flow_work_context WHERE lane_id IN (?, ?)",
                  {agent, elsewhere}),
            2);
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM flow_work_context"), 2);
}

TEST_F(DependentRows, CardsGoWithAnyCiteAndItemsTakeTheirRows) {
  const int64_t s = insertSnapshot(*db_);
  const int64_t other = insertSnapshot(*db_);
  auto item = [&](const std::string& key) {
    return insertRow(*db_, "work_items",
                     {{"key", key},
                      {"source_kind", std::string("followup")},
                      {"created_at", int64_t{1}},
                      {"updated_at", int64_t{1}},
                      {"touched_at", int64_t{1}}});
  };
  const int64_t a = item("a");
  const int64_t b = item("b");
  for (int64_t i : {a, b}) {
    insertRow(*db_, "work_item_cards", {{"work_item_id", i}});
    insertRow(*db_, "work_item_card_cites",
              {{"work_item_id", i}, {"ordinal", int64_t{1}}, {"origin", int64_t{1}}});
    insertRow(*db_, "work_item_card_cites",
              {{"work_item_id", i}, {"ordinal", int64_t{2}}, {"snapshot_id", i == a ? s : other}});
    insertRow(*db_, "work_labels", {{"work_item_id", i}, {"snapshot_id", s}});
    insertRow(*db_, "work_item_context", {{"work_item_id", i}, {"snapshot_id", s}});
    insertRow(*db_, "work_item_keys",
              {{"key", "alias-" + std::to_string(i)}, {"work_item_id", i}, {"snapshot_id", s}});
    insertRow(*db_, "work_admissions", {{"work_item_id", i}, {"snapshot_id", other}});
    insertRow(*db_, "work_completions", {{"work_item_id", i}, {"snapshot_id", s}});
    insertRow(*db_, "attention_events", {{"work_item_id", i}});
    insertRow(*db_, "work_item_origins", {{"work_item_id", i}});
  }
  db_->execute("UPDATE work_items SET merged_into = ? WHERE id = ?", {b, a});

  // The moment takes a's card (both cites), its context rows; keys, labels and completions
  // lose only the moment.
  deleteSnapshot(s);
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM work_item_cards WHERE work_item_id = ?", {a}), 0);
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM work_item_card_cites WHERE work_item_id = ?", {a}),
            0);
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM work_item_card_cites WHERE work_item_id = ?", {b}),
            2);
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM work_item_context"), 0);
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM work_item_keys WHERE snapshot_id IS NULL"), 2);
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM work_labels WHERE snapshot_id IS NULL"), 2);
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM work_completions WHERE snapshot_id IS NULL"), 2);

  // The other moment takes the admissions that name it.
  deleteSnapshot(other);
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM work_admissions"), 0);
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM work_item_cards"), 0);

  // Deleting the kept item clears the pointer of the item merged into it and takes its own
  // rows; rows that only name it lose the name.
  insertRow(*db_, "work_admissions", {{"work_item_id", b}});
  db_->execute("DELETE FROM work_items WHERE id = ?", {b});
  EXPECT_EQ(
      count(*db_, "SELECT COUNT(*) FROM work_items WHERE id = ? AND merged_into IS NULL", {a}), 1);
  for (const char* table : {"work_item_keys", "work_completions", "work_item_origins"}) {
    EXPECT_EQ(
        count(*db_, std::string("SELECT COUNT(*) FROM ") + table + " WHERE work_item_id = ?", {b}),
        0)
        << table;
  }
  for (const char* table : {"work_labels", "attention_events", "work_admissions"}) {
    EXPECT_EQ(
        count(*db_, std::string("SELECT COUNT(*) FROM ") + table + " WHERE work_item_id IS NULL"),
        1)
        << table;
  }
}

TEST_F(DependentRows, OtherMomentReferencesCascadeOrClear) {
  const int64_t s = insertSnapshot(*db_);
  const int64_t l = lane("work", "{}", std::nullopt);
  insertRow(*db_, "memory_gold_labels", {{"snapshot_id", s}});
  insertRow(*db_, "flow_window_reads", {{"snapshot_id", s}});
  insertRow(*db_, "flow_work_readings", {{"snapshot_id", s}});
  insertRow(*db_, "flow_next_steps", {{"lane_id", l}});
  deleteSnapshot(s);
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM memory_gold_labels"), 0);
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM flow_work_readings"), 0);
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM flow_window_reads WHERE snapshot_id IS NULL"), 1);
  db_->execute("DELETE FROM flow_lanes WHERE id = ?", {l});
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM flow_next_steps"), 0);

  const int64_t automation = insertRow(*db_, "automations", {});
  const int64_t task = insertRow(*db_, "tasks", {});
  insertRow(*db_, "automation_event_claims",
            {{"automation_id", automation}, {"event_key", std::string("e")}, {"task_id", task}});
  db_->execute("DELETE FROM tasks WHERE id = ?", {task});
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM automation_event_claims WHERE task_id IS NULL"), 1);
  db_->execute("DELETE FROM automations WHERE id = ?", {automation});
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM automation_event_claims"), 0);

  const int64_t kept = insertRow(*db_, "facts", {});
  const int64_t merged = insertRow(*db_, "facts", {{"merged_into", kept}});
  db_->execute("DELETE FROM facts WHERE id = ?", {kept});
  EXPECT_EQ(
      count(*db_, "SELECT COUNT(*) FROM facts WHERE id = ? AND merged_into IS NULL", {merged}), 1);
}

// ---- Upgrades of older files -------------------------------------------------------------

TEST(LateSchemaUpgrade, FromV30FillsFollowupKeysAndColumnDefaults) {
  auto db = databaseMigratedThrough("v30-memory-facts");
  const int64_t s = insertSnapshot(*db);
  auto followup = [&](const std::string& text, int64_t updatedAt) {
    return insertRow(*db, "followups",
                     {{"kind", std::string("commitment")},
                      {"text", text},
                      {"snapshot_id", s},
                      {"created_at", int64_t{10}},
                      {"updated_at", updatedAt}});
  };
  const int64_t report = followup("Send the Q3 report \u2014 by Friday!", 500);
  const int64_t blank = followup("\u2014 !!! ?", 600);
  const int64_t fact = insertRow(*db, "facts", {});
  const int64_t label = insertRow(*db, "decision_labels", {});
  const int64_t entity = insertRow(*db, "entities",
                                   {{"type", std::string("person")},
                                    {"canonical_name", std::string("Anna")},
                                    {"first_seen_at", int64_t{1}},
                                    {"last_seen_at", int64_t{1}}});

  storeMigrator().migrate(*db);

  const auto rows = db->fetchAll(
      "SELECT id, text_key, last_seen_at, seen_count, fact_id, dismiss_reason, due_at, "
      "provenance FROM followups ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].getInt64("id"), report);
  EXPECT_EQ(rows[0].getString("text_key"), "send the q3 report by friday");
  EXPECT_EQ(rows[0].getInt64("last_seen_at"), 500);
  EXPECT_EQ(rows[1].getInt64("id"), blank);
  EXPECT_EQ(rows[1].getString("text_key"), "");
  EXPECT_EQ(rows[1].getInt64("last_seen_at"), 600);
  for (const auto& r : rows) {
    EXPECT_EQ(r.getInt64("seen_count"), 1);
    EXPECT_TRUE(r.isNull("fact_id") && r.isNull("dismiss_reason") && r.isNull("due_at"));
    EXPECT_EQ(r.getString("provenance"), "inferred");
  }
  EXPECT_EQ(db->fetchString("SELECT read_count || '/' || ifnull(merged_into, '-') FROM facts "
                            "WHERE id = ?",
                            {fact}),
            "0/-");
  EXPECT_EQ(db->fetchString("SELECT label_source FROM decision_labels WHERE id = ?", {label}),
            "model");
  EXPECT_EQ(db->fetchString("SELECT state || '/' || page_provenance || '/' || "
                            "ifnull(admitted_at, '-') FROM entities WHERE id = ?",
                            {entity}),
            "live/inferred/-");
  EXPECT_EQ(db->fetchString("SELECT ifnull(document_path, '-') || ifnull(edited_at, '-') "
                            "FROM snapshots"),
            "--");
}

// The backfill touches only rows whose key is empty and keeps a last sighting already set.
TEST(LateSchemaUpgrade, FollowupKeyFillRerunTouchesOnlyEmptyKeys) {
  auto db = currentSchemaDatabase();
  const int64_t s = insertSnapshot(*db);
  const int64_t kept = insertRow(*db, "followups",
                                 {{"kind", std::string("todo")},
                                  {"text", std::string("Call Bob")},
                                  {"snapshot_id", s},
                                  {"text_key", std::string("given key")},
                                  {"updated_at", int64_t{7}}});
  const int64_t emptied = insertRow(*db, "followups",
                                    {{"kind", std::string("todo")},
                                     {"text", std::string("Call Eve!")},
                                     {"snapshot_id", s},
                                     {"last_seen_at", int64_t{3}},
                                     {"updated_at", int64_t{9}}});
  db->inTransaction(platform::TransactionKind::immediate, [&] { migrateV37FollowupStick(*db); });
  EXPECT_EQ(db->fetchString("SELECT text_key || '@' || ifnull(last_seen_at, '-') FROM followups "
                            "WHERE id = ?",
                            {kept}),
            "given key@-");
  EXPECT_EQ(db->fetchString("SELECT text_key || '@' || last_seen_at FROM followups WHERE id = ?",
                            {emptied}),
            "call eve@3");
}

// A follow-up whose text is not a text (a blob written by a foreign tool) cannot be keyed: the
// migration fails whole, keys already computed for earlier rows included.
TEST(LateSchemaUpgrade, FollowupKeyFillFailsOnATextThatIsNotText) {
  auto db = databaseMigratedThrough("v37-entity-admit");
  const int64_t s = insertSnapshot(*db);
  const int64_t first = insertRow(*db, "followups",
                                  {{"kind", std::string("todo")},
                                   {"text", std::string("Call Bob")},
                                   {"snapshot_id", s},
                                   {"updated_at", int64_t{7}}});
  insertRow(*db, "followups",
            {{"kind", std::string("todo")},
             {"text", platform::Blob{std::string("\x00\xff", 2)}},
             {"snapshot_id", s},
             {"updated_at", int64_t{8}}});

  try {
    storeMigrator().migrate(*db);
    ADD_FAILURE() << "the migration passed";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.message(), "tavrel_fact_key: not a text");
  }
  EXPECT_EQ(storeMigrator().appliedIdentifiers(*db).back(), "v37-entity-admit");
  const std::vector<std::string> columns = db->columnNames("followups");
  EXPECT_EQ(std::find(columns.begin(), columns.end(), "text_key"), columns.end());
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM followups WHERE id = ?", {first}), 1);
  // Nothing of the function stays behind.
  EXPECT_THROW(db->execute("SELECT tavrel_fact_key('x')"), DatabaseError);
}

TEST(LateSchemaUpgrade, FromV49OldWorkRowsReadTheNewDefaults) {
  auto db = databaseMigratedThrough("v49-work-origins");
  const int64_t item = insertRow(*db, "work_items",
                                 {{"key", std::string("manual:1")},
                                  {"source_kind", std::string("manual")},
                                  {"title", std::string("Old task")},
                                  {"created_at", int64_t{1}},
                                  {"updated_at", int64_t{1}},
                                  {"touched_at", int64_t{1}}});
  insertRow(*db, "work_completions", {{"work_item_id", item}});
  insertRow(*db, "work_item_origins", {{"work_item_id", item}, {"app", std::string("Mail")}});
  insertRow(*db, "attention_events", {{"work_item_id", item}, {"kind", std::string("now")}});

  storeMigrator().migrate(*db);

  EXPECT_EQ(db->fetchString("SELECT carry_attempts || ifnull(carry_state, '-') || "
                            "ifnull(merged_into, '-') || ifnull(person_rank, '-') || "
                            "ifnull(origin_account, '-') || state FROM work_items"),
            "0----queued");
  const auto completion = db->fetchOne("SELECT * FROM work_completions");
  ASSERT_TRUE(completion);
  for (const char* column : {"evidence_class", "evidence_ref", "evidence_at", "probability",
                             "served_by", "closed_by", "surface", "from_state", "to_state",
                             "undone_by", "undone_surface", "closed_by_name", "undone_by_name"}) {
    EXPECT_TRUE(completion->isNull(column)) << column;
  }
  EXPECT_EQ(
      count(*db, "SELECT COUNT(*) FROM work_item_origins WHERE quote IS NULL AND link IS NULL"), 1);
  EXPECT_EQ(
      count(*db, "SELECT COUNT(*) FROM attention_events WHERE rank IS NULL AND reason IS NULL"), 1);
}

// A column that another build (or an outside hand) already added is skipped; the rest are
// added in list order after it, and the migration's other statements still run.
TEST(LateSchemaUpgrade, PresentColumnsAreSkippedAndTheRestAddedInOrder) {
  struct Case {
    const char* before;  // the last migration applied first
    const char* migration;
    const char* table;
    std::vector<std::string> present;  // added by hand beforehand, in this order
    std::vector<std::string> tail;     // the table's last columns afterwards
    const char* index;                 // an index the migration must still create
  };
  const std::vector<Case> cases = {
      {"v30-memory-facts",
       "v32-memory-review",
       "facts",
       {"read_count INTEGER NOT NULL DEFAULT 0"},
       {"read_count", "last_read_at", "merged_into"},
       "memory_reviews_started"},
      {"v33-document-path",
       "v34-intent",
       "decision_labels",
       {"policy_version TEXT", "label_source TEXT"},  // as another line of development left them
       {"policy_version", "label_source", "question_version", "options_count",
        "candidate_set_hash"},
       "invocations_at"},
      {"v42-flow-next-steps",
       "v42-followup-due",
       "followups",
       {"due_at INTEGER"},
       {"due_at", "due_precision"},
       "idx_followups_due"},
      {"v48-followup-edit",
       "v48-page-edit",
       "entities",
       {"page_provenance TEXT"},
       {"page_provenance", "page_sources_deleted_at"},
       "idx_forgotten_entities_key"},
      {"v49-work-origins",
       "v50-work-ledger",
       "work_completions",
       {"probability REAL"},
       {"probability", "evidence_class", "evidence_ref", "evidence_at", "served_by", "closed_by",
        "surface", "from_state", "to_state", "undone_by", "undone_surface"},
       "idx_work_completions_evidence"},
      {"v55-card-title",
       "v56-work-merged",
       "work_items",
       {"merged_into INTEGER"},
       {"merged_into"},
       "idx_work_items_merged"},
  };
  for (const Case& c : cases) {
    auto db = databaseMigratedThrough(c.before);
    for (const std::string& column : c.present) {
      db->execute(std::string("ALTER TABLE ") + c.table + " ADD COLUMN " + column);
    }
    storeMigrator().migrate(*db, c.migration);
    const std::vector<std::string> columns = db->columnNames(c.table);
    ASSERT_GE(columns.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(columns.end() - c.tail.size(), columns.end()), c.tail)
        << c.migration;
    EXPECT_TRUE(db->fetchOne("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?",
                             {std::string(c.index)}))
        << c.migration;
    EXPECT_EQ(storeMigrator().appliedIdentifiers(*db).back(), c.migration);
  }
}

// A probed table that is missing fails the migration: nothing of it stays, the keys it had
// filled included, and it is tried again at the next run.
TEST(LateSchemaUpgrade, FailedMigrationLeavesNothingBehind) {
  auto db = databaseMigratedThrough("v37-entity-admit");
  insertRow(*db, "followups",
            {{"kind", std::string("todo")},
             {"text", std::string("Pay the rent")},
             {"snapshot_id", insertSnapshot(*db)}});
  db->execute("DROP TABLE memory_reviews");
  EXPECT_THROW(storeMigrator().migrate(*db), DatabaseError);
  EXPECT_EQ(storeMigrator().appliedIdentifiers(*db).back(), "v37-entity-admit");
  const std::vector<std::string> columns = db->columnNames("followups");
  EXPECT_EQ(std::find(columns.begin(), columns.end(), "text_key"), columns.end());
  EXPECT_FALSE(db->fetchOne("SELECT 1 FROM sqlite_master WHERE name = 'idx_followups_key'"));
}

}  // namespace
}  // namespace tavrel::store
