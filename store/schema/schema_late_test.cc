// The late schema (migrations "v32-memory-review" to "v57-work-person-rank"): the shape of
// every table, index and trigger they make, the rows their data steps fill or merge when an
// older file is upgraded, the triggers that remove what was derived from a deleted moment,
// and the two services those steps call (the follow-up text key and the read-twice merge).
//
// Fixtures are made by running our own migrator up to a point and inserting rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/database.h"
#include "store/memory/fact_key.h"
#include "store/schema/migrations.h"
#include "store/schema/migrator.h"
#include "store/work/work_merge.h"

namespace tavrel::store {
namespace {

using platform::Database;
using platform::DatabaseConfiguration;
using platform::DatabaseError;
using platform::DatabaseValue;

// ---- FactKey ---------------------------------------------------------------------------

std::string repeated(const std::string& piece, int times, const std::string& separator = "") {
  std::string out;
  for (int i = 0; i < times; ++i) out += (i ? separator : "") + piece;
  return out;
}

TEST(FactKey, MakesTheNormalisedKey) {
  struct Case {
    std::string text;
    std::string key;
  };
  const Case cases[] = {
      {"", ""},
      {"  ,;!! -- ", ""},
      {"  Hello,   World!!", "hello world"},
      {"Send the Q3 report \u2014 by Friday!", "send the q3 report by friday"},
      {"don't stop", "don t stop"},
      {"e-mail: x.y", "e mail x y"},
      {"Version 2.5.1", "version 2 5 1"},
      {"\u00bd cup", "\u00bd cup"},            // a vulgar fraction has a numeric type
      {"x\u00b2 + \u216b", "x\u00b2 \u217b"},  // superscript two; Roman twelve, lowered
      {"\u0130stanbul", "i stanbul"},          // the dot above is no letter
      {"caf\u00e9", "caf\u00e9"},              // precomposed: a letter
      {"cafe\u0301", "cafe"},                  // decomposed: the accent separates
      {"Ab", "ab"},
      {"AB", "ab"},
      {"A+", "a"},
      {"a\U0001F642b\tc\n", "a b c"},  // emoji and controls separate
      {"\xff\xfeok", "ok"},            // bad UTF-8 separates
      {"\u041f\u0420\u0418\u0412\u0415\u0422 \u043c\u0438\u0440",
       "\u043f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440"},
  };
  for (const Case& c : cases) EXPECT_EQ(FactKey::make(c.text), c.key) << c.text;
}

TEST(FactKey, StopsAtOneHundredTwentyCharacters) {
  // 24 words and 23 blanks make 119; the blank after the 24th word reaches 120, stops the
  // walk and is trimmed.
  const std::string words = repeated("abcd", 40, " ");
  EXPECT_EQ(FactKey::make(words), repeated("abcd", 24, " "));
  EXPECT_EQ(FactKey::make(words).size(), 119u);

  EXPECT_EQ(FactKey::make(repeated("x", 130)), repeated("x", 120));

  // Counted in user-perceived characters: a consonant with a vowel sign (an alphabetic
  // combining mark) is one character of two scalars. The walk stops as soon as the 120th
  // character begins, before its vowel sign.
  const std::string ka = "\u0915\u093e";
  EXPECT_EQ(FactKey::make(repeated(ka, 130)), repeated(ka, 119) + "\u0915");
}

// ---- Fixtures --------------------------------------------------------------------------

std::unique_ptr<Database> memoryDatabase() {
  return std::make_unique<Database>(":memory:", DatabaseConfiguration{});
}

// A database migrated by our migrator up to and including `last` (all of it when empty).
std::unique_ptr<Database> migrated(const std::string& last = "") {
  auto db = memoryDatabase();
  if (last.empty()) {
    storeMigrator().migrate(*db);
  } else {
    storeMigrator().migrate(*db, last);
  }
  return db;
}

using Values = std::vector<std::pair<std::string, DatabaseValue>>;

// Inserts a row with the given values; every other NOT NULL column without a default is
// filled with a plain value of its declared type, so fixtures name only what a test reads.
int64_t insertRow(Database& db, const std::string& table, const Values& values) {
  std::set<std::string> given;
  for (const auto& [name, value] : values) given.insert(name);
  std::vector<std::string> names;
  platform::StatementArguments arguments;
  for (const auto& [name, value] : values) {
    names.push_back(name);
    arguments.append(value);
  }
  for (const auto& column : db.fetchAll("SELECT * FROM pragma_table_info(?)", {table})) {
    const std::string name = column.getString("name");
    if (given.count(name) || column.getInt64("notnull") == 0 || column.getInt64("pk") > 0 ||
        !column.isNull("dflt_value")) {
      continue;
    }
    std::string type = column.getString("type");
    std::transform(type.begin(), type.end(), type.begin(), ::toupper);
    names.push_back(name);
    if (type.find("INT") != std::string::npos) {
      arguments.append(int64_t{0});
    } else if (type.find("REAL") != std::string::npos) {
      arguments.append(0.0);
    } else if (name.size() > 5 && name.ends_with("_json")) {
      arguments.append(std::string("{}"));
    } else {
      arguments.append(std::string("x"));
    }
  }
  std::string sql = "INSERT INTO " + table + " (";
  std::string marks;
  for (size_t i = 0; i < names.size(); ++i) {
    sql += (i ? ", " : "") + names[i];
    marks += i ? ", ?" : "?";
  }
  db.execute(sql + ") VALUES (" + marks + ")", arguments);
  return db.lastInsertedRowID();
}

int64_t insertSnapshot(Database& db, const std::string& app = "com.example.mail",
                       int64_t capturedAt = 1'000) {
  return insertRow(db, "snapshots",
                   {{"captured_at", capturedAt},
                    {"last_seen_at", capturedAt},
                    {"app_bundle_id", app},
                    {"app_name", std::string("App")},
                    {"text", std::string("moment")},
                    {"text_hash", std::string("hash")}});
}

int64_t count(Database& db, const std::string& sql, const platform::StatementArguments& args = {}) {
  return db.fetchInt64(sql, args).value_or(-1);
}

// ---- Schema shape ----------------------------------------------------------------------

std::string collapsed(const std::string& s) {
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// One line per column ("name TYPE [NOT NULL] [DEFAULT x] [PKn]"), foreign key ("FK col ->
// table(col) ON DELETE action"), index ("[UNIQUE ]INDEX name (col[ DESC], ...)[ WHERE
// predicate]", or "AUTO UNIQUE|PK (cols)" for constraint indexes) and "AUTOINCREMENT" when
// declared. With `columns` given, only those columns, their foreign keys and the `indexes`
// named are described.
std::string describe(Database& db, const std::string& table,
                     const std::vector<std::string>& columns = {},
                     const std::vector<std::string>& indexes = {}) {
  const bool filtered = !columns.empty() || !indexes.empty();
  auto wanted = [](const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  std::ostringstream out;
  for (const auto& c : db.fetchAll("SELECT * FROM pragma_table_info(?)", {table})) {
    const std::string name = c.getString("name");
    if (filtered && !wanted(columns, name)) continue;
    out << name << " " << c.getString("type");
    if (c.getInt64("notnull")) out << " NOT NULL";
    if (!c.isNull("dflt_value")) out << " DEFAULT " << c.getString("dflt_value");
    if (c.getInt64("pk")) out << " PK" << c.getInt64("pk");
    out << "\n";
  }
  for (const auto& fk :
       db.fetchAll("SELECT * FROM pragma_foreign_key_list(?) ORDER BY \"from\"", {table})) {
    const std::string from = fk.getString("from");
    if (filtered && !wanted(columns, from)) continue;
    out << "FK " << from << " -> " << fk.getString("table") << "("
        << fk.getOptionalString("to").value_or("") << ") ON DELETE " << fk.getString("on_delete")
        << "\n";
  }
  std::vector<std::string> indexLines;
  for (const auto& ix : db.fetchAll("SELECT * FROM pragma_index_list(?)", {table})) {
    const std::string name = ix.getString("name");
    if (filtered && !wanted(indexes, name)) continue;
    std::string cols;
    for (const auto& k :
         db.fetchAll("SELECT * FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno", {name})) {
      cols += (cols.empty() ? "" : ", ") + k.getOptionalString("name").value_or("<expr>") +
              (k.getInt64("desc") ? " DESC" : "");
    }
    const std::string origin = ix.getString("origin");
    std::string line;
    if (origin == "c") {
      line =
          std::string(ix.getInt64("unique") ? "UNIQUE " : "") + "INDEX " + name + " (" + cols + ")";
      if (ix.getInt64("partial")) {
        const std::string sql = collapsed(
            db.fetchString("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?",
                           {name})
                .value_or(""));
        const size_t where = sql.rfind(" WHERE ");
        line += where == std::string::npos ? " WHERE ?" : sql.substr(where);
      }
    } else {
      line = std::string("AUTO ") + (origin == "pk" ? "PK" : "UNIQUE") + " (" + cols + ")";
    }
    indexLines.push_back(line);
  }
  std::sort(indexLines.begin(), indexLines.end());
  for (const auto& line : indexLines) out << line << "\n";
  const std::string sql =
      db.fetchString("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", {table})
          .value_or("");
  if (!filtered && sql.find("AUTOINCREMENT") != std::string::npos) out << "AUTOINCREMENT\n";
  return out.str();
}

// Strips the leading line feed and the indentation of a raw expectation.
std::string lines(const char* text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    out += line.substr(start) + "\n";
  }
  return out;
}

struct TableShape {
  const char* table;
  const char* expected;
};

// Tables that the late migrations create, as a fresh database has them.
const TableShape kTables[] = {
    {"memory_reviews", R"(
      id INTEGER PK1
      started_at INTEGER NOT NULL
      finished_at INTEGER NOT NULL
      dry_run INTEGER NOT NULL DEFAULT 0
      stuck INTEGER NOT NULL DEFAULT 0
      warmed INTEGER NOT NULL DEFAULT 0
      cooled INTEGER NOT NULL DEFAULT 0
      staled INTEGER NOT NULL DEFAULT 0
      gone INTEGER NOT NULL DEFAULT 0
      evidence_dropped INTEGER NOT NULL DEFAULT 0
      backup_path TEXT
      vacuumed INTEGER NOT NULL DEFAULT 0
      report_json TEXT NOT NULL DEFAULT '{}'
      replayed INTEGER NOT NULL DEFAULT 0
      replay_overruled INTEGER NOT NULL DEFAULT 0
      followups_dismissed INTEGER NOT NULL DEFAULT 0
      entities_gone INTEGER NOT NULL DEFAULT 0
      pages_built INTEGER NOT NULL DEFAULT 0
      INDEX memory_reviews_started (started_at DESC)
    )"},
    {"app_events", R"(
      id INTEGER PK1
      at INTEGER NOT NULL
      kind TEXT NOT NULL
      props_json TEXT NOT NULL
      sent_at INTEGER
      INDEX idx_app_events_sent (sent_at, id)
    )"},
    {"invocations", R"(
      id INTEGER PK1
      at INTEGER NOT NULL
      gesture TEXT NOT NULL
      app_bundle_id TEXT NOT NULL
      domain TEXT
      focused_role TEXT NOT NULL DEFAULT ''
      register TEXT NOT NULL DEFAULT 'unknown'
      field_chars INTEGER NOT NULL DEFAULT 0
      selection_chars INTEGER NOT NULL DEFAULT 0
      prior TEXT NOT NULL
      act TEXT NOT NULL
      source TEXT NOT NULL
      proposed TEXT
      confidence REAL
      model TEXT
      latency_ms INTEGER NOT NULL DEFAULT 0
      candidate_set TEXT NOT NULL DEFAULT ''
      policy_version TEXT NOT NULL DEFAULT ''
      question_version TEXT NOT NULL DEFAULT ''
      label_id INTEGER
      outcome TEXT
      total_ms INTEGER
      correction TEXT
      correction_at INTEGER
      INDEX invocations_at (at)
      AUTOINCREMENT
    )"},
    {"flow_work_context", R"(
      lane_id INTEGER PK1
      snapshot_id INTEGER NOT NULL
      observed_at INTEGER NOT NULL
      FK lane_id -> flow_lanes(id) ON DELETE CASCADE
      FK snapshot_id -> snapshots(id) ON DELETE CASCADE
      INDEX idx_flow_work_context_snapshot (snapshot_id)
    )"},
    {"flow_work_readings", R"(
      id INTEGER PK1
      snapshot_id INTEGER NOT NULL
      observed_at INTEGER NOT NULL
      contract_version TEXT NOT NULL
      candidate_hash TEXT NOT NULL
      model TEXT NOT NULL
      served_by TEXT NOT NULL
      disposition TEXT NOT NULL
      result_json TEXT NOT NULL
      FK snapshot_id -> snapshots(id) ON DELETE CASCADE
      INDEX idx_flow_work_readings_snapshot (snapshot_id)
      AUTOINCREMENT
    )"},
    {"flow_work_understanding_events", R"(
      id TEXT NOT NULL PK1
      lane_id INTEGER NOT NULL
      observed_at INTEGER NOT NULL
      authority TEXT NOT NULL
      mode TEXT NOT NULL
      kind TEXT NOT NULL
      event_json TEXT NOT NULL
      FK lane_id -> flow_lanes(id) ON DELETE CASCADE
      AUTO PK (id)
      INDEX idx_flow_work_understanding_lane (lane_id, observed_at, id)
    )"},
    {"flow_work_understanding_sources", R"(
      event_id TEXT NOT NULL PK1
      snapshot_id INTEGER NOT NULL PK2
      FK event_id -> flow_work_understanding_events(id) ON DELETE CASCADE
      FK snapshot_id -> snapshots(id) ON DELETE CASCADE
      AUTO PK (event_id, snapshot_id)
      INDEX idx_flow_work_understanding_source (snapshot_id, event_id)
    )"},
    {"flow_work_replays", R"(
      id TEXT NOT NULL PK1
      snapshot_id INTEGER NOT NULL
      observed_at INTEGER NOT NULL
      corpus_json TEXT NOT NULL
      FK snapshot_id -> snapshots(id) ON DELETE CASCADE
      AUTO PK (id)
      INDEX idx_flow_work_replays_source (snapshot_id)
    )"},
    {"flow_work_replay_lanes", R"(
      replay_id TEXT NOT NULL PK1
      lane_id INTEGER NOT NULL PK2
      FK lane_id -> flow_lanes(id) ON DELETE CASCADE
      FK replay_id -> flow_work_replays(id) ON DELETE CASCADE
      AUTO PK (replay_id, lane_id)
      INDEX idx_flow_work_replay_lane (lane_id)
    )"},
    {"flow_work_replay_sources", R"(
      replay_id TEXT NOT NULL PK1
      snapshot_id INTEGER NOT NULL PK2
      FK replay_id -> flow_work_replays(id) ON DELETE CASCADE
      FK snapshot_id -> snapshots(id) ON DELETE CASCADE
      AUTO PK (replay_id, snapshot_id)
      INDEX idx_flow_work_replay_source (snapshot_id)
    )"},
    {"memory_gold_labels", R"(
      id INTEGER PK1
      snapshot_id INTEGER NOT NULL
      revision INTEGER NOT NULL
      text_hash TEXT NOT NULL
      offset INTEGER NOT NULL
      length INTEGER NOT NULL
      kind TEXT NOT NULL
      label_source TEXT NOT NULL DEFAULT 'human'
      policy_version TEXT
      note TEXT
      created_at INTEGER NOT NULL
      FK snapshot_id -> snapshots(id) ON DELETE CASCADE
      AUTO UNIQUE (snapshot_id, offset, length)
      INDEX memory_gold_labels_snapshot (snapshot_id)
    )"},
    {"flow_window_reads", R"(
      id INTEGER PK1
      at INTEGER NOT NULL
      session_id INTEGER
      snapshot_id INTEGER
      app_bundle_id TEXT NOT NULL
      dedupe_key TEXT NOT NULL
      generation TEXT NOT NULL
      lane_id INTEGER
      lane TEXT NOT NULL
      lane_confidence REAL
      relationship TEXT NOT NULL
      relation_confidence REAL
      surface TEXT NOT NULL
      asks_for_reply REAL
      served_by TEXT NOT NULL
      model TEXT NOT NULL
      latency_ms INTEGER NOT NULL
      outcome TEXT NOT NULL
      verdict TEXT
      FK snapshot_id -> snapshots(id) ON DELETE SET NULL
      INDEX idx_flow_window_reads_at (at)
      INDEX idx_flow_window_reads_snapshot (snapshot_id)
      AUTOINCREMENT
    )"},
    {"automation_event_claims", R"(
      automation_id INTEGER NOT NULL PK1
      event_key TEXT NOT NULL PK2
      claimed_at INTEGER NOT NULL
      state TEXT NOT NULL DEFAULT 'claimed'
      task_id INTEGER
      FK automation_id -> automations(id) ON DELETE CASCADE
      FK task_id -> tasks(id) ON DELETE SET NULL
      AUTO PK (automation_id, event_key)
    )"},
    {"remask_state", R"(
      id INTEGER PK1
      rules_version INTEGER NOT NULL DEFAULT 0
      snapshot_cursor INTEGER NOT NULL DEFAULT 0
      ledger_cursor INTEGER NOT NULL DEFAULT 0
      updated_at INTEGER
    )"},
    {"memory_gaps", R"(
      id INTEGER PK1
      asked_at INTEGER NOT NULL
      question TEXT NOT NULL
      question_key TEXT NOT NULL
      words_json TEXT
      reason TEXT NOT NULL DEFAULT 'no_fact_no_citation'
      asked_count INTEGER NOT NULL DEFAULT 1
      reviewed_at INTEGER
      INDEX idx_memory_gaps_review (reviewed_at, asked_at)
      AUTOINCREMENT
    )"},
    {"notify_senders", R"(
      sender TEXT PK1
      allowed INTEGER NOT NULL DEFAULT 1
      sound TEXT
      first_seen_at INTEGER NOT NULL
      last_seen_at INTEGER NOT NULL
      sent_count INTEGER NOT NULL DEFAULT 0
      blocked_count INTEGER NOT NULL DEFAULT 0
      AUTO PK (sender)
      INDEX idx_notify_senders_seen (last_seen_at DESC)
    )"},
    {"flow_next_steps", R"(
      id INTEGER PK1
      source TEXT NOT NULL
      lane_id INTEGER
      turn INTEGER
      act TEXT NOT NULL
      title TEXT NOT NULL
      app TEXT NOT NULL DEFAULT ''
      url TEXT
      why TEXT
      text_key TEXT NOT NULL DEFAULT ''
      state TEXT NOT NULL DEFAULT 'open'
      confidence REAL
      served_by TEXT
      model TEXT
      created_at INTEGER NOT NULL
      updated_at INTEGER NOT NULL
      FK lane_id -> flow_lanes(id) ON DELETE CASCADE
      INDEX idx_flow_next_steps_state (state, created_at)
      UNIQUE INDEX idx_flow_next_steps_turn (lane_id, turn) WHERE lane_id IS NOT NULL AND turn IS NOT NULL
    )"},
    {"work_items", R"(
      id INTEGER PK1
      key TEXT NOT NULL
      source_kind TEXT NOT NULL
      source_id INTEGER
      external_id TEXT
      title TEXT NOT NULL
      state TEXT NOT NULL DEFAULT 'queued'
      priority REAL NOT NULL DEFAULT 0
      scheduled_for TEXT
      part_of_day TEXT
      due_at INTEGER
      due_precision TEXT
      counterpart_entity_id INTEGER
      snoozed_until INTEGER
      title_edited INTEGER NOT NULL DEFAULT 0
      dwell_ms INTEGER NOT NULL DEFAULT 0
      created_at INTEGER NOT NULL
      updated_at INTEGER NOT NULL
      touched_at INTEGER NOT NULL
      started_at INTEGER
      done_at INTEGER
      day_rank INTEGER
      origin_account TEXT
      evidence_at INTEGER
      added_by TEXT
      added_by_name TEXT
      carry_action TEXT
      carry_state TEXT
      carry_provider TEXT
      carry_external_id TEXT
      carry_attempts INTEGER NOT NULL DEFAULT 0
      carry_at INTEGER
      carry_error TEXT
      merged_into INTEGER
      person_rank INTEGER
      FK merged_into -> work_items(id) ON DELETE SET NULL
      INDEX idx_work_items_carry (carry_state) WHERE carry_state IS NOT NULL
      INDEX idx_work_items_day (scheduled_for, state)
      INDEX idx_work_items_due (state, due_at)
      INDEX idx_work_items_merged (merged_into) WHERE merged_into IS NOT NULL
      INDEX idx_work_items_source (source_kind, source_id)
      INDEX idx_work_items_state (state, priority DESC, id)
      UNIQUE INDEX idx_work_items_key (key)
      AUTOINCREMENT
    )"},
    {"work_item_context", R"(
      id INTEGER PK1
      work_item_id INTEGER NOT NULL
      snapshot_id INTEGER NOT NULL
      kind TEXT NOT NULL
      why TEXT NOT NULL
      rule TEXT NOT NULL
      confidence REAL NOT NULL DEFAULT 0
      pinned INTEGER NOT NULL DEFAULT 0
      added_at INTEGER NOT NULL
      FK snapshot_id -> snapshots(id) ON DELETE CASCADE
      FK work_item_id -> work_items(id) ON DELETE CASCADE
      INDEX idx_work_context_item (work_item_id, pinned DESC, added_at DESC)
      INDEX idx_work_context_snapshot (snapshot_id)
      UNIQUE INDEX idx_work_context_pair (work_item_id, snapshot_id)
      AUTOINCREMENT
    )"},
    {"attention_events", R"(
      id INTEGER PK1
      at INTEGER NOT NULL
      kind TEXT NOT NULL
      work_item_id INTEGER
      followup_id INTEGER
      outcome TEXT
      outcome_at INTEGER
      surface TEXT
      rank INTEGER
      reason TEXT
      FK work_item_id -> work_items(id) ON DELETE SET NULL
      INDEX idx_attention_at (at DESC)
      INDEX idx_attention_kind (kind, at DESC)
      INDEX idx_attention_open (outcome, at DESC)
      AUTOINCREMENT
    )"},
    {"work_completions", R"(
      id INTEGER PK1
      work_item_id INTEGER NOT NULL
      snapshot_id INTEGER
      confidence REAL NOT NULL
      rule TEXT NOT NULL
      why TEXT NOT NULL
      decided TEXT NOT NULL
      outcome TEXT
      at INTEGER NOT NULL
      outcome_at INTEGER
      evidence_class TEXT
      evidence_ref TEXT
      evidence_at INTEGER
      probability REAL
      served_by TEXT
      closed_by TEXT
      surface TEXT
      from_state TEXT
      to_state TEXT
      undone_by TEXT
      undone_surface TEXT
      closed_by_name TEXT
      undone_by_name TEXT
      FK snapshot_id -> snapshots(id) ON DELETE SET NULL
      FK work_item_id -> work_items(id) ON DELETE CASCADE
      INDEX idx_work_completions_decided (decided, at)
      INDEX idx_work_completions_item (work_item_id, at DESC)
      INDEX idx_work_completions_labelled (outcome, confidence)
      UNIQUE INDEX idx_work_completions_evidence (work_item_id, evidence_ref) WHERE evidence_ref IS NOT NULL
      AUTOINCREMENT
    )"},
    {"followup_refusals", R"(
      text_key TEXT PK1
      refused_at INTEGER NOT NULL
      AUTO PK (text_key)
    )"},
    {"forgotten_entities", R"(
      id INTEGER PK1
      type TEXT NOT NULL
      normalized_key TEXT NOT NULL
      forgotten_at INTEGER NOT NULL
      UNIQUE INDEX idx_forgotten_entities_key (normalized_key, type)
    )"},
    {"work_item_origins", R"(
      work_item_id INTEGER PK1
      app TEXT NOT NULL
      kind TEXT NOT NULL
      who TEXT
      added_at INTEGER NOT NULL
      quote TEXT
      link TEXT
      FK work_item_id -> work_items(id) ON DELETE CASCADE
    )"},
    {"work_item_keys", R"(
      key TEXT PK1
      work_item_id INTEGER NOT NULL
      source TEXT NOT NULL
      app TEXT
      account TEXT
      external_id TEXT
      link TEXT
      snapshot_id INTEGER
      followup_id INTEGER
      kind TEXT
      who TEXT
      owns_title INTEGER NOT NULL DEFAULT 0
      rule TEXT NOT NULL
      added_at INTEGER NOT NULL
      FK snapshot_id -> snapshots(id) ON DELETE SET NULL
      FK work_item_id -> work_items(id) ON DELETE CASCADE
      AUTO PK (key)
      INDEX idx_work_item_keys_external (app, external_id)
      INDEX idx_work_item_keys_item (work_item_id)
      INDEX idx_work_item_keys_link (link)
    )"},
    {"work_admissions", R"(
      id INTEGER PK1
      at INTEGER NOT NULL
      source TEXT NOT NULL
      candidate_key TEXT NOT NULL
      title TEXT NOT NULL
      outcome TEXT NOT NULL
      reason TEXT NOT NULL
      direction TEXT NOT NULL
      evidence TEXT NOT NULL
      probability REAL
      served_by TEXT
      role TEXT
      identity TEXT
      work_item_id INTEGER
      snapshot_id INTEGER
      followup_id INTEGER
      app TEXT
      external_id TEXT
      policy TEXT NOT NULL
      answer TEXT
      answered_at INTEGER
      FK snapshot_id -> snapshots(id) ON DELETE CASCADE
      FK work_item_id -> work_items(id) ON DELETE SET NULL
      INDEX idx_work_admissions_ask (outcome, answer, work_item_id)
      INDEX idx_work_admissions_at (at DESC)
      INDEX idx_work_admissions_key (candidate_key)
      AUTOINCREMENT
    )"},
    {"work_item_cards", R"(
      work_item_id INTEGER PK1
      text TEXT NOT NULL
      language TEXT
      evidence_rev TEXT NOT NULL
      served_by TEXT
      policy TEXT NOT NULL
      written_at INTEGER NOT NULL
      title TEXT
      FK work_item_id -> work_items(id) ON DELETE CASCADE
    )"},
    {"work_item_card_cites", R"(
      work_item_id INTEGER NOT NULL PK1
      ordinal INTEGER NOT NULL PK2
      snapshot_id INTEGER
      origin INTEGER NOT NULL DEFAULT 0
      FK snapshot_id -> snapshots(id) ON DELETE CASCADE
      FK work_item_id -> work_item_cards(work_item_id) ON DELETE CASCADE
      AUTO PK (work_item_id, ordinal)
      INDEX idx_work_card_cites_snapshot (snapshot_id)
    )"},
    {"work_labels", R"(
      id INTEGER PK1
      day TEXT NOT NULL
      work_item_id INTEGER
      candidate_key TEXT
      label TEXT NOT NULL
      source TEXT
      snapshot_id INTEGER
      labeled_at INTEGER NOT NULL
      FK snapshot_id -> snapshots(id) ON DELETE SET NULL
      FK work_item_id -> work_items(id) ON DELETE SET NULL
      INDEX idx_work_labels_day (day)
    )"},
};

struct AddedShape {
  const char* table;
  std::vector<std::string> columns;
  std::vector<std::string> indexes;
  const char* expected;
};

// Columns and indexes that the late migrations add to tables of the earlier schema.
const AddedShape kAdded[] = {
    {"facts",
     {"read_count", "last_read_at", "merged_into", "delegate", "policy_version"},
     {"facts_policy"},
     R"(
      read_count INTEGER NOT NULL DEFAULT 0
      last_read_at INTEGER
      merged_into INTEGER
      delegate TEXT
      policy_version TEXT
      FK merged_into -> facts(id) ON DELETE SET NULL
      INDEX facts_policy (policy_version, created_at)
    )"},
    {"snapshots", {"document_path", "edited_at"}, {}, R"(
      document_path TEXT
      edited_at INTEGER
    )"},
    {"time_ledger", {"document_path"}, {}, "document_path TEXT"},
    {"decision_labels",
     {"label_source", "policy_version", "question_version", "options_count", "candidate_set_hash"},
     {},
     R"(
      label_source TEXT NOT NULL DEFAULT 'model'
      policy_version TEXT
      question_version TEXT
      options_count INTEGER
      candidate_set_hash TEXT
    )"},
    {"entities",
     {"state", "admitted_at", "page_provenance", "page_sources_deleted_at"},
     {"idx_entities_state"},
     R"(
      state TEXT NOT NULL DEFAULT 'live'
      admitted_at INTEGER
      page_provenance TEXT NOT NULL DEFAULT 'inferred'
      page_sources_deleted_at INTEGER
      INDEX idx_entities_state (state, tier)
    )"},
    {"followups",
     {"text_key", "fact_id", "seen_count", "last_seen_at", "dismiss_reason", "due_at",
      "due_precision", "provenance"},
     {"idx_followups_key", "idx_followups_fact", "idx_followups_status_created",
      "idx_followups_due"},
     R"(
      text_key TEXT NOT NULL DEFAULT ''
      fact_id INTEGER
      seen_count INTEGER NOT NULL DEFAULT 1
      last_seen_at INTEGER
      dismiss_reason TEXT
      due_at INTEGER
      due_precision TEXT
      provenance TEXT NOT NULL DEFAULT 'inferred'
      INDEX idx_followups_due (status, due_at)
      INDEX idx_followups_fact (fact_id)
      INDEX idx_followups_key (text_key, status)
      INDEX idx_followups_status_created (status, created_at, id)
    )"},
    {"chronicle", {"provenance"}, {}, "provenance TEXT NOT NULL DEFAULT 'inferred'"},
    {"sessions", {}, {"idx_sessions_started"}, "INDEX idx_sessions_started (started_at, id)"},
};

class LateSchema : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fresh_ = migrated().release(); }
  static void TearDownTestSuite() {
    delete fresh_;
    fresh_ = nullptr;
  }
  static Database* fresh_;
};
Database* LateSchema::fresh_ = nullptr;

TEST_F(LateSchema, TablesHaveTheirColumnsKeysAndIndexes) {
  for (const TableShape& shape : kTables) {
    EXPECT_EQ(describe(*fresh_, shape.table), lines(shape.expected)) << shape.table;
  }
}

TEST_F(LateSchema, EarlierTablesGainTheirColumnsAndIndexes) {
  for (const AddedShape& shape : kAdded) {
    EXPECT_EQ(describe(*fresh_, shape.table, shape.columns, shape.indexes), lines(shape.expected))
        << shape.table;
  }
}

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
    const std::string sql = collapsed(row->getString("sql"));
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
  auto db = migrated();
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
  auto db = migrated();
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
    db_ = migrated();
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
  auto db = migrated("v30-memory-facts");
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
  auto db = migrated();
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

TEST(LateSchemaUpgrade, FromV49OldWorkRowsReadTheNewDefaults) {
  auto db = migrated("v49-work-origins");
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
    auto db = migrated(c.before);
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
  auto db = migrated("v37-entity-admit");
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

// ---- The read-twice merge ----------------------------------------------------------------

constexpr int64_t kHour = 3'600'000;
constexpr int64_t kNow = 1'000 * kHour;

// A database at the current schema (or stopped after `last`) with helpers that record a
// promise: a moment in an app, its follow-up and the work item promoted from it.
class ReadTwice : public ::testing::Test {
 protected:
  void open(const std::string& last = "") { db_ = migrated(last); }
  void SetUp() override { open(); }

  struct Promise {
    Promise(std::string title, std::string state = "queued",
            std::optional<int64_t> counterpart = std::nullopt, std::string app = "com.example.mail",
            int64_t createdAt = kNow - 10 * kHour, int64_t touchedAt = 0, std::string key = "")
        : title(std::move(title)),
          state(std::move(state)),
          counterpart(counterpart),
          app(std::move(app)),
          createdAt(createdAt),
          touchedAt(touchedAt),
          key(std::move(key)) {}
    std::string title;
    std::string state;
    std::optional<int64_t> counterpart;
    std::string app;
    int64_t createdAt;
    int64_t touchedAt;  // 0: untouched (equal to createdAt)
    std::string key;    // empty: "followup:" and the follow-up's key
  };

  int64_t promise(const Promise& p) {
    ++serial_;
    const int64_t snapshot = insertSnapshot(*db_, p.app, p.createdAt);
    const std::string textKey = "promise " + std::to_string(serial_);
    const int64_t followup = insertRow(*db_, "followups",
                                       {{"kind", std::string("commitment")},
                                        {"text", p.title},
                                        {"text_key", textKey},
                                        {"snapshot_id", snapshot},
                                        {"created_at", p.createdAt},
                                        {"updated_at", p.createdAt}});
    return insertRow(*db_, "work_items",
                     {{"key", p.key.empty() ? "followup:" + textKey : p.key},
                      {"source_kind", std::string("followup")},
                      {"source_id", followup},
                      {"title", p.title},
                      {"state", p.state},
                      {"counterpart_entity_id", platform::dbValue(p.counterpart)},
                      {"created_at", p.createdAt},
                      {"updated_at", p.createdAt},
                      {"touched_at", p.touchedAt ? p.touchedAt : p.createdAt}});
  }

  std::vector<WorkMerge> merge() {
    std::vector<WorkMerge> merges;
    db_->inTransaction(platform::TransactionKind::immediate,
                       [&] { merges = mergeReadTwice(*db_, kNow); });
    return merges;
  }

  std::string stateOf(int64_t id) {
    return db_
        ->fetchString(
            "SELECT state || ifnull('>' || merged_into, '') FROM work_items "
            "WHERE id = ?",
            {id})
        .value_or("?");
  }

  std::unique_ptr<Database> db_;
  int serial_ = 0;
};

const std::string kWords = "Send the signed contract to Anna";

TEST_F(ReadTwice, KeepsTheBusiestThenLatestTouchedThenOldestItem) {
  struct Case {
    const char* name;
    std::vector<Promise> promises;
    int keptIndex;
  };
  const std::vector<Case> cases = {
      {"waiting beats touched and untouched queued",
       {{kWords, "queued", 7, "a", kNow - 30 * kHour, kNow - 24 * kHour},
        {kWords, "waiting", 7},
        {kWords, "queued", 7}},
       1},
      {"doing beats waiting", {{kWords, "waiting", 7}, {kWords, "doing", 7}}, 1},
      {"touched beats untouched",
       {{kWords, "queued", 7}, {kWords, "queued", 7, "a", kNow - 20 * kHour, kNow - kHour}},
       1},
      {"equal touch: the lower id",
       {{kWords, "queued", 7, "a", kNow - 20 * kHour, kNow - kHour},
        {kWords, "queued", 7, "a", kNow - 20 * kHour, kNow - kHour}},
       0},
  };
  for (const Case& c : cases) {
    open();
    std::vector<int64_t> ids;
    for (const Promise& p : c.promises) ids.push_back(promise(p));
    const int64_t kept = ids[c.keptIndex];
    std::vector<WorkMerge> expected;
    for (int64_t id : ids) {
      if (id != kept) expected.push_back({id, kept});
    }
    EXPECT_EQ(merge(), expected) << c.name;
    EXPECT_EQ(stateOf(kept), c.promises[c.keptIndex].state) << c.name;
    for (const WorkMerge& m : expected) {
      EXPECT_EQ(stateOf(m.merged), "archived>" + std::to_string(kept)) << c.name;
    }
  }
}

TEST_F(ReadTwice, MergesOnlyTheSameWordsFromTheSameParty) {
  struct Case {
    const char* name;
    Promise first;
    Promise second;
    bool merged;
  };
  const std::vector<Case> cases = {
      {"same counterpart, other apps",
       {kWords, "queued", 7, "a"},
       {kWords, "queued", 7, "b"},
       true},
      {"different counterparts", {kWords, "queued", 7}, {kWords, "queued", 8}, false},
      {"same words up to case, accents, width and punctuation",
       {"Send the SIGNED contract to Anna!", "queued", 7},
       {"send the sign\u00e9d  contract, to \uff21nna", "queued", 7},
       true},
      {"other words",
       {kWords, "queued", 7},
       {"Send the signed contract to Bob", "queued", 7},
       false},
      {"fewer than three long words", {"Call Al", "queued", 7}, {"Call Al", "queued", 7}, false},
      {"no counterparts, same app, 72 hours apart",
       {kWords, "queued", std::nullopt, "a", kNow - 80 * kHour},
       {kWords, "queued", std::nullopt, "a", kNow - 8 * kHour},
       true},
      {"no counterparts, same app, 72 hours and 1 ms apart",
       {kWords, "queued", std::nullopt, "a", kNow - 80 * kHour},
       {kWords, "queued", std::nullopt, "a", kNow - 8 * kHour + 1},
       false},
      {"one counterpart, same app",
       {kWords, "queued", 7, "a"},
       {kWords, "queued", std::nullopt, "a"},
       true},
      {"no counterparts, other apps",
       {kWords, "queued", std::nullopt, "a"},
       {kWords, "queued", std::nullopt, "b"},
       false},
      {"no counterparts, empty app",
       {kWords, "queued", std::nullopt, ""},
       {kWords, "queued", std::nullopt, ""},
       false},
      {"a done item takes no part", {kWords, "done", 7}, {kWords, "queued", 7}, false},
      {"a key that is not a follow-up's",
       {kWords, "queued", 7, "a", kNow - 10 * kHour, 0, "mail:1"},
       {kWords, "queued", 7},
       false},
  };
  for (const Case& c : cases) {
    open();
    const int64_t first = promise(c.first);
    const int64_t second = promise(c.second);
    const std::vector<WorkMerge> merges = merge();
    if (c.merged) {
      EXPECT_EQ(merges, (std::vector<WorkMerge>{{second, first}})) << c.name;
    } else {
      EXPECT_TRUE(merges.empty()) << c.name;
      EXPECT_EQ(stateOf(first), c.first.state) << c.name;
      EXPECT_EQ(stateOf(second), c.second.state) << c.name;
    }
  }
}

TEST_F(ReadTwice, ADifferentPartysTaskStaysASurvivorOfItsOwn) {
  const int64_t anna1 = promise({kWords, "queued", 7});
  const int64_t bob = promise({kWords, "queued", 8});
  const int64_t anna2 = promise({kWords, "queued", 7});
  const int64_t bob2 = promise({kWords, "queued", 8});
  EXPECT_EQ(merge(), (std::vector<WorkMerge>{{anna2, anna1}, {bob2, bob}}));
  EXPECT_EQ(stateOf(bob), "queued");
}

TEST_F(ReadTwice, SurvivorTakesWhatItLacksAndTheCloseIsRecorded) {
  const int64_t kept = promise({kWords, "waiting", 7, "com.example.chat"});
  const int64_t dup = promise({kWords, "queued", 7, "com.example.mail"});
  const int64_t shared = insertSnapshot(*db_);
  const int64_t extra = insertSnapshot(*db_);
  db_->execute("UPDATE work_items SET due_precision = 'week' WHERE id = ?", {kept});
  db_->execute(
      "UPDATE work_items SET due_at = 5000, due_precision = 'day', scheduled_for = '2026-12-17', "
      "day_rank = 3 WHERE id = ?",
      {dup});
  insertRow(*db_, "work_item_context",
            {{"work_item_id", kept},
             {"snapshot_id", shared},
             {"why", std::string("kept words")},
             {"confidence", 0.9},
             {"pinned", int64_t{1}}});
  for (int64_t s : {shared, extra}) {
    insertRow(*db_, "work_item_context",
              {{"work_item_id", dup},
               {"snapshot_id", s},
               {"kind", std::string("message")},
               {"why", std::string("dup words")},
               {"confidence", 0.4},
               {"added_at", int64_t{77}}});
  }
  insertRow(*db_, "work_item_keys", {{"key", std::string("mail:abc")}, {"work_item_id", dup}});

  EXPECT_EQ(merge(), (std::vector<WorkMerge>{{dup, kept}}));

  EXPECT_EQ(db_->fetchString("SELECT state || '|' || merged_into || '|' || updated_at || '|' || "
                             "touched_at FROM work_items WHERE id = ?",
                             {dup}),
            "archived|" + std::to_string(kept) + "|" + std::to_string(kNow) + "|" +
                std::to_string(kNow - 10 * kHour));
  // The due time and its precision travel together; the day brings its rank.
  EXPECT_EQ(db_->fetchString("SELECT due_at || '|' || due_precision || '|' || scheduled_for || "
                             "'|' || day_rank || '|' || state FROM work_items WHERE id = ?",
                             {kept}),
            "5000|day|2026-12-17|3|waiting");

  const auto close = db_->fetchOne("SELECT * FROM work_completions WHERE work_item_id = ?", {dup});
  ASSERT_TRUE(close);
  EXPECT_EQ(close->getString("rule"), "same_words");
  EXPECT_EQ(close->getString("why"),
            "Read twice: the same promise as task " + std::to_string(kept) + ", kept there.");
  EXPECT_EQ(close->getString("decided"), "closed");
  EXPECT_EQ(close->getString("closed_by"), "rules");
  EXPECT_EQ(close->getString("surface"), "admission");
  EXPECT_EQ(close->getString("from_state"), "queued");
  EXPECT_EQ(close->getString("to_state"), "archived");
  EXPECT_EQ(close->getDouble("confidence"), 0.0);
  EXPECT_EQ(close->getInt64("at"), kNow);
  EXPECT_TRUE(close->isNull("evidence_class") && close->isNull("evidence_ref") &&
              close->isNull("probability") && close->isNull("snapshot_id"));

  // Context: the pinned pair keeps its words, the other pair is copied, and the page of the
  // duplicate's promise arrives as the promise source. The duplicate keeps its own rows.
  const int64_t dupMoment = *db_->fetchInt64(
      "SELECT f.snapshot_id FROM followups f JOIN work_items w ON w.source_id = f.id "
      "WHERE w.id = ?",
      {dup});
  std::map<int64_t, std::string> context;
  for (const auto& r : db_->fetchAll("SELECT snapshot_id, kind, why, rule, confidence, pinned, "
                                     "added_at FROM work_item_context "
                                     "WHERE work_item_id = ?",
                                     {kept})) {
    std::ostringstream line;
    line << r.getString("kind") << "|" << r.getString("why") << "|" << r.getString("rule") << "|"
         << r.getDouble("confidence") << "|" << r.getInt64("pinned") << "|"
         << r.getInt64("added_at");
    context[r.getInt64("snapshot_id")] = line.str();
  }
  EXPECT_EQ(context,
            (std::map<int64_t, std::string>{
                {shared, "x|kept words|x|0.9|1|0"},
                {extra, "message|dup words|x|0.4|0|77"},
                {dupMoment, "page|You promised this here.|promise|1|0|" + std::to_string(kNow)},
            }));
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM work_item_context WHERE work_item_id = ?", {dup}), 2);
  EXPECT_EQ(db_->fetchInt64("SELECT work_item_id FROM work_item_keys WHERE key = 'mail:abc'"),
            kept);
}

TEST_F(ReadTwice, SurvivorWithDueTimeAndDayKeepsItsOwn) {
  const int64_t kept = promise({kWords, "doing", 7});
  const int64_t dup = promise({kWords, "queued", 7});
  db_->execute(
      "UPDATE work_items SET due_at = 100, due_precision = NULL, scheduled_for = '2026-12-20', "
      "day_rank = NULL WHERE id = ?",
      {kept});
  db_->execute(
      "UPDATE work_items SET due_at = 5000, due_precision = 'day', scheduled_for = '2026-12-17', "
      "day_rank = 3 WHERE id = ?",
      {dup});
  merge();
  EXPECT_EQ(db_->fetchString("SELECT due_at || '|' || ifnull(due_precision, '-') || '|' || "
                             "scheduled_for || '|' || ifnull(day_rank, '-') FROM work_items "
                             "WHERE id = ?",
                             {kept}),
            "100|-|2026-12-20|-");
}

// The one-time merge of "v56-work-merged" on a file stopped after "v55-card-title".
TEST_F(ReadTwice, UpgradeFromV55MergesDuplicatePromisesOnce) {
  open("v55-card-title");
  const int64_t first = promise({kWords, "queued", 7});
  const int64_t second = promise({kWords, "queued", 7, "a", kNow - 10 * kHour, kNow - kHour});
  const int64_t alone = promise({"Book the flight to Lisbon", "queued", 7});
  const int64_t done = promise({kWords, "done", 7});

  // The merge's time is the wall clock in milliseconds, truncated (not rounded).
  platform::FixedWallClock clock(1'765'000'000.0009);
  platform::setWallClockForTesting(&clock);
  storeMigrator().migrate(*db_);
  platform::setWallClockForTesting(nullptr);

  EXPECT_EQ(stateOf(first), "archived>" + std::to_string(second));
  EXPECT_EQ(db_->fetchInt64("SELECT updated_at FROM work_items WHERE id = ?", {first}),
            1'765'000'000'000);
  EXPECT_EQ(stateOf(second), "queued");
  EXPECT_EQ(stateOf(alone), "queued");
  EXPECT_EQ(stateOf(done), "done");
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM work_completions WHERE rule = 'same_words'"), 1);
  EXPECT_EQ(storeMigrator().appliedIdentifiers(*db_).back(), "v57-work-person-rank");

  // Recorded once: opening again runs nothing and merges nothing more.
  const int64_t third = promise({kWords, "queued", 7});
  storeMigrator().migrate(*db_);
  EXPECT_EQ(stateOf(third), "queued");
}

}  // namespace
}  // namespace tavrel::store
