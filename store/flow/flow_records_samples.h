// Sample records of store/flow/flow_records.h for the stored-record tests
// (store/record_samples.h).
#pragma once

#include "store/flow/flow_records.h"
#include "store/record_samples.h"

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

}  // namespace tavrel::store::testing
