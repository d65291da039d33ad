// The schema that "v1" to "v30-memory-facts" leave behind, read back through SQLite's pragmas
// and compared with the tables as designed; then the behaviour that the schema itself
// carries (full-text triggers, checks, delete rules).
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "store/schema/schema_test_support.h"

namespace tavrel::store {
namespace {

using platform::Database;
using platform::DatabaseError;
using testing::databaseMigratedThrough;

// Every table after "v30-memory-facts": its columns ("name TYPE[ NOT NULL][ DEFAULT x][ PK n]"),
// its indexes and its foreign keys.
constexpr const char* kExpectedSchema = R"schema(
table action_log
  id INTEGER PK 1
  tool_slug TEXT NOT NULL
  arguments_hash TEXT NOT NULL
  summary TEXT NOT NULL
  confirmed_at INTEGER
  status TEXT NOT NULL DEFAULT 'pending'
  result_summary TEXT
  executed_at INTEGER
  error_text TEXT
  requested_at INTEGER
  index idx_action_log_status(status)
table automation_runs
  id INTEGER PK 1
  automation_id INTEGER NOT NULL
  task_id INTEGER
  ran_at INTEGER NOT NULL
  status TEXT NOT NULL
  summary TEXT
  error TEXT
  index idx_automation_runs(automation_id, ran_at)
  fk automation_id -> automations(id) ON DELETE CASCADE
  fk task_id -> tasks(id) ON DELETE SET NULL
table automations
  id INTEGER PK 1
  remote_id TEXT
  name TEXT NOT NULL
  where_run TEXT NOT NULL
  enabled INTEGER NOT NULL DEFAULT 1
  trigger_kind TEXT NOT NULL
  cron TEXT
  timezone TEXT
  trigger_slug TEXT
  toolkit TEXT
  instruction TEXT NOT NULL
  plan_json TEXT
  plan_compiled_at INTEGER
  budgets_json TEXT NOT NULL
  delivery_kind TEXT NOT NULL
  delivery_target TEXT
  last_run_at INTEGER
  last_status TEXT
  next_run_at INTEGER
  created_at INTEGER NOT NULL
  updated_at INTEGER NOT NULL
  trigger_fields_json TEXT
  run_limit INTEGER
  run_count INTEGER NOT NULL DEFAULT 0
  index idx_automations_due(enabled, next_run_at)
table briefs
  id INTEGER PK 1
  schedule_id INTEGER
  kind TEXT NOT NULL
  generated_at INTEGER NOT NULL
  title TEXT NOT NULL
  body_md TEXT NOT NULL
  citations_json TEXT
  read_at INTEGER
  index idx_briefs_generated_at(generated_at DESC)
table call_segments
  id INTEGER PK 1
  call_id INTEGER NOT NULL
  speaker_id INTEGER
  snapshot_id INTEGER NOT NULL
  text_offset INTEGER NOT NULL
  text_length INTEGER NOT NULL
  started_at INTEGER NOT NULL
  ended_at INTEGER NOT NULL
  confidence REAL
  index idx_call_segments(call_id, started_at)
  index idx_call_segments_snapshot(snapshot_id)
  fk call_id -> calls(id) ON DELETE CASCADE
  fk snapshot_id -> snapshots(id) ON DELETE CASCADE
  fk speaker_id -> call_speakers(id) ON DELETE SET NULL
table call_speakers
  id INTEGER PK 1
  call_id INTEGER NOT NULL
  display_name TEXT NOT NULL
  entity_id INTEGER
  track TEXT NOT NULL
  cluster_key TEXT
  attribution TEXT NOT NULL
  spoke_ms INTEGER NOT NULL DEFAULT 0
  first_heard_at INTEGER
  last_heard_at INTEGER
  index idx_call_speakers_call(call_id)
  index idx_call_speakers_cluster UNIQUE(call_id, track, cluster_key)
  fk call_id -> calls(id) ON DELETE CASCADE
  fk entity_id -> entities(id) ON DELETE SET NULL
table calls
  id INTEGER PK 1
  session_id INTEGER
  started_at INTEGER NOT NULL
  ended_at INTEGER
  venue TEXT NOT NULL
  app_bundle_id TEXT NOT NULL
  title TEXT
  url TEXT
  calendar_event_id TEXT
  state TEXT NOT NULL
  tracks TEXT NOT NULL DEFAULT 'both'
  speaker_count INTEGER
  duration_ms INTEGER
  audio_seconds INTEGER NOT NULL DEFAULT 0
  summary_md TEXT
  decisions_json TEXT
  notes_state TEXT NOT NULL DEFAULT 'pending'
  masked_kinds TEXT
  error TEXT
  created_at INTEGER NOT NULL
  updated_at INTEGER NOT NULL
  lost_seconds INTEGER NOT NULL DEFAULT 0
  index idx_calls_state(state, notes_state)
  index idx_calls_time(started_at DESC)
  fk session_id -> sessions(id) ON DELETE SET NULL
table capture_state
  id INTEGER PK 1
  paused_until INTEGER
  heartbeat_at INTEGER
table chat_turns
  id INTEGER PK 1
  role TEXT NOT NULL
  text TEXT NOT NULL DEFAULT ''
  citations_json TEXT
  files_json TEXT
  attachments_json TEXT
  failure TEXT
  offers_upgrade INTEGER NOT NULL DEFAULT 0
  task_id INTEGER
  created_at INTEGER NOT NULL
  archived INTEGER NOT NULL DEFAULT 0
  thread_id INTEGER NOT NULL DEFAULT 0
  index idx_chat_turns_live(archived, created_at, id)
  index idx_chat_turns_thread(thread_id, created_at, id)
table chronicle
  id INTEGER PK 1
  level TEXT NOT NULL
  period_start INTEGER NOT NULL
  period_end INTEGER NOT NULL
  summary_md TEXT NOT NULL
  topics_json TEXT
  source_ids TEXT NOT NULL
  model TEXT NOT NULL
  built_at INTEGER NOT NULL
  state TEXT NOT NULL DEFAULT 'fresh'
  index (autoindex)(level, period_start)
table composio_tool_index
  slug TEXT PK 1
  toolkit TEXT NOT NULL
  name TEXT NOT NULL
  description TEXT NOT NULL
  when_to_use TEXT
  is_mutating INTEGER NOT NULL DEFAULT 0
  refreshed_at INTEGER NOT NULL
  index (autoindex)(slug)
  index idx_composio_tool_index_toolkit(toolkit)
table composio_tool_index_fts
  slug
  toolkit
  name
  description
  when_to_use
table connected_apps
  id INTEGER PK 1
  toolkit TEXT NOT NULL
  connected_account_id TEXT NOT NULL
  user_ref TEXT NOT NULL
  status TEXT NOT NULL DEFAULT 'active'
  allow_write INTEGER NOT NULL DEFAULT 0
  allowlist_json TEXT
  denylist_json TEXT
  connected_at INTEGER NOT NULL
  index idx_connected_apps_user(user_ref, toolkit)
table control_capability
  bundle_id TEXT NOT NULL PK 1
  role TEXT NOT NULL PK 2
  action TEXT NOT NULL PK 3
  attempts INTEGER NOT NULL DEFAULT 0
  successes INTEGER NOT NULL DEFAULT 0
  updated_at INTEGER NOT NULL
  index (autoindex)(bundle_id, role, action)
table decision_batches
  id INTEGER PK 1
  role TEXT NOT NULL
  session_id INTEGER
  state_json TEXT NOT NULL
  meta_json TEXT NOT NULL DEFAULT '{}'
  source_ids TEXT NOT NULL DEFAULT '[]'
  state TEXT NOT NULL DEFAULT 'fresh'
  created_at INTEGER NOT NULL
  fk session_id -> sessions(id) ON DELETE SET NULL
table decision_labels
  id INTEGER PK 1
  role TEXT NOT NULL
  question TEXT NOT NULL
  kind TEXT NOT NULL
  target_table TEXT
  target_id INTEGER
  state_json TEXT NOT NULL
  question_json TEXT NOT NULL
  source_ids TEXT NOT NULL DEFAULT '[]'
  answer_json TEXT NOT NULL
  confidence REAL
  served_by TEXT NOT NULL
  model TEXT NOT NULL
  applied INTEGER NOT NULL DEFAULT 1
  judge_verdict TEXT
  judge_answer_json TEXT
  judge_model TEXT
  judge_reason TEXT
  user_action TEXT
  state TEXT NOT NULL DEFAULT 'fresh'
  created_at INTEGER NOT NULL
  judged_at INTEGER
  batch_id INTEGER
  index decision_labels_batch(batch_id)
  index decision_labels_target(target_table, target_id)
  index decision_labels_unjudged(role, created_at) WHERE judge_verdict IS NULL AND state = 'fresh'
  fk batch_id -> decision_batches(id) ON DELETE CASCADE
table dictation_runs
  id INTEGER PK 1
  at INTEGER NOT NULL
  audio_ms INTEGER NOT NULL
  transcript TEXT NOT NULL
  text TEXT NOT NULL
  shape TEXT NOT NULL
  surface TEXT NOT NULL
  app_bundle_id TEXT
  app_name TEXT
  model TEXT
  format_ms INTEGER NOT NULL DEFAULT 0
  delivery TEXT NOT NULL
  snapshot_id INTEGER
  index dictation_runs_at(at DESC)
  fk snapshot_id -> snapshots(id) ON DELETE SET NULL
table documents
  id INTEGER PK 1
  created_at INTEGER NOT NULL
  title TEXT NOT NULL
  format TEXT NOT NULL
  path TEXT NOT NULL
  display_path TEXT NOT NULL
  bytes INTEGER NOT NULL
  source TEXT NOT NULL
  index idx_documents_time(created_at DESC)
table drift_rules
  id INTEGER PK 1
  kind TEXT NOT NULL
  pattern TEXT NOT NULL
  source TEXT NOT NULL
  hits INTEGER NOT NULL DEFAULT 0
  created_at INTEGER NOT NULL
  index (autoindex)(kind, pattern, source)
table entities
  id INTEGER PK 1
  type TEXT NOT NULL
  canonical_name TEXT NOT NULL
  aliases_json TEXT NOT NULL DEFAULT '[]'
  page_md TEXT
  page_built_at INTEGER
  confidence REAL NOT NULL DEFAULT 0.5
  user_locked INTEGER NOT NULL DEFAULT 0
  first_seen_at INTEGER NOT NULL
  last_seen_at INTEGER NOT NULL
  normalized_key TEXT
  normalized_aliases_json TEXT NOT NULL DEFAULT '[]'
  summary_line TEXT
  mentions_since_build INTEGER NOT NULL DEFAULT 0
  last_mention_session_id INTEGER
  tier TEXT NOT NULL DEFAULT 'candidate'
  gate_mentions INTEGER NOT NULL DEFAULT 0
  is_self INTEGER NOT NULL DEFAULT 0
  index idx_entities_key(normalized_key, type)
  index idx_entities_key_shared UNIQUE(normalized_key) WHERE normalized_key IS NOT NULL AND type NOT IN ('person')
  index idx_entities_type(type, last_seen_at)
  index idx_entities_type_key UNIQUE(type, normalized_key)
table entities_fts
  canonical_name
  aliases_json
  page_md
table entity_links
  from_id INTEGER PK 1
  to_id INTEGER PK 2
  relation TEXT NOT NULL PK 3
  weight REAL NOT NULL
  evidence TEXT NOT NULL
  evidence_text TEXT
  session_id INTEGER
  confidence REAL NOT NULL DEFAULT 0.5
  extractor_version TEXT
  source_class TEXT
  index (autoindex)(from_id, to_id, relation)
  index idx_entity_links_session(session_id)
  index idx_entity_links_to(to_id)
  fk from_id -> entities(id) ON DELETE CASCADE
  fk to_id -> entities(id) ON DELETE CASCADE
table entity_mentions
  entity_id INTEGER PK 1
  snapshot_id INTEGER PK 2
  session_id INTEGER
  surface TEXT
  weight REAL NOT NULL DEFAULT 1.0
  source_class TEXT
  located INTEGER NOT NULL DEFAULT 1
  index (autoindex)(entity_id, snapshot_id)
  index idx_entity_mentions_session(session_id)
  fk entity_id -> entities(id) ON DELETE CASCADE
  fk snapshot_id -> snapshots(id) ON DELETE CASCADE
table entity_merge_suggestions
  id INTEGER PK 1
  entity_a INTEGER NOT NULL
  entity_b INTEGER NOT NULL
  score REAL NOT NULL
  reason TEXT
  state TEXT NOT NULL DEFAULT 'open'
  created_at INTEGER NOT NULL
  decided_at INTEGER
  index idx_entity_merge_pair UNIQUE(entity_a, entity_b)
  fk entity_a -> entities(id) ON DELETE CASCADE
  fk entity_b -> entities(id) ON DELETE CASCADE
table exclusions
  id INTEGER PK 1
  kind TEXT NOT NULL
  pattern TEXT NOT NULL
  builtin INTEGER NOT NULL DEFAULT 0
  added_at INTEGER NOT NULL
table fact_evidence
  id INTEGER PK 1
  fact_id INTEGER NOT NULL
  snapshot_id INTEGER NOT NULL
  revision INTEGER NOT NULL
  text_hash TEXT NOT NULL
  offset INTEGER NOT NULL
  length INTEGER NOT NULL
  added_at INTEGER NOT NULL
  index fact_evidence_fact(fact_id)
  index fact_evidence_snapshot(snapshot_id)
  fk fact_id -> facts(id) ON DELETE CASCADE
  fk snapshot_id -> snapshots(id) ON DELETE CASCADE
table fact_links
  fact_id INTEGER NOT NULL PK 1
  entity_id INTEGER NOT NULL PK 2
  relation TEXT NOT NULL PK 3
  index (autoindex)(fact_id, entity_id, relation)
  fk entity_id -> entities(id) ON DELETE CASCADE
  fk fact_id -> facts(id) ON DELETE CASCADE
table facts
  id INTEGER PK 1
  kind TEXT NOT NULL
  origin TEXT NOT NULL
  session_id INTEGER
  entity_id INTEGER
  state TEXT NOT NULL DEFAULT 'cold'
  confidence REAL NOT NULL
  seen_count INTEGER NOT NULL DEFAULT 1
  served_by TEXT NOT NULL
  model TEXT NOT NULL
  text_key TEXT NOT NULL DEFAULT ''
  created_at INTEGER NOT NULL
  updated_at INTEGER NOT NULL
  last_seen_at INTEGER NOT NULL
  index facts_key(kind, text_key)
  index facts_session(session_id, kind)
  index facts_state_seen(state, last_seen_at DESC)
  fk entity_id -> entities(id) ON DELETE SET NULL
  fk session_id -> sessions(id) ON DELETE SET NULL
table flow_detector_confidence
  detector TEXT NOT NULL PK 1
  bundle_id TEXT NOT NULL PK 2
  attempts INTEGER NOT NULL DEFAULT 0
  successes INTEGER NOT NULL DEFAULT 0
  disabled_at INTEGER
  confirmed_since_disabled INTEGER NOT NULL DEFAULT 0
  updated_at INTEGER NOT NULL
  index (autoindex)(detector, bundle_id)
table flow_events
  id INTEGER PK 1
  session_id INTEGER NOT NULL
  at INTEGER NOT NULL
  kind TEXT NOT NULL
  lane_id INTEGER
  props_json TEXT NOT NULL
  sent_at INTEGER
  index idx_flow_events(session_id, at)
  index idx_flow_events_sent(sent_at, id)
  fk lane_id -> flow_lanes(id) ON DELETE SET NULL
  fk session_id -> flow_sessions(id) ON DELETE CASCADE
table flow_intent_checks
  id INTEGER PK 1
  lane_id INTEGER NOT NULL
  turn INTEGER NOT NULL
  request_snapshot_id INTEGER NOT NULL
  report_snapshot_id INTEGER
  built_at INTEGER NOT NULL
  spans_json TEXT NOT NULL
  rows_json TEXT NOT NULL
  model TEXT NOT NULL
  state TEXT NOT NULL DEFAULT 'fresh'
  opened_span INTEGER
  served_by TEXT
  index (autoindex)(lane_id, turn)
  index idx_flow_intent_lane(lane_id, built_at)
  fk lane_id -> flow_lanes(id) ON DELETE CASCADE
  fk report_snapshot_id -> snapshots(id) ON DELETE CASCADE
  fk request_snapshot_id -> snapshots(id) ON DELETE CASCADE
table flow_lane_observations
  id INTEGER PK 1
  lane_id INTEGER NOT NULL
  observed_at INTEGER NOT NULL
  turn INTEGER NOT NULL
  field TEXT NOT NULL
  from_value TEXT NOT NULL
  to_value TEXT NOT NULL
  source TEXT NOT NULL
  channel TEXT NOT NULL
  provider_event_key TEXT
  snapshot_id INTEGER
  evidence TEXT
  index idx_flow_obs_event UNIQUE(provider_event_key) WHERE provider_event_key IS NOT NULL
  index idx_flow_obs_lane_time(lane_id, observed_at, source)
  index idx_flow_obs_lane_turn(lane_id, turn, field, observed_at)
  fk lane_id -> flow_lanes(id) ON DELETE CASCADE
  fk snapshot_id -> snapshots(id) ON DELETE CASCADE
table flow_lanes
  id INTEGER PK 1
  session_id INTEGER NOT NULL
  kind TEXT NOT NULL
  title TEXT NOT NULL
  anchor_json TEXT NOT NULL
  project_id INTEGER
  proposed_from_snapshot_id INTEGER
  by_hand INTEGER NOT NULL DEFAULT 0
  pinned INTEGER NOT NULL DEFAULT 0
  lifetime TEXT NOT NULL DEFAULT 'open'
  run TEXT NOT NULL DEFAULT 'unknown'
  pending TEXT NOT NULL DEFAULT 'none'
  pending_since INTEGER
  focus TEXT NOT NULL DEFAULT 'away'
  provider_session_id TEXT
  turn INTEGER NOT NULL DEFAULT 0
  finished_at INTEGER
  first_attention_at INTEGER
  decision_at INTEGER
  sustained_at INTEGER
  blocked_reason TEXT
  close_reason TEXT
  ordinal INTEGER NOT NULL
  created_at INTEGER NOT NULL
  closed_at INTEGER
  index idx_flow_lanes_provider UNIQUE(session_id, provider_session_id) WHERE provider_session_id IS NOT NULL AND lifetime = 'open'
  index idx_flow_lanes_session(session_id, lifetime, pending)
  fk project_id -> entities(id) ON DELETE SET NULL
  fk proposed_from_snapshot_id -> snapshots(id) ON DELETE SET NULL
  fk session_id -> flow_sessions(id) ON DELETE CASCADE
table flow_queue
  id INTEGER PK 1
  session_id INTEGER NOT NULL
  parked_at INTEGER NOT NULL
  app_bundle_id TEXT NOT NULL
  snapshot_id INTEGER NOT NULL
  resolved_at INTEGER
  resolution TEXT
  index idx_flow_queue_session(session_id, parked_at)
  fk session_id -> flow_sessions(id) ON DELETE CASCADE
  fk snapshot_id -> snapshots(id) ON DELETE CASCADE
table flow_reviews
  id INTEGER PK 1
  session_id INTEGER
  day TEXT
  built_at INTEGER NOT NULL
  numbers_json TEXT NOT NULL
  tip_id INTEGER
  source_ids TEXT NOT NULL
  state TEXT NOT NULL DEFAULT 'fresh'
  index idx_flow_reviews_day UNIQUE(day) WHERE day IS NOT NULL
  index idx_flow_reviews_session UNIQUE(session_id) WHERE session_id IS NOT NULL
  fk session_id -> flow_sessions(id) ON DELETE CASCADE
  fk tip_id -> tips(id) ON DELETE SET NULL
table flow_sensor_packs
  id INTEGER PK 1
  sensor TEXT NOT NULL
  bundle_id TEXT
  text TEXT NOT NULL
  version INTEGER NOT NULL
  built_at INTEGER NOT NULL
  built_from_json TEXT NOT NULL
  state TEXT NOT NULL DEFAULT 'fresh'
  index idx_flow_sensor_packs_key UNIQUE(sensor, <expr>, version)
table flow_sensor_runs
  id INTEGER PK 1
  sensor TEXT NOT NULL
  session_id INTEGER NOT NULL
  lane_id INTEGER
  predicted_lane_id INTEGER
  turn INTEGER
  bundle_id TEXT NOT NULL
  snapshot_id INTEGER NOT NULL
  source_snapshot_id INTEGER
  input_hash TEXT NOT NULL
  pack_version INTEGER
  panes INTEGER
  model TEXT NOT NULL
  role TEXT NOT NULL
  value TEXT NOT NULL
  reason TEXT NOT NULL
  error_kind TEXT
  evidence TEXT
  evidence_found INTEGER NOT NULL DEFAULT 0
  mode TEXT NOT NULL
  applied_at INTEGER
  latency_ms INTEGER NOT NULL DEFAULT 0
  verdict TEXT
  verdict_source TEXT
  verdict_at INTEGER
  created_at INTEGER NOT NULL
  judge_value TEXT
  confidence REAL
  probabilities_json TEXT
  served_by TEXT
  index idx_flow_sensor_runs_created(created_at, model)
  index idx_flow_sensor_runs_lane(lane_id, input_hash)
  index idx_flow_sensor_runs_sensor(sensor, bundle_id, created_at)
  index idx_flow_sensor_runs_session(session_id, created_at)
  index idx_flow_sensor_runs_snapshot(snapshot_id)
  fk lane_id -> flow_lanes(id) ON DELETE CASCADE
  fk session_id -> flow_sessions(id) ON DELETE CASCADE
  fk snapshot_id -> snapshots(id) ON DELETE CASCADE
table flow_sessions
  id INTEGER PK 1
  started_at INTEGER NOT NULL
  planned_end_at INTEGER NOT NULL
  ended_at INTEGER
  end_reason TEXT
  name TEXT
  source TEXT NOT NULL
  alerts_paused INTEGER NOT NULL DEFAULT 0
  index idx_flow_sessions_open(ended_at)
table followups
  id INTEGER PK 1
  kind TEXT NOT NULL
  text TEXT NOT NULL
  owner TEXT
  counterpart_entity_id INTEGER
  due_hint TEXT
  status TEXT NOT NULL DEFAULT 'open'
  snapshot_id INTEGER NOT NULL
  created_at INTEGER NOT NULL
  updated_at INTEGER NOT NULL
  fk snapshot_id -> snapshots(id) ON DELETE CASCADE
table grdb_migrations
  identifier TEXT NOT NULL PK 1
  index (autoindex)(identifier)
table identity_facts
  id INTEGER PK 1
  category TEXT NOT NULL
  fact TEXT NOT NULL
  provenance TEXT NOT NULL
  confidence REAL NOT NULL
  evidence TEXT
  user_locked INTEGER NOT NULL DEFAULT 0
  updated_at INTEGER NOT NULL
  index idx_identity_facts_category(category)
table jobs
  id INTEGER PK 1
  kind TEXT NOT NULL
  target_id INTEGER
  state TEXT NOT NULL DEFAULT 'queued'
  attempts INTEGER NOT NULL DEFAULT 0
  run_after INTEGER NOT NULL
  last_error TEXT
  claimed_at INTEGER
  index idx_jobs_state_claimed(state, claimed_at)
table llm_usage
  id INTEGER PK 1
  at INTEGER NOT NULL
  provider TEXT NOT NULL
  model TEXT NOT NULL
  role TEXT NOT NULL DEFAULT ''
  input_tokens INTEGER NOT NULL DEFAULT 0
  output_tokens INTEGER NOT NULL DEFAULT 0
  cached_input_tokens INTEGER NOT NULL DEFAULT 0
  cost_micros INTEGER
  batch INTEGER NOT NULL DEFAULT 0
  index idx_llm_usage_at(at)
  index idx_llm_usage_provider(provider, at)
table nudge_state
  followup_id INTEGER PK 1
  snoozed_until INTEGER
  last_nudged_at INTEGER
  times INTEGER NOT NULL DEFAULT 0
table procedures
  id INTEGER PK 1
  surface TEXT NOT NULL
  goal_shape TEXT NOT NULL
  steps_json TEXT NOT NULL
  attempts INTEGER NOT NULL DEFAULT 0
  successes INTEGER NOT NULL DEFAULT 0
  source_snapshot_ids TEXT NOT NULL
  learned_at INTEGER NOT NULL
  last_used_at INTEGER
  index idx_procedures_match(surface, goal_shape, learned_at DESC)
table remote_answers
  id INTEGER PK 1
  at INTEGER NOT NULL
  kind TEXT NOT NULL
  channel TEXT NOT NULL DEFAULT 'telegram'
  question TEXT NOT NULL
  answer TEXT NOT NULL
  snapshot_ids TEXT
  task_id INTEGER
  index idx_remote_answers_time(at DESC)
  fk task_id -> tasks(id) ON DELETE SET NULL
table schedules
  id INTEGER PK 1
  kind TEXT NOT NULL
  cron TEXT NOT NULL
  prompt TEXT
  last_run INTEGER
  enabled INTEGER NOT NULL DEFAULT 1
  retry_slot INTEGER
table sessions
  id INTEGER PK 1
  started_at INTEGER NOT NULL
  ended_at INTEGER
  app_bundle_id TEXT NOT NULL
  key TEXT NOT NULL
  digest_json TEXT
  digest_state TEXT NOT NULL DEFAULT 'pending'
  kind TEXT NOT NULL DEFAULT 'screen'
table snapshots
  id INTEGER PK 1
  session_id INTEGER
  captured_at INTEGER NOT NULL
  last_seen_at INTEGER NOT NULL
  duration_ms INTEGER NOT NULL
  app_bundle_id TEXT NOT NULL
  app_name TEXT NOT NULL
  window_title TEXT
  url TEXT
  domain TEXT
  text TEXT NOT NULL
  text_hash TEXT NOT NULL
  focused_role TEXT
  focused_label TEXT
  focused_value TEXT
  focused_path TEXT
  selected_text TEXT
  masked_kinds TEXT
  source TEXT NOT NULL DEFAULT 'ax'
  revision INTEGER NOT NULL DEFAULT 1
  truncated INTEGER NOT NULL DEFAULT 0
  index idx_snapshots_app(app_bundle_id, captured_at)
  index idx_snapshots_domain(domain, captured_at)
  index idx_snapshots_session(session_id, captured_at)
  index idx_snapshots_time(captured_at)
  fk session_id -> sessions(id)
table snapshots_fts
  text
  window_title
  url
table task_steps
  id INTEGER PK 1
  task_id INTEGER NOT NULL
  ordinal INTEGER NOT NULL
  plan_step INTEGER
  goal TEXT NOT NULL
  surface TEXT NOT NULL
  backend TEXT
  action_json TEXT
  outcome TEXT NOT NULL
  evidence TEXT
  error TEXT
  duration_ms INTEGER NOT NULL DEFAULT 0
  screenshot_path TEXT
  started_at INTEGER NOT NULL
  index idx_task_steps_task(task_id, ordinal)
  fk task_id -> tasks(id) ON DELETE CASCADE
table task_writebacks
  task_id INTEGER PK 1
  written_at INTEGER NOT NULL
  fk task_id -> tasks(id) ON DELETE CASCADE
table tasks
  id INTEGER PK 1
  created_at INTEGER NOT NULL
  started_at INTEGER
  finished_at INTEGER
  source TEXT NOT NULL
  automation_id INTEGER
  utterance TEXT NOT NULL
  mode TEXT NOT NULL DEFAULT 'do'
  plan_json TEXT
  state TEXT NOT NULL
  budgets_json TEXT NOT NULL
  approved_toolkits TEXT
  context_snapshot_ids TEXT
  result_summary TEXT
  error TEXT
  resume_token TEXT
  steps_used INTEGER NOT NULL DEFAULT 0
  actions_used INTEGER NOT NULL DEFAULT 0
  tokens_used INTEGER NOT NULL DEFAULT 0
  user_messages_json TEXT NOT NULL DEFAULT '[]'
  index idx_tasks_state(state, created_at)
  index idx_tasks_time(created_at)
  fk automation_id -> automations(id) ON DELETE SET NULL
table time_ledger
  id INTEGER PK 1
  started_at INTEGER NOT NULL
  ended_at INTEGER NOT NULL
  app_bundle_id TEXT NOT NULL
  domain TEXT
  window_title TEXT
  snapshot_id INTEGER
  app_name TEXT
  url TEXT
  index idx_time_ledger_time(started_at, ended_at)
table time_rules
  id INTEGER PK 1
  project TEXT NOT NULL
  match TEXT NOT NULL
  priority INTEGER NOT NULL DEFAULT 0
table tips
  id INTEGER PK 1
  session_id INTEGER
  kind TEXT NOT NULL
  headline TEXT NOT NULL
  numbers_json TEXT NOT NULL
  evidence TEXT NOT NULL
  deep_link TEXT NOT NULL
  shown_at INTEGER
  acted_at INTEGER
  action TEXT
  suppressed_until INTEGER
  state TEXT NOT NULL DEFAULT 'fresh'
  index idx_tips_kind(kind, shown_at)
  fk session_id -> flow_sessions(id) ON DELETE SET NULL
table vocabulary
  id INTEGER PK 1
  written TEXT NOT NULL
  heard TEXT NOT NULL DEFAULT '[]'
  source TEXT NOT NULL
  hits INTEGER NOT NULL DEFAULT 0
  created_at INTEGER NOT NULL
  last_used_at INTEGER
  enabled INTEGER NOT NULL DEFAULT 1
  index vocabulary_written UNIQUE(written COLLATE NOCASE)
table writing_rules
  id INTEGER PK 1
  tier TEXT NOT NULL
  rule TEXT NOT NULL
  checker TEXT
  scope TEXT
  created_at INTEGER NOT NULL
  enabled INTEGER NOT NULL DEFAULT 1
)schema";

// The same text, read from a database.
std::map<std::string, std::string> describeTables(Database& db) {
  std::map<std::string, std::string> out;
  for (const auto& table : testing::schemaObjects(db, "table")) {
    std::string text;
    for (const auto& c : testing::describeColumns(db, table)) text += "  " + c + "\n";
    for (const auto& i : testing::describeIndexes(db, table)) text += "  index " + i + "\n";
    for (const auto& f : testing::describeForeignKeys(db, table)) text += "  fk " + f + "\n";
    out[table] = text;
  }
  return out;
}

std::map<std::string, std::string> expectedTables() {
  std::map<std::string, std::string> out;
  std::istringstream in(kExpectedSchema);
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.starts_with("table ")) {
      current = line.substr(6);
      out[current];
    } else if (!line.empty()) {
      // FTS columns have no declared type: their lines end in the name.
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out[current] += line + "\n";
    }
  }
  return out;
}

std::string trimmedLines(std::string s) {
  std::string out;
  std::istringstream in(s);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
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

TEST_F(SchemaTest, TablesColumnsIndexesAndForeignKeysAreAsDesigned) {
  std::map<std::string, std::string> actual = describeTables(db());
  std::map<std::string, std::string> expected = expectedTables();
  std::vector<std::string> actualNames, expectedNames;
  for (const auto& [name, _] : actual) actualNames.push_back(name);
  for (const auto& [name, _] : expected) expectedNames.push_back(name);
  ASSERT_EQ(actualNames, expectedNames);
  for (const auto& [name, text] : expected) {
    EXPECT_EQ(trimmedLines(actual[name]), text) << "table " << name;
  }
}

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
