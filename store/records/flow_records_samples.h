// Sample records of store/records/flow_records.h for the stored-record tests
// (store/records/record_samples.h).
#pragma once

#include <cstdint>

#include "store/records/flow_records.h"
#include "store/records/record_samples.h"

namespace tavrel::store::testing {

template <>
struct Samples<FlowLaneObservationRecord> {
  static FlowLaneObservationRecord full() {
    return {.id = 40,
            .laneID = 2,
            .observedAt = 5,
            .turn = 3,
            .field = "run",
            .fromValue = "idle",
            .toValue = "running",
            .source = "hook:UserPromptSubmit",
            .channel = "hook",
            .providerEventKey = "s1|3|prompt|ab|run",
            .snapshotID = 7,
            .evidence = "> npm test"};
  }
  static FlowLaneObservationRecord minimal() {
    return {.laneID = 2,
            .observedAt = 5,
            .turn = 0,
            .field = "focus",
            .fromValue = "away",
            .toValue = "here",
            .source = "clock",
            .channel = "tick"};
  }
};

template <>
struct Samples<FlowWorkContextRecord> {
  static FlowWorkContextRecord full() { return {.laneID = 2, .snapshotID = 7, .observedAt = 5}; }
  static FlowWorkContextRecord minimal() { return {.laneID = 3, .snapshotID = 8, .observedAt = 6}; }
};

template <>
struct Samples<FlowWorkReadingRecord> {
  static FlowWorkReadingRecord full() {
    return {.id = 41,
            .snapshotID = 7,
            .observedAt = 5,
            .contractVersion = "c2",
            .candidateHash = "h",
            .model = "m",
            .servedBy = "decision",
            .disposition = "apply",
            .resultJSON = R"({"reservation_version":1})"};
  }
  static FlowWorkReadingRecord minimal() {
    return {.id = 42,
            .snapshotID = 7,
            .observedAt = 5,
            .contractVersion = "c",
            .candidateHash = "",
            .model = "pending",
            .servedBy = "pending",
            .disposition = "requested",
            .resultJSON = "{}"};
  }
};

template <>
struct Samples<FlowWorkUnderstandingEventRecord> {
  static FlowWorkUnderstandingEventRecord full() {
    return {.id = "EV-1",
            .laneID = 2,
            .at = 5,
            .authority = "observed",
            .mode = "apply",
            .kind = "deadline",
            .eventJSON = R"({"id":"EV-1"})"};
  }
  static FlowWorkUnderstandingEventRecord minimal() {
    return {.id = "EV-2",
            .laneID = 2,
            .at = 5,
            .authority = "user",
            .mode = "suggest",
            .kind = "link",
            .eventJSON = "{}"};
  }
};

template <>
struct Samples<FlowWorkUnderstandingSourceRecord> {
  static FlowWorkUnderstandingSourceRecord full() { return {.eventID = "EV-1", .snapshotID = 7}; }
  static FlowWorkUnderstandingSourceRecord minimal() {
    return {.eventID = "EV-2", .snapshotID = 8};
  }
};

template <>
struct Samples<FlowWorkReplayRecord> {
  static FlowWorkReplayRecord full() {
    return {.id = "R-1", .snapshotID = 7, .at = 5, .corpusJSON = R"({"lanes":[]})"};
  }
  static FlowWorkReplayRecord minimal() {
    return {.id = "R-2", .snapshotID = 8, .at = 6, .corpusJSON = "[]"};
  }
};

template <>
struct Samples<FlowWorkReplayLaneRecord> {
  static FlowWorkReplayLaneRecord full() { return {.replayID = "R-1", .laneID = 2}; }
  static FlowWorkReplayLaneRecord minimal() { return {.replayID = "R-2", .laneID = 3}; }
};

template <>
struct Samples<FlowWorkReplaySourceRecord> {
  static FlowWorkReplaySourceRecord full() { return {.replayID = "R-1", .snapshotID = 7}; }
  static FlowWorkReplaySourceRecord minimal() { return {.replayID = "R-2", .snapshotID = 8}; }
};

template <>
struct Samples<FlowWindowReadRecord> {
  static FlowWindowReadRecord full() {
    return {.id = 43,
            .at = 5,
            .sessionID = 1,
            .snapshotID = 7,
            .appBundleID = "com.apple.Safari",
            .dedupeKey = "k",
            .generation = "g1",
            .laneID = 2,
            .lane = "lane-2",
            .laneConfidence = 0.9,
            .relationship = "same_work",
            .relationConfidence = 0.8,
            .surface = "document",
            .asksForReply = 0.1,
            .servedBy = "adapter",
            .model = "m",
            .latencyMs = 120,
            .outcome = "applied",
            .verdict = "kept"};
  }
  static FlowWindowReadRecord minimal() {
    return {.at = 5,
            .appBundleID = "a",
            .dedupeKey = "k",
            .generation = "g",
            .lane = "none",
            .relationship = "unrelated",
            .surface = "chat",
            .servedBy = "decision",
            .model = "m",
            .latencyMs = 0,
            .outcome = "no_lanes"};
  }
};

template <>
struct Samples<FlowNextStepRecord> {
  static FlowNextStepRecord full() {
    return {.id = 44,
            .source = "turn",
            .laneID = 2,
            .turn = 3,
            .act = "go_to_document",
            .title = "Open the brief",
            .app = "Preview",
            .url = "file:///tmp/brief.pdf",
            .why = "the agent named it",
            .textKey = "open the brief",
            .state = "done",
            .confidence = 0.7,
            .servedBy = "decision",
            .model = "m",
            .createdAt = 5,
            .updatedAt = 6};
  }
  static FlowNextStepRecord minimal() {
    return {.source = "typed",
            .act = "planned",
            .title = "Write tests",
            .app = "",
            .textKey = "",
            .state = "open",
            .createdAt = 5,
            .updatedAt = 5};
  }
};

template <>
struct Samples<FlowSessionRecord> {
  static FlowSessionRecord full() {
    return {.id = 3,
            .startedAt = 1,
            .plannedEndAt = INT64_MAX,
            .endedAt = 9,
            .endReason = "stop",
            .name = "Écrire",
            .source = "cli",
            .alertsPaused = true};
  }
  static FlowSessionRecord minimal() {
    return {.startedAt = 1, .plannedEndAt = 2, .source = "ambient"};
  }
};

template <>
struct Samples<FlowLaneRecord> {
  static FlowLaneRecord full() {
    return {.id = 57,
            .sessionID = 3,
            .kind = "agent",
            .title = "Réparer",
            .anchorJSON = "{\"app\":1}",
            .projectID = 4,
            .proposedFromSnapshotID = 7,
            .byHand = true,
            .pinned = true,
            .lifetime = "closed",
            .run = "finished",
            .pending = "turn_ended",
            .pendingSince = 5,
            .focus = "front",
            .providerSessionID = "s1",
            .turn = 2,
            .finishedAt = 6,
            .firstAttentionAt = 7,
            .decisionAt = 8,
            .sustainedAt = 9,
            .blockedReason = "b",
            .closeReason = "user_done",
            .ordinal = 1,
            .createdAt = 2,
            .closedAt = 10};
  }
  static FlowLaneRecord minimal() {
    return {.sessionID = 3,
            .kind = "work",
            .title = "t",
            .anchorJSON = "not json",
            .ordinal = 0,
            .createdAt = 1};
  }
};

template <>
struct Samples<FlowEventRecord> {
  static FlowEventRecord full() {
    return {.id = 4,
            .sessionID = 3,
            .at = 5,
            .kind = "next_shown",
            .laneID = 2,
            .propsJSON = "{\"n\":1}",
            .sentAt = 9};
  }
  static FlowEventRecord minimal() {
    return {.sessionID = 3, .at = 5, .kind = "tip_shown", .propsJSON = "{}"};
  }
};

template <>
struct Samples<FlowIntentCheckRecord> {
  static FlowIntentCheckRecord full() {
    return {.id = 1,
            .laneID = 2,
            .turn = 3,
            .requestSnapshotID = 4,
            .reportSnapshotID = 5,
            .builtAt = 6,
            .spansJSON = "[{\"id\":1}]",
            .rowsJSON = "[]",
            .model = "m",
            .state = "stale",
            .openedSpan = 1,
            .servedBy = "décision"};
  }
  static FlowIntentCheckRecord minimal() {
    return {.laneID = 2,
            .turn = 3,
            .requestSnapshotID = 4,
            .builtAt = 6,
            .spansJSON = "[]",
            .rowsJSON = "[]",
            .model = "m"};
  }
};

template <>
struct Samples<FlowQueueRecord> {
  static FlowQueueRecord full() {
    return {.id = 1,
            .sessionID = 2,
            .parkedAt = 3,
            .appBundleID = "com.é",
            .snapshotID = 4,
            .resolvedAt = 5,
            .resolution = "opened"};
  }
  static FlowQueueRecord minimal() {
    return {.sessionID = 2, .parkedAt = 3, .appBundleID = "a", .snapshotID = 4};
  }
};

template <>
struct Samples<DriftRuleRecord> {
  static DriftRuleRecord full() {
    return {.id = 1,
            .kind = "domain",
            .pattern = "nouvelles.example",
            .source = "user",
            .hits = 3,
            .createdAt = 4};
  }
  static DriftRuleRecord minimal() {
    return {.kind = "app", .pattern = "a", .source = "builtin", .createdAt = 4};
  }
};

template <>
struct Samples<FlowDetectorConfidenceRecord> {
  static FlowDetectorConfidenceRecord full() {
    return {.detector = "spinner",
            .bundleID = "com.é",
            .attempts = 3,
            .successes = 1,
            .disabledAt = 4,
            .confirmedSinceDisabled = 2,
            .updatedAt = 5};
  }
  static FlowDetectorConfidenceRecord minimal() {
    return {.detector = "d", .bundleID = "b", .updatedAt = 5};
  }
};

template <>
struct Samples<FlowSensorRunRecord> {
  static FlowSensorRunRecord full() {
    return {.id = 9,
            .sensor = "TurnEnding",
            .sessionID = 1,
            .laneID = 2,
            .predictedLaneID = 3,
            .turn = 4,
            .bundleID = "com.t",
            .snapshotID = 5,
            .sourceSnapshotID = 6,
            .inputHash = "h",
            .packVersion = 2,
            .panes = 1,
            .model = "m",
            .role = "flow_sensor",
            .value = "finished",
            .reason = "« fini »",
            .errorKind = "malformed",
            .evidence = "$ ",
            .evidenceFound = true,
            .mode = "applied",
            .appliedAt = 7,
            .latencyMs = 8,
            .verdict = "confirmed",
            .verdictSource = "judge",
            .verdictAt = 9,
            .judgeValue = "waiting",
            .createdAt = 10,
            .confidence = 0.25,
            .probabilitiesJSON = "{\"a\":0.5}",
            .servedBy = "decision"};
  }
  static FlowSensorRunRecord minimal() {
    return {.sensor = "AgentWaiting",
            .sessionID = 1,
            .bundleID = "b",
            .snapshotID = 5,
            .inputHash = "h",
            .model = "rule",
            .role = "rule",
            .value = "unknown",
            .reason = "busy marker",
            .mode = "shadow",
            .createdAt = 10};
  }
};

template <>
struct Samples<FlowSensorPackRecord> {
  static FlowSensorPackRecord full() {
    return {.id = 1,
            .sensor = "TurnEnding",
            .bundleID = "com.é",
            .text = "Sois prudent",
            .version = 2,
            .builtAt = 3,
            .builtFromJSON = "[1,2]",
            .state = "stale"};
  }
  static FlowSensorPackRecord minimal() {
    return {.sensor = "TurnEnding", .text = "t", .version = 1, .builtAt = 3, .builtFromJSON = "[]"};
  }
};

template <>
struct Samples<TipRecord> {
  static TipRecord full() {
    return {.id = 1,
            .sessionID = 2,
            .kind = "agent_idle",
            .headline = "Attendu 12 min",
            .numbersJSON = "{}",
            .evidence = "[1]",
            .deepLink = "tavrel://page/automations",
            .shownAt = 3,
            .actedAt = 4,
            .action = "show_me",
            .suppressedUntil = 5,
            .state = "stale"};
  }
  static TipRecord minimal() {
    return {.kind = "long_drift",
            .headline = "h",
            .numbersJSON = "{}",
            .evidence = "[]",
            .deepLink = "tavrel://manual/drift"};
  }
};

}  // namespace tavrel::store::testing
