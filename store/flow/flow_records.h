// The flow feature's rows that the schema and the forgetting cleanup depend on, as stored
// records: lane observations, the work context and readings of a lane, understanding
// events and their sources, replay cases with their lanes and sources, window reads and
// next steps. The flow store writes and reads them; the records only code them
// (platform/record.h). Words such as sources, channels, modes and outcomes are held as
// plain text: their vocabularies belong to the flow feature.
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
    return std::tuple{member("id", &R::id),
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
    return std::tuple{member("lane_id", &R::laneID), member("snapshot_id", &R::snapshotID),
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
    return std::tuple{member("id", &R::id),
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
    return std::tuple{member("id", &R::id),
                      member("authority", &R::authority),
                      member("mode", &R::mode),
                      member("kind", &R::kind),
                      member("lane_id", &R::laneID),
                      member("observed_at", &R::at),
                      member("event_json", &R::eventJSON)};
  }
  TAVREL_STORED_RECORD(FlowWorkUnderstandingEventRecord)
};

// One row of "flow_work_understanding_sources": a snapshot an event rests on. Read only.
struct FlowWorkUnderstandingSourceRecord {
  std::string eventID{};
  int64_t snapshotID = 0;

  static constexpr auto members() {
    using R = FlowWorkUnderstandingSourceRecord;
    return std::tuple{member("event_id", &R::eventID), member("snapshot_id", &R::snapshotID)};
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
    return std::tuple{member("id", &R::id), member("snapshot_id", &R::snapshotID),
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
    return std::tuple{member("replay_id", &R::replayID), member("lane_id", &R::laneID)};
  }
  TAVREL_STORED_RECORD(FlowWorkReplayLaneRecord)
};

// One row of "flow_work_replay_sources": a snapshot a replay case rests on. Read only.
struct FlowWorkReplaySourceRecord {
  std::string replayID{};
  int64_t snapshotID = 0;

  static constexpr auto members() {
    using R = FlowWorkReplaySourceRecord;
    return std::tuple{member("replay_id", &R::replayID), member("snapshot_id", &R::snapshotID)};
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
    return std::tuple{member("id", &R::id),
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
    return std::tuple{member("id", &R::id),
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

}  // namespace tavrel::store
