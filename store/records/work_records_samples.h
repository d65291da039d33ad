// Sample records of store/records/work_records.h for the stored-record tests
// (store/records/record_samples.h).
#pragma once

#include "store/records/record_samples.h"
#include "store/records/work_records.h"

namespace tavrel::store::testing {

template <>
struct Samples<WorkItemRecord> {
  static WorkItemRecord full() {
    return {.id = 20,
            .key = "followup:send the q3 report",
            .sourceKind = WorkSourceKind::followup,
            .sourceID = 12,
            .externalID = "EXT-1",
            .title = "Send the Q3 report",
            .state = WorkState::doing,
            .priority = 0.25,
            .scheduledFor = "2026-12-16",
            .partOfDay = WorkPartOfDay::afternoon,
            .dueAt = 5000,
            .duePrecision = "minute",
            .counterpartEntityID = 16,
            .snoozedUntil = 6000,
            .titleEdited = true,
            .dwellMs = 1234,
            .createdAt = 100,
            .updatedAt = 200,
            .touchedAt = 150,
            .startedAt = 160,
            .doneAt = 170,
            .dayRank = 2,
            .originAccount = "me@example.com",
            .evidenceAt = 180};
  }
  static WorkItemRecord minimal() {
    return {.key = "manual:1",
            .sourceKind = WorkSourceKind::manual,
            .title = "Do it",
            .state = WorkState::queued,
            .createdAt = 1,
            .updatedAt = 1,
            .touchedAt = 1};
  }
};

template <>
struct Samples<WorkContextRecord> {
  static WorkContextRecord full() {
    return {.id = 21,
            .workItemID = 20,
            .snapshotID = 7,
            .kind = "evidence",
            .why = "mentions the report",
            .rule = "same_thread",
            .confidence = 0.7,
            .pinned = true,
            .addedAt = 300};
  }
  static WorkContextRecord minimal() {
    return {.workItemID = 20,
            .snapshotID = 8,
            .kind = "k",
            .why = "w",
            .rule = "r",
            .confidence = 0,
            .addedAt = 1};
  }
};

template <>
struct Samples<WorkItemOrigin> {
  static WorkItemOrigin full() {
    return {.workItemID = 20,
            .app = "Slack",
            .kind = WorkOriginKind::promised,
            .who = "Ana",
            .addedAt = 5,
            .quote = "I'll send it",
            .link = "https://slack.example/x"};
  }
  static WorkItemOrigin minimal() {
    return {.workItemID = 20, .app = "Mail", .kind = WorkOriginKind::asked, .addedAt = 5};
  }
};

template <>
struct Samples<WorkItemKey> {
  static WorkItemKey full() {
    return {.key = "linear:ABC-1",
            .workItemID = 20,
            .source = "linear",
            .app = "Linear",
            .account = "me",
            .externalID = "ABC-1",
            .link = "https://linear.app/x",
            .snapshotID = 7,
            .followupID = 12,
            .kind = "issue",
            .who = "Ana",
            .ownsTitle = true,
            .rule = "import",
            .addedAt = 9};
  }
  static WorkItemKey minimal() {
    return {.key = "k", .workItemID = 20, .source = "s", .rule = "r", .addedAt = 1};
  }
};

template <>
struct Samples<WorkAdmissionRecord> {
  static WorkAdmissionRecord full() {
    return {.id = 22,
            .at = 10,
            .source = "followup",
            .candidateKey = "followup:x",
            .title = "X",
            .outcome = "ask",
            .reason = "unclear",
            .direction = "mine",
            .evidence = "quote",
            .probability = 0.4,
            .servedBy = "model-a",
            .role = "followup_triage",
            .identity = "me",
            .workItemID = 20,
            .snapshotID = 7,
            .followupID = 12,
            .app = "Mail",
            .externalID = "E",
            .policy = "v3",
            .answer = "yes",
            .answeredAt = 11};
  }
  static WorkAdmissionRecord minimal() {
    return {.at = 10,
            .source = "s",
            .candidateKey = "c",
            .title = "t",
            .outcome = "admit",
            .reason = "r",
            .direction = "d",
            .evidence = "e",
            .policy = "p"};
  }
};

template <>
struct Samples<AttentionEventRecord> {
  static AttentionEventRecord full() {
    return {.id = 23,
            .at = 10,
            .kind = "deadline",
            .workItemID = 20,
            .followupID = 12,
            .outcome = "acted",
            .outcomeAt = 11,
            .surface = "island",
            .rank = 1,
            .reason = "due soon"};
  }
  static AttentionEventRecord minimal() { return {.id = 24, .at = 10, .kind = "morning"}; }
};

template <>
struct Samples<WorkCompletionRecord> {
  static WorkCompletionRecord full() {
    return {.id = 25,
            .workItemID = 20,
            .snapshotID = 7,
            .confidence = 0.9,
            .rule = "reply_seen",
            .why = "replied",
            .decided = "auto",
            .outcome = "confirmed",
            .at = 10,
            .outcomeAt = 11,
            .evidenceClass = "reply_sent",
            .evidenceRef = "msg-1",
            .evidenceAt = 9,
            .probability = 0.8,
            .servedBy = "model-a",
            .closedBy = "tavrel",
            .surface = "list",
            .fromState = "doing",
            .toState = "done",
            .undoneBy = "person",
            .undoneSurface = "cli"};
  }
  static WorkCompletionRecord minimal() {
    return {.id = 26,
            .workItemID = 20,
            .confidence = 0.5,
            .rule = "r",
            .why = "w",
            .decided = "pending",
            .at = 10};
  }
};

template <>
struct Samples<WorkLabelRecord> {
  static WorkLabelRecord full() {
    return {.id = 36,
            .day = "2026-12-16",
            .workItemID = 20,
            .candidateKey = "followup:x",
            .label = WorkLabel::shouldHaveBeen,
            .source = "cli",
            .snapshotID = 7,
            .labeledAt = 5};
  }
  static WorkLabelRecord minimal() {
    return {.day = "2026-12-16", .label = WorkLabel::missed, .labeledAt = 5};
  }
};

}  // namespace tavrel::store::testing
