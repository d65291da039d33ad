// The flow store's rows as stored records: sessions, lanes and lane observations; the event
// outbox; intent checks, parked distractions, drift rules and detector confidence; next
// steps; sensor runs and instruction packs; reviews and tips; window reads; the work context
// and readings of a lane; understanding events and their sources; replay cases with their
// lanes and sources. The flow store's query files (store/flow/*.h) write and read them; the
// records only code them (platform/record.h). Words such as sources, channels, modes and
// outcomes are held as plain text: their vocabularies belong to the flow feature, and the
// store writes the words it is given.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/database.h"
#include "platform/record.h"

namespace tavrel::store {

// One row of "flow_lane_observations": why a lane changed.
struct FlowLaneObservationRecord {
  std::optional<int64_t> id{};
  int64_t laneID = 0;
  int64_t observedAt = 0;
  // The lane's turn when the change was received.
  int64_t turn = 0;
  // "run", "pending", "focus" or "lifetime".
  std::string field{};
  std::string fromValue{};
  std::string toValue{};
  // "detector:<name>", "hook:<event>", "task", "user" or "clock".
  std::string source{};
  // "frontmost", "background_read", "hook", "store", "tick" or "user".
  std::string channel{};
  // The hook delivery behind the change; unique over the table when present.
  std::optional<std::string> providerEventKey{};
  std::optional<int64_t> snapshotID{};
  // One mechanically observed line of evidence.
  std::optional<std::string> evidence{};

  static constexpr std::string_view databaseTableName = "flow_lane_observations";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = FlowLaneObservationRecord;
    return Members{member("id", &R::id),
                   member("lane_id", &R::laneID),
                   member("observed_at", &R::observedAt),
                   member("turn", &R::turn),
                   member("field", &R::field),
                   member("from_value", &R::fromValue),
                   member("to_value", &R::toValue),
                   member("source", &R::source),
                   member("channel", &R::channel),
                   member("provider_event_key", &R::providerEventKey),
                   member("snapshot_id", &R::snapshotID),
                   member("evidence", &R::evidence)};
  }
  TAVREL_STORED_RECORD(FlowLaneObservationRecord)
};

// One row of "flow_work_context": the snapshot last seen for a lane's work. Read only.
struct FlowWorkContextRecord {
  int64_t laneID = 0;
  int64_t snapshotID = 0;
  int64_t observedAt = 0;

  static constexpr auto members() {
    using R = FlowWorkContextRecord;
    return Members{member("lane_id", &R::laneID), member("snapshot_id", &R::snapshotID),
                   member("observed_at", &R::observedAt)};
  }
  TAVREL_STORED_RECORD(FlowWorkContextRecord)
};

// One row of "flow_work_readings": one work reading of a moment. Read only.
struct FlowWorkReadingRecord {
  int64_t id = 0;
  int64_t snapshotID = 0;
  int64_t observedAt = 0;
  std::string contractVersion{};
  std::string candidateHash{};
  // "pending" while a reservation is unsettled.
  std::string model{};
  std::string servedBy{};
  std::string disposition{};
  // A JSON object: reservation and settlement figures, or the caller's result.
  std::string resultJSON{};

  static constexpr auto members() {
    using R = FlowWorkReadingRecord;
    return Members{member("id", &R::id),
                   member("snapshot_id", &R::snapshotID),
                   member("observed_at", &R::observedAt),
                   member("contract_version", &R::contractVersion),
                   member("candidate_hash", &R::candidateHash),
                   member("model", &R::model),
                   member("served_by", &R::servedBy),
                   member("disposition", &R::disposition),
                   member("result_json", &R::resultJSON)};
  }
  TAVREL_STORED_RECORD(FlowWorkReadingRecord)
};

// One row of "flow_work_understanding_events": one understanding event of a lane. Its `at`
// is stored in `observed_at`; its coding keys run "id", "authority", "mode", "kind",
// "lane_id", "observed_at", "event_json". Read only.
struct FlowWorkUnderstandingEventRecord {
  // Chosen by the writer.
  std::string id{};
  int64_t laneID = 0;
  int64_t at = 0;
  // "inferred", "observed" or "user".
  std::string authority{};
  // "suggest" or "apply".
  std::string mode{};
  std::string kind{};
  // The whole envelope, as the writer encoded it.
  std::string eventJSON{};

  static constexpr auto members() {
    using R = FlowWorkUnderstandingEventRecord;
    return Members{member("id", &R::id),
                   member("authority", &R::authority),
                   member("mode", &R::mode),
                   member("kind", &R::kind),
                   member("lane_id", &R::laneID),
                   member("observed_at", &R::at),
                   member("event_json", &R::eventJSON)};
  }
  // The envelope is compared byte for byte: a repeated append must carry the same text.
  static constexpr TextEquality textEquality = TextEquality::exact;
  TAVREL_STORED_RECORD(FlowWorkUnderstandingEventRecord)
};

// One row of "flow_work_understanding_sources": a snapshot an event rests on. Read only.
struct FlowWorkUnderstandingSourceRecord {
  std::string eventID{};
  int64_t snapshotID = 0;

  static constexpr auto members() {
    using R = FlowWorkUnderstandingSourceRecord;
    return Members{member("event_id", &R::eventID), member("snapshot_id", &R::snapshotID)};
  }
  TAVREL_STORED_RECORD(FlowWorkUnderstandingSourceRecord)
};

// One row of "flow_work_replays": one replay case taken from a moment. Its `at` is stored
// in `observed_at`. Read only.
struct FlowWorkReplayRecord {
  // Chosen by the writer.
  std::string id{};
  int64_t snapshotID = 0;
  int64_t at = 0;
  // The case itself, a JSON object or array stored unchanged.
  std::string corpusJSON{};

  static constexpr std::string_view databaseTableName = "flow_work_replays";
  static constexpr auto members() {
    using R = FlowWorkReplayRecord;
    return Members{member("id", &R::id), member("snapshot_id", &R::snapshotID),
                   member("observed_at", &R::at), member("corpus_json", &R::corpusJSON)};
  }
  TAVREL_STORED_RECORD(FlowWorkReplayRecord)
};

// One row of "flow_work_replay_lanes": a candidate lane of a replay case. Read only.
struct FlowWorkReplayLaneRecord {
  std::string replayID{};
  int64_t laneID = 0;

  static constexpr auto members() {
    using R = FlowWorkReplayLaneRecord;
    return Members{member("replay_id", &R::replayID), member("lane_id", &R::laneID)};
  }
  TAVREL_STORED_RECORD(FlowWorkReplayLaneRecord)
};

// One row of "flow_work_replay_sources": a snapshot a replay case rests on. Read only.
struct FlowWorkReplaySourceRecord {
  std::string replayID{};
  int64_t snapshotID = 0;

  static constexpr auto members() {
    using R = FlowWorkReplaySourceRecord;
    return Members{member("replay_id", &R::replayID), member("snapshot_id", &R::snapshotID)};
  }
  TAVREL_STORED_RECORD(FlowWorkReplaySourceRecord)
};

// One row of "flow_window_reads": one reading of a window and the model's answer.
struct FlowWindowReadRecord {
  std::optional<int64_t> id{};
  int64_t at = 0;
  // The flow session open during the read.
  std::optional<int64_t> sessionID{};
  std::optional<int64_t> snapshotID{};
  std::string appBundleID{};
  std::string dedupeKey{};
  std::string generation{};
  // The lane the answer chose; absent when it chose none.
  std::optional<int64_t> laneID{};
  std::string lane{};
  std::optional<double> laneConfidence{};
  std::string relationship{};
  std::optional<double> relationConfidence{};
  std::string surface{};
  // Confidence that the window holds something waiting for the user's reply.
  std::optional<double> asksForReply{};
  // "decision" or "adapter".
  std::string servedBy{};
  std::string model{};
  int64_t latencyMs = 0;
  std::string outcome{};
  std::optional<std::string> verdict{};

  static constexpr std::string_view databaseTableName = "flow_window_reads";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = FlowWindowReadRecord;
    return Members{member("id", &R::id),
                   member("at", &R::at),
                   member("session_id", &R::sessionID),
                   member("snapshot_id", &R::snapshotID),
                   member("app_bundle_id", &R::appBundleID),
                   member("dedupe_key", &R::dedupeKey),
                   member("generation", &R::generation),
                   member("lane_id", &R::laneID),
                   member("lane", &R::lane),
                   member("lane_confidence", &R::laneConfidence),
                   member("relationship", &R::relationship),
                   member("relation_confidence", &R::relationConfidence),
                   member("surface", &R::surface),
                   member("asks_for_reply", &R::asksForReply),
                   member("served_by", &R::servedBy),
                   member("model", &R::model),
                   member("latency_ms", &R::latencyMs),
                   member("outcome", &R::outcome),
                   member("verdict", &R::verdict)};
  }
  TAVREL_STORED_RECORD(FlowWindowReadRecord)
};

// One row of "flow_next_steps": a next step the person is shown. Its coding keys run "id",
// "source", "turn", "act", "title", "app", "url", "why", "state", "confidence", "model",
// "lane_id", "text_key", "served_by", "created_at", "updated_at".
struct FlowNextStepRecord {
  std::optional<int64_t> id{};
  // "turn" or "typed".
  std::string source{};
  std::optional<int64_t> laneID{};
  std::optional<int64_t> turn{};
  // "reply_to_agent", "go_to_document", "nothing_yet" or "planned".
  std::string act{};
  std::string title{};
  // Empty when none.
  std::string app{};
  std::optional<std::string> url{};
  std::optional<std::string> why{};
  // The key under which open typed steps are deduplicated; empty means none.
  std::string textKey{};
  // "open", "done" or "dropped".
  std::string state{};
  std::optional<double> confidence{};
  std::optional<std::string> servedBy{};
  std::optional<std::string> model{};
  int64_t createdAt = 0;
  int64_t updatedAt = 0;

  static constexpr std::string_view databaseTableName = "flow_next_steps";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = FlowNextStepRecord;
    return Members{member("id", &R::id),
                   member("source", &R::source),
                   member("turn", &R::turn),
                   member("act", &R::act),
                   member("title", &R::title),
                   member("app", &R::app),
                   member("url", &R::url),
                   member("why", &R::why),
                   member("state", &R::state),
                   member("confidence", &R::confidence),
                   member("model", &R::model),
                   member("lane_id", &R::laneID),
                   member("text_key", &R::textKey),
                   member("served_by", &R::servedBy),
                   member("created_at", &R::createdAt),
                   member("updated_at", &R::updatedAt)};
  }
  TAVREL_STORED_RECORD(FlowNextStepRecord)
};

// One row of "flow_sessions": one stretch of work the flow watches. Open while `endedAt` is
// absent; the open session is the newest open row (started_at, then id, descending).
struct FlowSessionRecord {
  std::optional<int64_t> id{};
  int64_t startedAt = 0;
  // INT64_MAX for an open-ended (ambient) session.
  int64_t plannedEndAt = 0;
  std::optional<int64_t> endedAt{};
  // "time", "stop", "idle", "lock" or "flag".
  std::optional<std::string> endReason{};
  std::optional<std::string> name{};
  // "island", "composer", "cli" or "ambient".
  std::string source{};
  bool alertsPaused = false;

  static constexpr std::string_view databaseTableName = "flow_sessions";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = FlowSessionRecord;
    return Members{member("id", &R::id),
                   member("started_at", &R::startedAt),
                   member("planned_end_at", &R::plannedEndAt),
                   member("ended_at", &R::endedAt),
                   member("end_reason", &R::endReason),
                   member("name", &R::name),
                   member("source", &R::source),
                   member("alerts_paused", &R::alertsPaused)};
  }
  TAVREL_STORED_RECORD(FlowSessionRecord)
};

// One row of "flow_lanes": one unit of attention inside a session. `anchorJSON` is opaque
// text: the store never parses or rewrites it.
struct FlowLaneRecord {
  std::optional<int64_t> id{};
  int64_t sessionID = 0;
  // "agent", "work", "conversation", "review" or "event".
  std::string kind{};
  std::string title{};
  std::string anchorJSON{};
  std::optional<int64_t> projectID{};
  std::optional<int64_t> proposedFromSnapshotID{};
  bool byHand = false;
  bool pinned = false;
  // "open" or "closed".
  std::string lifetime = "open";
  // "idle", "running", "finished", "failed" or "unknown".
  std::string run = "unknown";
  // "none", "turn_ended", "needs_input", "needs_permission", "review_requested", "due", "soon".
  std::string pending = "none";
  std::optional<int64_t> pendingSince{};
  // "front" or "away".
  std::string focus = "away";
  // The agent hook's session id: the lane's identity within its session when present.
  std::optional<std::string> providerSessionID{};
  int64_t turn = 0;
  std::optional<int64_t> finishedAt{};
  std::optional<int64_t> firstAttentionAt{};
  std::optional<int64_t> decisionAt{};
  std::optional<int64_t> sustainedAt{};
  std::optional<std::string> blockedReason{};
  std::optional<std::string> closeReason{};
  int64_t ordinal = 0;
  int64_t createdAt = 0;
  std::optional<int64_t> closedAt{};

  static constexpr std::string_view databaseTableName = "flow_lanes";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  // The anchor is opaque text, kept byte for byte.
  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = FlowLaneRecord;
    return Members{member("id", &R::id),
                   member("session_id", &R::sessionID),
                   member("kind", &R::kind),
                   member("title", &R::title),
                   member("anchor_json", &R::anchorJSON),
                   member("project_id", &R::projectID),
                   member("proposed_from_snapshot_id", &R::proposedFromSnapshotID),
                   member("by_hand", &R::byHand),
                   member("pinned", &R::pinned),
                   member("lifetime", &R::lifetime),
                   member("run", &R::run),
                   member("pending", &R::pending),
                   member("pending_since", &R::pendingSince),
                   member("focus", &R::focus),
                   member("provider_session_id", &R::providerSessionID),
                   member("turn", &R::turn),
                   member("finished_at", &R::finishedAt),
                   member("first_attention_at", &R::firstAttentionAt),
                   member("decision_at", &R::decisionAt),
                   member("sustained_at", &R::sustainedAt),
                   member("blocked_reason", &R::blockedReason),
                   member("close_reason", &R::closeReason),
                   member("ordinal", &R::ordinal),
                   member("created_at", &R::createdAt),
                   member("closed_at", &R::closedAt)};
  }
  TAVREL_STORED_RECORD(FlowLaneRecord)
};

// One row of "flow_events": a user-visible moment of the flow, and the analytics outbox
// (unsent while `sentAt` is absent). `propsJSON` holds words, integers and flags only.
struct FlowEventRecord {
  std::optional<int64_t> id{};
  int64_t sessionID = 0;
  int64_t at = 0;
  // "flow_session_started", "flow_session_ended", "next_requested", ... (16 words).
  std::string kind{};
  std::optional<int64_t> laneID{};
  std::string propsJSON{};
  std::optional<int64_t> sentAt{};

  static constexpr std::string_view databaseTableName = "flow_events";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = FlowEventRecord;
    return Members{member("id", &R::id),          member("session_id", &R::sessionID),
                   member("at", &R::at),          member("kind", &R::kind),
                   member("lane_id", &R::laneID), member("props_json", &R::propsJSON),
                   member("sent_at", &R::sentAt)};
  }
  TAVREL_STORED_RECORD(FlowEventRecord)
};

// One row of "flow_intent_checks": the check of one agent turn of a lane. Both JSON columns
// are opaque to the store.
struct FlowIntentCheckRecord {
  std::optional<int64_t> id{};
  int64_t laneID = 0;
  int64_t turn = 0;
  int64_t requestSnapshotID = 0;
  std::optional<int64_t> reportSnapshotID{};
  int64_t builtAt = 0;
  std::string spansJSON{};
  // "[]" when the check has no rows.
  std::string rowsJSON{};
  std::string model{};
  // "fresh" or "stale".
  std::string state = "fresh";
  std::optional<int64_t> openedSpan{};
  std::optional<std::string> servedBy{};

  static constexpr std::string_view databaseTableName = "flow_intent_checks";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = FlowIntentCheckRecord;
    return Members{member("id", &R::id),
                   member("lane_id", &R::laneID),
                   member("turn", &R::turn),
                   member("request_snapshot_id", &R::requestSnapshotID),
                   member("report_snapshot_id", &R::reportSnapshotID),
                   member("built_at", &R::builtAt),
                   member("spans_json", &R::spansJSON),
                   member("rows_json", &R::rowsJSON),
                   member("model", &R::model),
                   member("state", &R::state),
                   member("opened_span", &R::openedSpan),
                   member("served_by", &R::servedBy)};
  }
  TAVREL_STORED_RECORD(FlowIntentCheckRecord)
};

// One row of "flow_queue": a parked distraction, waiting until resolved.
struct FlowQueueRecord {
  std::optional<int64_t> id{};
  int64_t sessionID = 0;
  int64_t parkedAt = 0;
  std::string appBundleID{};
  int64_t snapshotID = 0;
  std::optional<int64_t> resolvedAt{};
  // "opened", "dropped", "expired" or "delegated".
  std::optional<std::string> resolution{};

  static constexpr std::string_view databaseTableName = "flow_queue";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = FlowQueueRecord;
    return Members{member("id", &R::id),
                   member("session_id", &R::sessionID),
                   member("parked_at", &R::parkedAt),
                   member("app_bundle_id", &R::appBundleID),
                   member("snapshot_id", &R::snapshotID),
                   member("resolved_at", &R::resolvedAt),
                   member("resolution", &R::resolution)};
  }
  TAVREL_STORED_RECORD(FlowQueueRecord)
};

// One row of "drift_rules": which apps ("app") and web hosts ("domain") count as drift.
// Unique on (kind, pattern, source).
struct DriftRuleRecord {
  std::optional<int64_t> id{};
  std::string kind{};
  std::string pattern{};
  // "builtin", "learned", "user" or "exception".
  std::string source{};
  int64_t hits = 0;
  int64_t createdAt = 0;

  static constexpr std::string_view databaseTableName = "drift_rules";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = DriftRuleRecord;
    return Members{member("id", &R::id),           member("kind", &R::kind),
                   member("pattern", &R::pattern), member("source", &R::source),
                   member("hits", &R::hits),       member("created_at", &R::createdAt)};
  }
  TAVREL_STORED_RECORD(DriftRuleRecord)
};

// One row of "flow_detector_confidence": how a detector fares in one app. Written by
// statements only (the counters move inside them).
struct FlowDetectorConfidenceRecord {
  std::string detector{};
  std::string bundleID{};
  int64_t attempts = 0;
  int64_t successes = 0;
  std::optional<int64_t> disabledAt{};
  int64_t confirmedSinceDisabled = 0;
  int64_t updatedAt = 0;

  static constexpr std::string_view databaseTableName = "flow_detector_confidence";
  static constexpr auto members() {
    using R = FlowDetectorConfidenceRecord;
    return Members{member("detector", &R::detector),
                   member("bundle_id", &R::bundleID),
                   member("attempts", &R::attempts),
                   member("successes", &R::successes),
                   member("disabled_at", &R::disabledAt),
                   member("confirmed_since_disabled", &R::confirmedSinceDisabled),
                   member("updated_at", &R::updatedAt)};
  }
  TAVREL_STORED_RECORD(FlowDetectorConfidenceRecord)
};

// One row of "flow_sensor_runs": one model sensor reading, rule reading or failed call.
struct FlowSensorRunRecord {
  std::optional<int64_t> id{};
  // "AgentWaiting", "ChatAboutLane" or "TurnEnding".
  std::string sensor{};
  int64_t sessionID = 0;
  std::optional<int64_t> laneID{};
  // No reference: a model may name a lane that is not open.
  std::optional<int64_t> predictedLaneID{};
  std::optional<int64_t> turn{};
  std::string bundleID{};
  int64_t snapshotID = 0;
  // No reference: the capture an evidence copy was taken from.
  std::optional<int64_t> sourceSnapshotID{};
  std::string inputHash{};
  std::optional<int64_t> packVersion{};
  std::optional<int64_t> panes{};
  // The model id, `ruleModel` or `noModel`.
  std::string model{};
  std::string role{};
  std::string value{};
  std::string reason{};
  // "call_failed", "malformed" or "unknown_value"; absent when a reading was produced.
  std::optional<std::string> errorKind{};
  std::optional<std::string> evidence{};
  bool evidenceFound = false;
  // A FlowSensorMode word.
  std::string mode{};
  std::optional<int64_t> appliedAt{};
  int64_t latencyMs = 0;
  // A FlowSensorVerdict word.
  std::optional<std::string> verdict{};
  // A FlowSensorVerdictSource word.
  std::optional<std::string> verdictSource{};
  std::optional<int64_t> verdictAt{};
  std::optional<std::string> judgeValue{};
  int64_t createdAt = 0;
  std::optional<double> confidence{};
  // Stored unchanged; never read by the store.
  std::optional<std::string> probabilitiesJSON{};
  std::optional<std::string> servedBy{};

  static constexpr std::string_view ruleModel = "rule";
  static constexpr std::string_view noModel = "none";
  bool isApplied() const { return appliedAt.has_value(); }

  static constexpr std::string_view databaseTableName = "flow_sensor_runs";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = FlowSensorRunRecord;
    return Members{member("id", &R::id),
                   member("sensor", &R::sensor),
                   member("session_id", &R::sessionID),
                   member("lane_id", &R::laneID),
                   member("predicted_lane_id", &R::predictedLaneID),
                   member("turn", &R::turn),
                   member("bundle_id", &R::bundleID),
                   member("snapshot_id", &R::snapshotID),
                   member("source_snapshot_id", &R::sourceSnapshotID),
                   member("input_hash", &R::inputHash),
                   member("pack_version", &R::packVersion),
                   member("panes", &R::panes),
                   member("model", &R::model),
                   member("role", &R::role),
                   member("value", &R::value),
                   member("reason", &R::reason),
                   member("error_kind", &R::errorKind),
                   member("evidence", &R::evidence),
                   member("evidence_found", &R::evidenceFound),
                   member("mode", &R::mode),
                   member("applied_at", &R::appliedAt),
                   member("latency_ms", &R::latencyMs),
                   member("verdict", &R::verdict),
                   member("verdict_source", &R::verdictSource),
                   member("verdict_at", &R::verdictAt),
                   member("judge_value", &R::judgeValue),
                   member("created_at", &R::createdAt),
                   member("confidence", &R::confidence),
                   member("probabilities_json", &R::probabilitiesJSON),
                   member("served_by", &R::servedBy)};
  }
  TAVREL_STORED_RECORD(FlowSensorRunRecord)
};

// The words of a sensor run's mode, verdict and verdict source.
enum class FlowSensorMode { applied, shadow };
TAVREL_ENUM_TEXTS(FlowSensorMode, "applied", "shadow");
enum class FlowSensorVerdict { confirmed, contradicted };
TAVREL_ENUM_TEXTS(FlowSensorVerdict, "confirmed", "contradicted");
enum class FlowSensorVerdictSource { hook, user, judge };
TAVREL_ENUM_TEXTS(FlowSensorVerdictSource, "hook", "user", "judge");

// One row of "flow_sensor_packs": a versioned instruction pack of a sensor for one app
// (`bundleID`) or for every app (absent).
struct FlowSensorPackRecord {
  std::optional<int64_t> id{};
  std::string sensor{};
  std::optional<std::string> bundleID{};
  // Emptied when the pack goes stale.
  std::string text{};
  int64_t version = 0;
  int64_t builtAt = 0;
  // A JSON array of snapshot ids; the schema requires valid JSON.
  std::string builtFromJSON{};
  // "fresh" or "stale".
  std::string state = "fresh";

  static constexpr std::string_view databaseTableName = "flow_sensor_packs";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = FlowSensorPackRecord;
    return Members{member("id", &R::id),
                   member("sensor", &R::sensor),
                   member("bundle_id", &R::bundleID),
                   member("text", &R::text),
                   member("version", &R::version),
                   member("built_at", &R::builtAt),
                   member("built_from_json", &R::builtFromJSON),
                   member("state", &R::state)};
  }
  TAVREL_STORED_RECORD(FlowSensorPackRecord)
};

// One row of "tips": a suggestion drawn from a session review's numbers.
struct TipRecord {
  std::optional<int64_t> id{};
  std::optional<int64_t> sessionID{};
  std::string kind{};
  std::string headline{};
  std::string numbersJSON{};
  // A JSON array of snapshot ids.
  std::string evidence{};
  std::string deepLink{};
  std::optional<int64_t> shownAt{};
  std::optional<int64_t> actedAt{};
  // "show_me" or "not_useful".
  std::optional<std::string> action{};
  std::optional<int64_t> suppressedUntil{};
  std::string state = "fresh";

  static constexpr std::string_view databaseTableName = "tips";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = TipRecord;
    return Members{member("id", &R::id),
                   member("session_id", &R::sessionID),
                   member("kind", &R::kind),
                   member("headline", &R::headline),
                   member("numbers_json", &R::numbersJSON),
                   member("evidence", &R::evidence),
                   member("deep_link", &R::deepLink),
                   member("shown_at", &R::shownAt),
                   member("acted_at", &R::actedAt),
                   member("action", &R::action),
                   member("suppressed_until", &R::suppressedUntil),
                   member("state", &R::state)};
  }
  TAVREL_STORED_RECORD(TipRecord)
};

// One row of "flow_reviews": the review of one session (`sessionID`) or one day (`day`,
// "YYYY-MM-DD"), exactly one of the two.
struct FlowReviewRecord {
  std::optional<int64_t> id{};
  std::optional<int64_t> sessionID{};
  std::optional<std::string> day{};
  int64_t builtAt = 0;
  std::string numbersJSON{};
  std::optional<int64_t> tipID{};
  // "[" + decimal snapshot ids joined by "," + "]".
  std::string sourceIDs{};
  std::string state = "fresh";

  static constexpr std::string_view databaseTableName = "flow_reviews";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = FlowReviewRecord;
    return Members{member("id", &R::id),
                   member("session_id", &R::sessionID),
                   member("day", &R::day),
                   member("built_at", &R::builtAt),
                   member("numbers_json", &R::numbersJSON),
                   member("tip_id", &R::tipID),
                   member("source_ids", &R::sourceIDs),
                   member("state", &R::state)};
  }
  TAVREL_STORED_RECORD(FlowReviewRecord)
};

}  // namespace tavrel::store
