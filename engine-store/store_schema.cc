// The engine store's schema: migration scripts, character for character, and the tables
// that describe its columns.
#include "engine-store/store_schema.h"

#include <map>

#include "engine-store/store_errors.h"

namespace tavrel::engine {

namespace {

using platform::Database;

// ---- Memory migrations

// e001: the engine tables, then their one-off repair markers.
constexpr std::string_view kMemoryDDL =
    R"sql(CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);

CREATE TABLE IF NOT EXISTS import_files(
  path TEXT PRIMARY KEY, run_id TEXT, offset INT, lines INT, size INT,
  t_import REAL, bad_lines INT DEFAULT 0);

CREATE TABLE IF NOT EXISTS things(
  id INTEGER PRIMARY KEY, key TEXT UNIQUE, kind TEXT, title TEXT, url TEXT,
  doc_path TEXT, bundle_id TEXT, app_name TEXT, host TEXT,
  first_seen REAL, last_seen REAL, n_snaps INT DEFAULT 0);

CREATE TABLE IF NOT EXISTS observations(
  id INTEGER PRIMARY KEY, t REAL, source TEXT, verb TEXT, thing_id INT,
  actor TEXT, to_me INT, text TEXT, ref TEXT DEFAULT '', evidence INT,
  moment TEXT, data TEXT,
  UNIQUE(verb, moment, ref));
CREATE INDEX IF NOT EXISTS observations_t ON observations(t);
CREATE INDEX IF NOT EXISTS observations_thing ON observations(thing_id, t);

CREATE TABLE IF NOT EXISTS decisions(
  id INTEGER PRIMARY KEY, t REAL, model TEXT, purpose TEXT, input_hash TEXT,
  input_refs TEXT, subject TEXT, state TEXT, state_chars INT, questions TEXT,
  question_ids TEXT, answers TEXT, input_tokens INT, output_tokens INT,
  cost_usd REAL, latency_ms REAL, prompt_version TEXT, error TEXT);
CREATE INDEX IF NOT EXISTS decisions_hash ON decisions(input_hash);
CREATE INDEX IF NOT EXISTS decisions_subject ON decisions(purpose, subject);
CREATE INDEX IF NOT EXISTS decisions_t ON decisions(t);

CREATE TABLE IF NOT EXISTS host_types(
  place TEXT PRIMARY KEY, kind TEXT, p TEXT, decision_id INT,
  prompt_version TEXT, t REAL);

CREATE TABLE IF NOT EXISTS pane_snaps(
  snapshot_id TEXT PRIMARY KEY, win_key TEXT, pane TEXT, n_areas INT, layout TEXT, area_path TEXT);
CREATE INDEX IF NOT EXISTS pane_snaps_win ON pane_snaps(win_key);
CREATE INDEX IF NOT EXISTS pane_snaps_pane ON pane_snaps(pane);
CREATE TABLE IF NOT EXISTS pane_areas(
  snapshot_id TEXT, area_pos INT, pane TEXT, path TEXT, n_lines INT, n_sig INT,
  PRIMARY KEY(snapshot_id, area_pos)) WITHOUT ROWID;

CREATE TABLE IF NOT EXISTS tasks(
  id INTEGER PRIMARY KEY, key TEXT UNIQUE, name TEXT, name_source TEXT, project TEXT,
  parent_id INT, parent_rule TEXT, parent_decision INT,
  spawned_from INT, spawned_rule TEXT, spawned_decision INT,
  state TEXT, t_first REAL, t_last REAL, dwell REAL, n_episodes INT,
  sessions TEXT, things TEXT,
  provenance TEXT DEFAULT 'inferred',
  user_edited INT DEFAULT 0,
  t_created REAL, t_updated REAL);
CREATE INDEX IF NOT EXISTS tasks_last ON tasks(t_last);
CREATE TABLE IF NOT EXISTS episode_tasks(
  episode_id INTEGER PRIMARY KEY, task_id INT, rule TEXT, detail TEXT, decision_id INT,
  candidates TEXT, t_start REAL, t_end REAL);
CREATE INDEX IF NOT EXISTS episode_tasks_task ON episode_tasks(task_id);
CREATE INDEX IF NOT EXISTS episode_tasks_t ON episode_tasks(t_start);

CREATE TABLE IF NOT EXISTS ob_candidates(
  id INTEGER PRIMARY KEY, key TEXT UNIQUE, t REAL, trigger TEXT, thing_id INT, thing_key TEXT, moment TEXT,
  event TEXT, data TEXT, decision_id INT, verdict TEXT, kind TEXT, band TEXT, p TEXT, reason TEXT,
  obligation_id INT, t_judged REAL);
CREATE INDEX IF NOT EXISTS ob_candidates_t ON ob_candidates(t);
CREATE TABLE IF NOT EXISTS obligations(
  id INTEGER PRIMARY KEY, key TEXT UNIQUE, kind TEXT, band TEXT, owner TEXT DEFAULT 'me', counterparty TEXT,
  thing_key TEXT, text TEXT, due REAL, close_when TEXT, provenance TEXT, state TEXT,
  task_id INT, task_rule TEXT, task_decision INT,
  trigger TEXT, opened_t REAL, opened_by TEXT, candidate_id INT, decision_id INT,
  p_kind REAL, urgency REAL, effort REAL, next_action REAL, last_touch REAL,
  closed_t REAL, closed_by TEXT, close_rule TEXT, user_edited INT DEFAULT 0, t_created REAL, t_updated REAL);
CREATE INDEX IF NOT EXISTS obligations_task ON obligations(task_id);
CREATE INDEX IF NOT EXISTS obligations_thing ON obligations(thing_key);
CREATE TABLE IF NOT EXISTS gh_cache(key TEXT PRIMARY KEY, t REAL, args TEXT, out TEXT, err TEXT);
CREATE TABLE IF NOT EXISTS gh_items(
  url TEXT PRIMARY KEY, kind TEXT, repo TEXT, number INT, title TEXT, body TEXT, author TEXT, state TEXT,
  roles TEXT, roles_ever TEXT, updated_at REAL, created_at REAL, closed_at REAL, reviewed_by_me INT DEFAULT 0,
  t_first_seen REAL, t_seen REAL, t_checked REAL);

CREATE TABLE IF NOT EXISTS list_items(
  task_id INTEGER PRIMARY KEY, task_key TEXT, kind TEXT, ob_kind TEXT, band TEXT, state TEXT, marks TEXT,
  rank INT, score REAL, features TEXT, why TEXT, evidence TEXT, first_t REAL, changed_t REAL, closed_t REAL,
  close_info TEXT, t_updated REAL);
CREATE TABLE IF NOT EXISTS list_events(
  id INTEGER PRIMARY KEY, t REAL, kind TEXT, task_id INT, data TEXT);
CREATE INDEX IF NOT EXISTS list_events_t ON list_events(t);
CREATE TABLE IF NOT EXISTS list_said(
  id INTEGER PRIMARY KEY, t REAL, phrase TEXT, action TEXT, p_action REAL, task_id INT, task_key TEXT, p_target REAL,
  args TEXT, route_decision INT, target_decision INT, applied TEXT, status TEXT, until REAL, t_undone REAL);
CREATE INDEX IF NOT EXISTS list_said_t ON list_said(t);
CREATE TABLE IF NOT EXISTS list_scores(
  task_id INTEGER PRIMARY KEY, card_hash TEXT, urgency REAL, importance REAL, effort REAL, decision_id INT, t REAL);
CREATE TABLE IF NOT EXISTS gh_repos(
  repo TEXT PRIMARY KEY, last_commit REAL, last_involved REAL, t_checked REAL, err TEXT);
CREATE TABLE IF NOT EXISTS agent_replies(
  id INTEGER PRIMARY KEY, thing_id INT, t REAL, moment TEXT UNIQUE, tool TEXT, session TEXT, text TEXT, chars INT);
CREATE INDEX IF NOT EXISTS agent_replies_thing ON agent_replies(thing_id, t);
CREATE TABLE IF NOT EXISTS agent_wrapups(
  moment TEXT PRIMARY KEY, thing_id INT, t REAL, verdict TEXT, p TEXT, decision_id INT, rule TEXT, t_judged REAL);
CREATE TABLE IF NOT EXISTS agent_asks(
  id INTEGER PRIMARY KEY, session TEXT, thing_id INT, moment TEXT, idx INT, t REAL, kind TEXT, text TEXT,
  targets TEXT, p REAL, decision_id INT, state TEXT, closed_t REAL, close_rule TEXT, closed_by TEXT,
  UNIQUE(moment, idx));
CREATE INDEX IF NOT EXISTS agent_asks_session ON agent_asks(session, t);
CREATE TABLE IF NOT EXISTS page_roles(
  page_key TEXT, sig TEXT, role TEXT, p TEXT, source TEXT, why TEXT, facts TEXT, decision_id INT, t REAL,
  t_decided REAL, PRIMARY KEY(page_key, sig));

CREATE TABLE IF NOT EXISTS builds(
  id INTEGER PRIMARY KEY, t REAL, t0 REAL, t1 REAL, params TEXT, stats TEXT, cpu_s REAL);

CREATE TABLE IF NOT EXISTS spans(
  id INTEGER PRIMARY KEY, t_start REAL, t_end REAL, dwell REAL, thing_id INT,
  bundle_id TEXT, win_key TEXT, transit INT, final INT, n_snaps INT,
  first_snap TEXT, last_snap TEXT, typed INT, acts INT, link_clicks INT,
  scroll INT, searches INT, audio_s REAL, idle_share REAL, host_kind TEXT,
  mode TEXT, build_id INT);
CREATE INDEX IF NOT EXISTS spans_t ON spans(t_start);

CREATE TABLE IF NOT EXISTS episodes(
  id INTEGER PRIMARY KEY, t_start REAL, t_end REAL, state TEXT, kind TEXT,
  mode TEXT, label TEXT, open_rule TEXT, open_detail TEXT, open_decision INT,
  close_rule TEXT, dwell REAL, things TEXT, typed TEXT, acts TEXT, build_id INT,
  open_state TEXT DEFAULT 'confirmed');
CREATE INDEX IF NOT EXISTS episodes_t ON episodes(t_start);

CREATE TABLE IF NOT EXISTS episode_spans(
  episode_id INT, span_id INT, role TEXT, rule TEXT, detail TEXT,
  decision_id INT, PRIMARY KEY(episode_id, span_id));
CREATE INDEX IF NOT EXISTS episode_spans_span ON episode_spans(span_id);

ALTER TABLE episodes ADD COLUMN sessions TEXT;
ALTER TABLE spans ADD COLUMN key TEXT;
ALTER TABLE episodes ADD COLUMN key TEXT;
ALTER TABLE episode_tasks ADD COLUMN episode_key TEXT;
ALTER TABLE things ADD COLUMN url_key TEXT;
ALTER TABLE tasks ADD COLUMN title TEXT;
ALTER TABLE tasks ADD COLUMN title_source TEXT;
ALTER TABLE tasks ADD COLUMN title_decision INT;
ALTER TABLE tasks ADD COLUMN title_candidates TEXT;
ALTER TABLE tasks ADD COLUMN title_hash TEXT;
ALTER TABLE ob_candidates ADD COLUMN author TEXT;
ALTER TABLE ob_candidates ADD COLUMN author_p TEXT;
ALTER TABLE ob_candidates ADD COLUMN author_flags TEXT;
ALTER TABLE ob_candidates ADD COLUMN author_decision INT;
ALTER TABLE ob_candidates ADD COLUMN page_role TEXT;
ALTER TABLE gh_items ADD COLUMN automation TEXT;
ALTER TABLE obligations ADD COLUMN about TEXT;
ALTER TABLE agent_replies ADD COLUMN body TEXT;
ALTER TABLE obligations ADD COLUMN reopened_t REAL;
ALTER TABLE obligations ADD COLUMN kept_t REAL;

CREATE INDEX IF NOT EXISTS spans_key ON spans(key);
CREATE INDEX IF NOT EXISTS episodes_key ON episodes(key);
CREATE INDEX IF NOT EXISTS episode_tasks_key ON episode_tasks(episode_key);

CREATE TABLE IF NOT EXISTS src_events(
  id INTEGER PRIMARY KEY, source TEXT, ext_id TEXT, kind TEXT, via TEXT, vias TEXT, dups INT DEFAULT 0,
  user_id TEXT, account TEXT, trigger_slug TEXT, log_id TEXT, relay_sk TEXT,
  t_event REAL, t_relay REAL, t_pulled REAL, t_done REAL, thing_key TEXT, raw TEXT, status TEXT, note TEXT,
  UNIQUE(source, ext_id));
CREATE INDEX IF NOT EXISTS src_events_status ON src_events(status, t_event);
CREATE INDEX IF NOT EXISTS src_events_thing ON src_events(thing_key);
CREATE INDEX IF NOT EXISTS src_events_pulled ON src_events(t_pulled);
CREATE TABLE IF NOT EXISTS src_decisions(
  id INTEGER PRIMARY KEY, t REAL, event_id INT, thing_key TEXT, stage TEXT, verdict TEXT, reason TEXT, data TEXT);
CREATE INDEX IF NOT EXISTS src_decisions_event ON src_decisions(event_id);
CREATE INDEX IF NOT EXISTS src_decisions_thing ON src_decisions(thing_key);
CREATE TABLE IF NOT EXISTS src_cursors(name TEXT PRIMARY KEY, value TEXT, t REAL, note TEXT);)sql";
constexpr std::string_view kMemoryMarkers =
    R"sql(INSERT INTO meta(key, value) VALUES('dock_clicks_dropped', '1')
  ON CONFLICT(key) DO UPDATE SET value=excluded.value;
INSERT INTO meta(key, value) VALUES('prompt_keys', '1')
  ON CONFLICT(key) DO UPDATE SET value=excluded.value;
INSERT INTO meta(key, value) VALUES('said_masked', '1')
  ON CONFLICT(key) DO UPDATE SET value=excluded.value;)sql";

// e002
constexpr std::string_view kTombstonesDDL = R"sql(CREATE TABLE IF NOT EXISTS tombstones(
  id INTEGER PRIMARY KEY, hash TEXT UNIQUE, n INT, t REAL);)sql";

// e003, e008
constexpr std::string_view kDecisionsSent = "ALTER TABLE decisions ADD COLUMN sent TEXT;";
constexpr std::string_view kDecisionProducer =
    "ALTER TABLE decisions ADD COLUMN producer_json TEXT";

// e004
constexpr std::string_view kDecisionsEngine =
    R"sql(ALTER TABLE decisions ADD COLUMN questions_ref TEXT;
ALTER TABLE decisions ADD COLUMN served_model TEXT;
ALTER TABLE decisions ADD COLUMN request_id TEXT;
ALTER TABLE decisions ADD COLUMN engine_version TEXT;
ALTER TABLE decisions ADD COLUMN day TEXT;)sql";

// e005: overlays on raw rows, read by the temporary views.
constexpr std::string_view kDerivedMarks = R"sql(CREATE TABLE IF NOT EXISTS snapshot_things(
  snapshot_id TEXT PRIMARY KEY, thing_id INT) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS snapshot_things_thing ON snapshot_things(thing_id);
CREATE TABLE IF NOT EXISTS derived_rows(
  tbl TEXT, run_id TEXT, seq INT, PRIMARY KEY(tbl, run_id, seq)) WITHOUT ROWID;)sql";

// e007: the List Zuzud's tables.
constexpr std::string_view kListZuzud = R"sql(CREATE TABLE zuzud_items(
  task_id INTEGER PRIMARY KEY, task_key TEXT UNIQUE, origin TEXT, kind TEXT, parent_id INTEGER,
  state TEXT, rank INT, band TEXT, title TEXT, why TEXT, source_kind TEXT, source_ref TEXT,
  source_moment TEXT, source_t REAL, anchor_t REAL, anchor_end_t REAL, due REAL, expires_t REAL,
  waiting_on TEXT, waiting_since REAL, reviewed_t REAL, pointer_url TEXT, closes_when TEXT,
  close_spec TEXT, links TEXT, marks TEXT, until REAL, merged_into INT, closed_t REAL,
  close_outcome TEXT, close_evidence TEXT, idem_key TEXT UNIQUE, version INT DEFAULT 1,
  decision_id INT, user_edited INT DEFAULT 0, t_created REAL, t_updated REAL);
CREATE INDEX zuzud_items_state ON zuzud_items(state, rank);
CREATE INDEX zuzud_items_source ON zuzud_items(source_ref);
CREATE INDEX zuzud_items_anchor ON zuzud_items(anchor_t) WHERE anchor_t IS NOT NULL;
CREATE TABLE zuzud_decisions(
  id INTEGER PRIMARY KEY, t REAL, wake TEXT, lane TEXT, trigger_refs TEXT, t_signal REAL,
  t_seen REAL, t_ingest REAL, model TEXT, effort TEXT, prompt_version TEXT, stop_reason TEXT,
  outcome TEXT, ops TEXT, refused TEXT, reason TEXT, rounds INT, tool_calls INT, tokens_in INT,
  tokens_out INT, cache_read INT, cache_write INT, ms REAL, cpu_ms REAL, bytes_written INT,
  cost_usd REAL, request_id TEXT, error TEXT, read_refs TEXT);
CREATE INDEX zuzud_decisions_t ON zuzud_decisions(t);
CREATE TABLE zuzud_inbox(
  id INTEGER PRIMARY KEY, t REAL, kind TEXT, client TEXT, session TEXT, ref TEXT, priority INT,
  payload TEXT, state TEXT, wake_id INT, t_done REAL);
CREATE INDEX zuzud_inbox_state ON zuzud_inbox(state, t);
CREATE TABLE playbook_rules(
  id INTEGER PRIMARY KEY, origin TEXT, state TEXT, effect TEXT, text TEXT, scope TEXT,
  evidence TEXT, confidence REAL, hits INT DEFAULT 0, last_hit_t REAL, said_id INT,
  decision_id INT, version INT DEFAULT 1, t_created REAL, t_updated REAL);
CREATE TABLE zuzud_tombstones(
  id INTEGER PRIMARY KEY, scope TEXT, key TEXT, t REAL, by TEXT, said_id INT,
  UNIQUE(scope, key));)sql";

// ---- Raw migrations

// r001
constexpr std::string_view kRawDDL = R"sql(CREATE TABLE IF NOT EXISTS runs(
  run_id TEXT PRIMARY KEY, dir TEXT, t_start REAL, t_last REAL,
  trusted INT, t_stop REAL, stop_reason TEXT);

CREATE TABLE IF NOT EXISTS blocks(
  block_id TEXT PRIMARY KEY, kind TEXT, text TEXT, label TEXT, first_seen REAL);
CREATE VIRTUAL TABLE IF NOT EXISTS blocks_fts USING fts5(
  text, label, content='blocks', content_rowid='rowid', tokenize='trigram');
CREATE TRIGGER IF NOT EXISTS blocks_ai AFTER INSERT ON blocks BEGIN
  INSERT INTO blocks_fts(rowid, text, label) VALUES (new.rowid, new.text, new.label);
END;
CREATE TRIGGER IF NOT EXISTS blocks_ad AFTER DELETE ON blocks BEGIN
  INSERT INTO blocks_fts(blocks_fts, rowid, text, label) VALUES ('delete', old.rowid, old.text, old.label);
END;

CREATE TABLE IF NOT EXISTS snapshots(
  id TEXT PRIMARY KEY, run_id TEXT, t_start REAL, t_end REAL, trigger TEXT,
  bundle_id TEXT, app_name TEXT, title TEXT, url TEXT, doc_path TEXT,
  frontmost INT, screen INT, frame TEXT, win_key TEXT,
  focus_block TEXT, focus_role TEXT, focus_label TEXT, focus_editable INT,
  selection_text TEXT, selected_ids TEXT, scroll REAL, quality TEXT,
  cost_ms REAL, cost TEXT, n_blocks INT, delta_prev TEXT, delta TEXT,
  thing_id INT);
CREATE INDEX IF NOT EXISTS snapshots_t ON snapshots(t_start);
CREATE INDEX IF NOT EXISTS snapshots_thing ON snapshots(thing_id);

CREATE TABLE IF NOT EXISTS snapshot_blocks(
  snapshot_id TEXT, pos INT, block_id TEXT, flags TEXT, region TEXT, parent TEXT,
  PRIMARY KEY(snapshot_id, pos)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS snapshot_blocks_block ON snapshot_blocks(block_id);

CREATE TABLE IF NOT EXISTS clicks(
  run_id TEXT, seq INT, t REAL, x REAL, y REAL, bundle_id TEXT, app_name TEXT,
  window_title TEXT, hit_role TEXT, hit_subrole TEXT, hit_text TEXT,
  target_role TEXT, target_subrole TEXT, target_text TEXT, err INT, ms REAL,
  derived INT DEFAULT 0,
  PRIMARY KEY(run_id, seq));
CREATE INDEX IF NOT EXISTS clicks_t ON clicks(t);

CREATE TABLE IF NOT EXISTS signals(
  run_id TEXT, seq INT, t REAL, kind TEXT, state TEXT, data TEXT,
  PRIMARY KEY(run_id, seq));
CREATE INDEX IF NOT EXISTS signals_t ON signals(kind, t);

CREATE TABLE IF NOT EXISTS journal(
  run_id TEXT, seq INT, t REAL, ev TEXT, data TEXT, derived INT DEFAULT 0,
  PRIMARY KEY(run_id, seq));
CREATE INDEX IF NOT EXISTS journal_ev ON journal(ev, t);

ALTER TABLE snapshots ADD COLUMN url_key TEXT;
ALTER TABLE snapshots ADD COLUMN sub_key TEXT;
ALTER TABLE snapshots ADD COLUMN sub_from TEXT;
ALTER TABLE snapshots ADD COLUMN excluded TEXT;
CREATE INDEX IF NOT EXISTS snapshots_win ON snapshots(win_key, t_start);)sql";

// r002: FTS5 secure delete on blocks_fts.
constexpr std::string_view kFTSSecureDelete =
    "INSERT INTO blocks_fts(blocks_fts, rank) VALUES('secure-delete', 1);";

// r003
constexpr std::string_view kBlockMarksTable = R"sql(CREATE TABLE IF NOT EXISTS block_marks(
  block_id TEXT, win_key TEXT, t REAL, snapshot_id TEXT, enter INT,
  PRIMARY KEY(block_id, win_key, t, snapshot_id)) WITHOUT ROWID;)sql";
constexpr std::string_view kBlockRunsBody =
    R"sql(SELECT e.block_id, e.win_key, e.t AS start_t, e.snapshot_id AS start_id,
  (SELECT l.t FROM block_marks l WHERE l.block_id=e.block_id AND l.win_key IS e.win_key AND l.enter=0 AND
     (l.t>e.t OR (l.t=e.t AND l.snapshot_id>e.snapshot_id)) ORDER BY l.t, l.snapshot_id LIMIT 1) AS end_t,
  (SELECT l.snapshot_id FROM block_marks l WHERE l.block_id=e.block_id AND l.win_key IS e.win_key AND l.enter=0 AND
     (l.t>e.t OR (l.t=e.t AND l.snapshot_id>e.snapshot_id)) ORDER BY l.t, l.snapshot_id LIMIT 1) AS end_id
FROM block_marks e WHERE e.enter=1)sql";

void script(Database& db, std::string_view sql) { db.executeScript(sql); }

// The fragments of e006, for a column reference x and a row prefix p.
std::string finite(const std::string& x) {
  return "(typeof(" + x + ") IN ('integer','real') AND " + x +
         " BETWEEN -1.7976931348623157e308 AND 1.7976931348623157e308)";
}
std::string amount(const std::string& x) { return "(" + finite(x) + " AND " + x + ">=0)"; }
std::string receipt(const std::string& p) {
  return "SELECT CASE WHEN " + finite(p + "t") + " THEN " + p + "t" + " ELSE NULL END,\n" +
         "       CASE WHEN " + amount(p + "cost_usd") + " THEN " + p + "cost_usd" +
         " ELSE NULL END";
}
std::string charged(const std::string& p) {
  return "COALESCE(" + amount(p + "cost_usd") + " AND " + p + "cost_usd=0, 0)=0";
}

// The block marks of the snapshots of one raw file, from its snapshots alone.
void backfillBlockMarks(Database& db) {
  std::vector<platform::Row> rows =
      db.fetchAll("SELECT id, win_key, t_start FROM snapshots ORDER BY win_key, t_start, id");
  auto insert = db.prepare(
      "INSERT OR IGNORE INTO block_marks(block_id, win_key, t, snapshot_id, enter) "
      "VALUES(?,?,?,?,?)");
  auto blocksOf = db.prepare("SELECT block_id FROM snapshot_blocks WHERE snapshot_id=?");
  std::set<std::string> previous;
  std::optional<std::optional<std::string>> group;  // the window key of the current group
  for (const platform::Row& row : rows) {
    std::optional<std::string> id;
    if (const auto* s = std::get_if<std::string>(&row.value(size_t{0}))) id = *s;
    std::optional<std::string> win;
    if (const auto* s = std::get_if<std::string>(&row.value(size_t{1}))) win = *s;
    std::optional<double> t;
    if (const auto* d = std::get_if<double>(&row.value(size_t{2}))) t = *d;
    if (const auto* i = std::get_if<int64_t>(&row.value(size_t{2}))) t = static_cast<double>(*i);
    if (!group || *group != win) previous.clear();
    group = win;
    if (!id) continue;
    std::set<std::string> current;
    blocksOf->bind(platform::StatementArguments{*id});
    while (blocksOf->step()) {
      if (auto b = blocksOf->row().getOptionalString(size_t{0})) current.insert(*b);
    }
    auto mark = [&](const std::string& block, int64_t enter) {
      insert->bind(platform::StatementArguments{
          block, win.value_or(""), t ? platform::DatabaseValue(*t) : platform::DatabaseValue(), *id,
          enter});
      insert->run();
    };
    for (const std::string& b : current) {
      if (!previous.count(b)) mark(b, 1);
    }
    for (const std::string& b : previous) {
      if (!current.count(b)) mark(b, 0);
    }
    previous = std::move(current);
  }
}

}  // namespace

std::optional<ContentKind> contentKind(int64_t value) {
  if (value >= 0 && value <= 2) return static_cast<ContentKind>(value);
  return std::nullopt;
}

namespace StoreSchema {

const std::string& pellSpend() {
  static const std::string* text = new std::string(
      "CREATE TABLE pell_spend(id INTEGER PRIMARY KEY,\n  t REAL CHECK(t IS NULL OR " +
      finite("t") + "),\n  cost_usd REAL CHECK(cost_usd IS NULL OR " + amount("cost_usd") +
      "));\nCREATE INDEX pell_spend_t ON pell_spend(t);\nCREATE TABLE pell_spend_state(\n"
      "  id INTEGER PRIMARY KEY CHECK(id=1),\n  retired_before REAL CHECK(retired_before IS "
      "NULL OR " +
      finite("retired_before") +
      "));\nINSERT INTO pell_spend_state(id, retired_before) VALUES(1, NULL);\n"
      "INSERT INTO pell_spend(t, cost_usd)\n  " +
      receipt("") + " FROM decisions WHERE " + charged("") +
      " ORDER BY id;\nCREATE TRIGGER decisions_meter AFTER INSERT ON decisions\n  WHEN " +
      charged("NEW.") + " BEGIN\n    INSERT INTO pell_spend(t, cost_usd) " + receipt("NEW.") +
      ";\n  END;");
  return *text;
}

std::string_view blockRunsBody() { return kBlockRunsBody; }

void migrateBlockMarks(Database& db) {
  script(db, kBlockMarksTable);
  db.executeScript("CREATE VIEW IF NOT EXISTS block_runs AS " + std::string(kBlockRunsBody));
  db.executeScript("DROP INDEX IF EXISTS snapshot_blocks_block");
  backfillBlockMarks(db);
}

const std::vector<std::string>& memoryMigrationIdentifiers() {
  static const std::vector<std::string>* ids = new std::vector<std::string>{
      "e001-oracle-memory", "e002-tombstones", "e003-decisions-sent", "e004-decisions-engine",
      "e005-derived-marks", "e006-pell-spend", "e007-list-zuzud",     "e008-decision-producer"};
  return *ids;
}

const std::vector<std::string>& rawMigrationIdentifiers() {
  static const std::vector<std::string>* ids =
      new std::vector<std::string>{"r001-oracle-raw", "r002-fts-secure-delete", "r003-block-marks"};
  return *ids;
}

platform::DatabaseMigrator memoryMigrator() {
  const auto& id = memoryMigrationIdentifiers();
  platform::DatabaseMigrator m;
  m.registerMigration(id[0], [](Database& db) {
    script(db, kMemoryDDL);
    script(db, kMemoryMarkers);
  });
  m.registerMigration(id[1], [](Database& db) { script(db, kTombstonesDDL); });
  m.registerMigration(id[2], [](Database& db) { script(db, kDecisionsSent); });
  m.registerMigration(id[3], [](Database& db) { script(db, kDecisionsEngine); });
  m.registerMigration(id[4], [](Database& db) { script(db, kDerivedMarks); });
  m.registerMigration(id[5], [](Database& db) { script(db, pellSpend()); });
  m.registerMigration(id[6], [](Database& db) { script(db, kListZuzud); });
  m.registerMigration(id[7], [](Database& db) { script(db, kDecisionProducer); });
  return m;
}

platform::DatabaseMigrator rawMigrator() {
  const auto& id = rawMigrationIdentifiers();
  platform::DatabaseMigrator m;
  m.registerMigration(id[0], [](Database& db) { script(db, kRawDDL); });
  m.registerMigration(id[1], [](Database& db) { script(db, kFTSSecureDelete); });
  m.registerMigration(id[2], [](Database& db) { migrateBlockMarks(db); });
  return m;
}

const std::vector<std::pair<std::string, std::vector<std::string>>>& rawKeys() {
  static const auto* keys = new std::vector<std::pair<std::string, std::vector<std::string>>>{
      {"runs", {"run_id"}},
      {"blocks", {"block_id"}},
      {"snapshots", {"id"}},
      {"snapshot_blocks", {"snapshot_id", "pos"}},
      {"block_marks", {"block_id", "win_key", "t", "snapshot_id"}},
      {"clicks", {"run_id", "seq"}},
      {"signals", {"run_id", "seq"}},
      {"journal", {"run_id", "seq"}},
  };
  return *keys;
}

std::optional<std::vector<std::string>> rawKey(std::string_view table) {
  for (const auto& [name, key] : rawKeys()) {
    if (name == table) return key;
  }
  return std::nullopt;
}

const std::map<std::string, Columns, std::less<>>& contentTable() {
  static const auto* table = new std::map<std::string, Columns, std::less<>>{
      {"runs", {{}, {}, {}, {"run_id", "dir", "stop_reason"}}},
      {"blocks", {{"text", "label"}, {}, {}, {"block_id", "kind"}}},
      {"snapshots",
       {{"app_name", "title", "url", "doc_path", "focus_label", "selection_text", "url_key",
         "excluded"},
        {},
        {},
        {"id", "run_id", "trigger", "bundle_id", "frame", "win_key", "focus_block", "focus_role",
         "selected_ids", "quality", "cost", "delta_prev", "delta", "sub_key", "sub_from"}}},
      {"snapshot_blocks", {{}, {}, {}, {"snapshot_id", "block_id", "flags", "region", "parent"}}},
      {"block_marks", {{}, {}, {}, {"block_id", "win_key", "snapshot_id"}}},
      {"clicks",
       {{"app_name", "window_title", "hit_text", "target_text"},
        {},
        {},
        {"run_id", "bundle_id", "hit_role", "hit_subrole", "target_role", "target_subrole"}}},
      {"signals", {{}, {"data"}, {}, {"run_id", "kind", "state"}}},
      {"journal", {{}, {"data"}, {}, {"run_id", "ev"}}},
      {"meta", {{}, {"value"}, {}, {"key"}}},
      {"pell_spend", {{}, {}, {}, {}}},
      {"pell_spend_state", {{}, {}, {}, {}}},
      {"import_files", {{"path"}, {}, {}, {"run_id"}}},
      {"things",
       {{"key", "title", "url", "doc_path", "app_name", "host", "url_key"},
        {},
        {},
        {"kind", "bundle_id"}}},
      {"observations", {{"text"}, {"data"}, {}, {"source", "verb", "actor", "ref", "moment"}}},
      {"decisions",
       {{"subject", "error"},
        {"input_refs", "state", "questions", "answers"},
        {"sent"},
        {"model", "purpose", "input_hash", "question_ids", "prompt_version", "questions_ref",
         "served_model", "request_id", "engine_version", "day", "producer_json"}}},
      {"host_types", {{"place"}, {}, {}, {"kind", "p", "prompt_version"}}},
      {"pane_snaps", {{}, {}, {}, {"snapshot_id", "win_key", "pane", "layout", "area_path"}}},
      {"pane_areas", {{}, {}, {}, {"snapshot_id", "pane", "path"}}},
      {"tasks",
       {{"key", "name", "project", "title"},
        {"sessions", "things", "title_candidates"},
        {},
        {"name_source", "parent_rule", "spawned_rule", "state", "provenance", "title_source",
         "title_hash"}}},
      {"episode_tasks", {{}, {"detail", "candidates"}, {}, {"rule", "episode_key"}}},
      {"ob_candidates",
       {{"key", "thing_key", "event", "reason", "author"},
        {"data"},
        {},
        {"trigger", "moment", "verdict", "kind", "band", "p", "author_p", "author_flags",
         "page_role"}}},
      {"obligations",
       {{"key", "owner", "counterparty", "thing_key", "text", "about"},
        {"close_when"},
        {},
        {"kind", "band", "provenance", "state", "task_rule", "trigger", "opened_by", "closed_by",
         "close_rule"}}},
      {"gh_cache", {{"key", "args", "out", "err"}, {}, {}, {}}},
      {"gh_items",
       {{"url", "repo", "title", "body", "author"},
        {},
        {},
        {"kind", "state", "roles", "roles_ever", "automation"}}},
      {"list_items",
       {{"task_key", "why"},
        {"evidence", "close_info"},
        {},
        {"kind", "ob_kind", "band", "state", "marks", "features"}}},
      {"list_events", {{}, {"data"}, {}, {"kind"}}},
      {"list_said", {{"phrase", "task_key"}, {"args", "applied"}, {}, {"action", "status"}}},
      {"list_scores", {{}, {}, {}, {"card_hash"}}},
      {"gh_repos", {{"repo", "err"}, {}, {}, {}}},
      {"agent_replies", {{"text", "body"}, {}, {}, {"moment", "tool", "session"}}},
      {"agent_wrapups", {{}, {}, {}, {"moment", "verdict", "p", "rule"}}},
      {"agent_asks",
       {{"text"},
        {"targets"},
        {},
        {"session", "moment", "kind", "state", "close_rule", "closed_by"}}},
      {"page_roles", {{"page_key", "why"}, {"facts"}, {}, {"sig", "role", "p", "source"}}},
      {"builds", {{}, {}, {}, {"params", "stats"}}},
      {"spans",
       {{},
        {},
        {},
        {"bundle_id", "win_key", "first_snap", "last_snap", "host_kind", "mode", "key"}}},
      {"episodes",
       {{"label"},
        {"open_detail", "things", "typed", "acts", "sessions"},
        {},
        {"state", "kind", "mode", "open_rule", "close_rule", "open_state", "key"}}},
      {"episode_spans", {{}, {"detail"}, {}, {"role", "rule"}}},
      {"src_events",
       {{"account", "thing_key", "note"},
        {"raw"},
        {},
        {"source", "ext_id", "kind", "via", "vias", "user_id", "trigger_slug", "log_id", "relay_sk",
         "status"}}},
      {"src_decisions", {{"thing_key", "reason"}, {"data"}, {}, {"stage", "verdict"}}},
      {"src_cursors", {{"note"}, {}, {}, {"name", "value"}}},
      {"tombstones", {{}, {}, {}, {"hash"}}},
      {"snapshot_things", {{}, {}, {}, {"snapshot_id"}}},
      {"derived_rows", {{}, {}, {}, {"tbl", "run_id"}}},
      {"zuzud_items",
       {{"task_key", "title", "why", "source_ref", "waiting_on", "pointer_url", "closes_when",
         "idem_key"},
        {"close_spec", "links", "close_evidence"},
        {},
        {"origin", "kind", "state", "band", "source_kind", "source_moment", "marks",
         "close_outcome"}}},
      {"zuzud_decisions",
       {{"reason", "error"},
        {"trigger_refs", "ops", "refused", "read_refs"},
        {},
        {"wake", "lane", "model", "effort", "prompt_version", "stop_reason", "outcome",
         "request_id"}}},
      {"zuzud_inbox", {{"ref"}, {"payload"}, {}, {"kind", "client", "session", "state"}}},
      {"playbook_rules", {{"text"}, {"scope", "evidence"}, {}, {"origin", "state", "effect"}}},
      {"zuzud_tombstones", {{"key"}, {}, {}, {"scope", "by"}}},
  };
  return *table;
}

const Columns* columns(std::string_view table) {
  auto it = contentTable().find(table);
  return it == contentTable().end() ? nullptr : &it->second;
}

size_t declaredTableCount() { return contentTable().size(); }

std::vector<std::pair<std::string, ContentKind>> Columns::content(
    const std::set<std::string>& present) const {
  std::vector<std::pair<std::string, ContentKind>> out;
  for (const auto& [list, kind] :
       {std::pair{&text, ContentKind::text}, std::pair{&json, ContentKind::json},
        std::pair{&wire, ContentKind::wire}}) {
    for (const std::string& c : *list) {
      if (present.count(c)) out.push_back({c, kind});
    }
  }
  return out;
}

const std::set<std::string>& structuralJSONKeys() {
  static const std::set<std::string>* keys = new std::set<std::string>{
      "band",  "bundle_id", "choice",  "close_rule", "closed_by", "ev",      "kind",
      "mode",  "opened_by", "quality", "region",     "role",      "rule",    "source",
      "state", "task_rule", "tool",    "trigger",    "type",      "verdict", "via"};
  return *keys;
}

std::string contentRowGuard(std::string_view table, std::string_view row) {
  if (table != "meta") return {};
  return " AND " + std::string(row) + "\"key\" NOT IN ('resume_runs')";
}

}  // namespace StoreSchema

}  // namespace tavrel::engine
