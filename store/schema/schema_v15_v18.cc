// "v15" to "v18": recorded calls and flow sessions.
//
// "v15" creates calls, their speakers and their transcript segments (spans of snapshot
// text). "v16" creates flow sessions, in which the user works alongside AI agents: lanes
// with their observed state, the log of observations, intent checks per agent turn,
// feedback events, parked distractions, drift rules, detector confidence, tips and
// per-session reviews. "v17" marks feedback events as sent; "v18" narrows the uniqueness
// of a lane's provider id to open lanes. No IF NOT EXISTS here.
#include "store/schema/migrations.h"

namespace tavrel::store {

void migrateV15(platform::Database& db) {
  // NULL cluster keys are distinct in the unique index, so silent participants of one
  // call do not collide.
  db.executeScript(R"sql(
CREATE TABLE calls (
  id INTEGER PRIMARY KEY,
  session_id INTEGER REFERENCES sessions(id) ON DELETE SET NULL,
  started_at INTEGER NOT NULL,
  ended_at INTEGER,
  venue TEXT NOT NULL,
  app_bundle_id TEXT NOT NULL,
  title TEXT,
  url TEXT,
  calendar_event_id TEXT,
  state TEXT NOT NULL,
  tracks TEXT NOT NULL DEFAULT 'both',
  speaker_count INTEGER,
  duration_ms INTEGER,
  audio_seconds INTEGER NOT NULL DEFAULT 0,
  summary_md TEXT,
  decisions_json TEXT,
  notes_state TEXT NOT NULL DEFAULT 'pending',
  masked_kinds TEXT,
  error TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX idx_calls_time ON calls(started_at DESC);
CREATE INDEX idx_calls_state ON calls(state, notes_state);
CREATE TABLE call_speakers (
  id INTEGER PRIMARY KEY,
  call_id INTEGER NOT NULL REFERENCES calls(id) ON DELETE CASCADE,
  display_name TEXT NOT NULL,
  entity_id INTEGER REFERENCES entities(id) ON DELETE SET NULL,
  track TEXT NOT NULL,
  cluster_key TEXT,
  attribution TEXT NOT NULL,
  spoke_ms INTEGER NOT NULL DEFAULT 0,
  first_heard_at INTEGER,
  last_heard_at INTEGER
);
CREATE UNIQUE INDEX idx_call_speakers_cluster ON call_speakers(call_id, track, cluster_key);
CREATE INDEX idx_call_speakers_call ON call_speakers(call_id);
CREATE TABLE call_segments (
  id INTEGER PRIMARY KEY,
  call_id INTEGER NOT NULL REFERENCES calls(id) ON DELETE CASCADE,
  speaker_id INTEGER REFERENCES call_speakers(id) ON DELETE SET NULL,
  snapshot_id INTEGER NOT NULL REFERENCES snapshots(id) ON DELETE CASCADE,
  text_offset INTEGER NOT NULL,
  text_length INTEGER NOT NULL,
  started_at INTEGER NOT NULL,
  ended_at INTEGER NOT NULL,
  confidence REAL
);
CREATE INDEX idx_call_segments ON call_segments(call_id, started_at);
CREATE INDEX idx_call_segments_snapshot ON call_segments(snapshot_id);
)sql");
}

void migrateV16(platform::Database& db) {
  // `tips` precedes `flow_reviews` so that `tip_id` resolves at creation.
  db.executeScript(R"sql(
CREATE TABLE flow_sessions (
  id INTEGER PRIMARY KEY,
  started_at INTEGER NOT NULL,
  planned_end_at INTEGER NOT NULL,
  ended_at INTEGER,
  end_reason TEXT,
  name TEXT,
  source TEXT NOT NULL,
  alerts_paused INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_flow_sessions_open ON flow_sessions(ended_at);
CREATE TABLE flow_lanes (
  id INTEGER PRIMARY KEY,
  session_id INTEGER NOT NULL REFERENCES flow_sessions(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  title TEXT NOT NULL,
  anchor_json TEXT NOT NULL,
  project_id INTEGER REFERENCES entities(id) ON DELETE SET NULL,
  proposed_from_snapshot_id INTEGER REFERENCES snapshots(id) ON DELETE SET NULL,
  by_hand INTEGER NOT NULL DEFAULT 0,
  pinned INTEGER NOT NULL DEFAULT 0,
  lifetime TEXT NOT NULL DEFAULT 'open',
  run TEXT NOT NULL DEFAULT 'unknown',
  pending TEXT NOT NULL DEFAULT 'none',
  pending_since INTEGER,
  focus TEXT NOT NULL DEFAULT 'away',
  provider_session_id TEXT,
  turn INTEGER NOT NULL DEFAULT 0,
  finished_at INTEGER,
  first_attention_at INTEGER,
  decision_at INTEGER,
  sustained_at INTEGER,
  blocked_reason TEXT,
  close_reason TEXT,
  ordinal INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  closed_at INTEGER
);
CREATE UNIQUE INDEX idx_flow_lanes_provider ON flow_lanes(session_id, provider_session_id)
  WHERE provider_session_id IS NOT NULL;
CREATE INDEX idx_flow_lanes_session ON flow_lanes(session_id, lifetime, pending);
CREATE TABLE flow_lane_observations (
  id INTEGER PRIMARY KEY,
  lane_id INTEGER NOT NULL REFERENCES flow_lanes(id) ON DELETE CASCADE,
  observed_at INTEGER NOT NULL,
  turn INTEGER NOT NULL,
  field TEXT NOT NULL,
  from_value TEXT NOT NULL,
  to_value TEXT NOT NULL,
  source TEXT NOT NULL,
  channel TEXT NOT NULL,
  provider_event_key TEXT,
  snapshot_id INTEGER REFERENCES snapshots(id) ON DELETE CASCADE,
  evidence TEXT
);
CREATE UNIQUE INDEX idx_flow_obs_event ON flow_lane_observations(provider_event_key)
  WHERE provider_event_key IS NOT NULL;
CREATE INDEX idx_flow_obs_lane_turn ON flow_lane_observations(lane_id, turn, field, observed_at);
CREATE TABLE flow_intent_checks (
  id INTEGER PRIMARY KEY,
  lane_id INTEGER NOT NULL REFERENCES flow_lanes(id) ON DELETE CASCADE,
  turn INTEGER NOT NULL,
  request_snapshot_id INTEGER NOT NULL REFERENCES snapshots(id) ON DELETE CASCADE,
  report_snapshot_id INTEGER REFERENCES snapshots(id) ON DELETE CASCADE,
  built_at INTEGER NOT NULL,
  spans_json TEXT NOT NULL,
  rows_json TEXT NOT NULL,
  model TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'fresh',
  opened_span INTEGER,
  UNIQUE(lane_id, turn)
);
CREATE INDEX idx_flow_intent_lane ON flow_intent_checks(lane_id, built_at);
CREATE TABLE flow_events (
  id INTEGER PRIMARY KEY,
  session_id INTEGER NOT NULL REFERENCES flow_sessions(id) ON DELETE CASCADE,
  at INTEGER NOT NULL,
  kind TEXT NOT NULL,
  lane_id INTEGER REFERENCES flow_lanes(id) ON DELETE SET NULL,
  props_json TEXT NOT NULL
);
CREATE INDEX idx_flow_events ON flow_events(session_id, at);
CREATE TABLE flow_queue (
  id INTEGER PRIMARY KEY,
  session_id INTEGER NOT NULL REFERENCES flow_sessions(id) ON DELETE CASCADE,
  parked_at INTEGER NOT NULL,
  app_bundle_id TEXT NOT NULL,
  snapshot_id INTEGER NOT NULL REFERENCES snapshots(id) ON DELETE CASCADE,
  resolved_at INTEGER,
  resolution TEXT
);
CREATE INDEX idx_flow_queue_session ON flow_queue(session_id, parked_at);
CREATE TABLE drift_rules (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  pattern TEXT NOT NULL,
  source TEXT NOT NULL,
  hits INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  UNIQUE(kind, pattern, source)
);
CREATE TABLE flow_detector_confidence (
  detector TEXT NOT NULL,
  bundle_id TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  successes INTEGER NOT NULL DEFAULT 0,
  disabled_at INTEGER,
  confirmed_since_disabled INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (detector, bundle_id)
);
CREATE TABLE tips (
  id INTEGER PRIMARY KEY,
  session_id INTEGER REFERENCES flow_sessions(id) ON DELETE SET NULL,
  kind TEXT NOT NULL,
  headline TEXT NOT NULL,
  numbers_json TEXT NOT NULL,
  evidence TEXT NOT NULL,
  deep_link TEXT NOT NULL,
  shown_at INTEGER,
  acted_at INTEGER,
  action TEXT,
  suppressed_until INTEGER,
  state TEXT NOT NULL DEFAULT 'fresh'
);
CREATE INDEX idx_tips_kind ON tips(kind, shown_at);
CREATE TABLE flow_reviews (
  session_id INTEGER PRIMARY KEY REFERENCES flow_sessions(id) ON DELETE CASCADE,
  built_at INTEGER NOT NULL,
  numbers_json TEXT NOT NULL,
  tip_id INTEGER REFERENCES tips(id) ON DELETE SET NULL,
  source_ids TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'fresh'
);
)sql");
}

void migrateV17(platform::Database& db) {
  // Events that existed before are taken as already sent.
  db.executeScript(R"sql(
ALTER TABLE flow_events ADD COLUMN sent_at INTEGER;
UPDATE flow_events SET sent_at = 0;
CREATE INDEX idx_flow_events_sent ON flow_events(sent_at, id);
)sql");
}

void migrateV18(platform::Database& db) {
  // A closed lane no longer blocks a new open lane with the same provider id.
  db.executeScript(R"sql(
DROP INDEX IF EXISTS idx_flow_lanes_provider;
CREATE UNIQUE INDEX idx_flow_lanes_provider ON flow_lanes(session_id, provider_session_id)
  WHERE provider_session_id IS NOT NULL AND lifetime = 'open';
)sql");
}

}  // namespace tavrel::store
