// Sample records of store/records/memory_records.h for the stored-record tests
// (store/records/record_samples.h).
#pragma once

#include "store/records/memory_records.h"
#include "store/records/record_samples.h"

namespace tavrel::store::testing {

template <>
struct Samples<MemoryReviewRecord> {
  static MemoryReviewRecord full() {
    return {.id = 30,
            .startedAt = 1,
            .finishedAt = 2,
            .dryRun = true,
            .stuck = 3,
            .warmed = 4,
            .cooled = 5,
            .staled = 6,
            .gone = 7,
            .evidenceDropped = 8,
            .backupPath = "/backups/tavrel-x.sqlite",
            .vacuumed = true,
            .reportJSON = R"({"ok":true})",
            .replayed = 9,
            .replayOverruled = 10,
            .followupsDismissed = 11,
            .entitiesGone = 12,
            .pagesBuilt = 13};
  }
  static MemoryReviewRecord minimal() {
    return {.startedAt = 1, .finishedAt = 2, .reportJSON = "{}"};
  }
};

template <>
struct Samples<MemoryGoldLabelRecord> {
  static MemoryGoldLabelRecord full() {
    return {.id = 31,
            .snapshotID = 7,
            .revision = 2,
            .textHash = "abc",
            .offset = 4,
            .length = 5,
            .kind = "task_mine",
            .labelSource = "person",
            .policyVersion = "p1",
            .note = "clear",
            .createdAt = 6};
  }
  static MemoryGoldLabelRecord minimal() {
    return {.snapshotID = 7,
            .revision = 1,
            .textHash = "h",
            .offset = 0,
            .length = 1,
            .kind = "fact",
            .labelSource = "cli",
            .createdAt = 1};
  }
};

template <>
struct Samples<MemoryGapRecord> {
  static MemoryGapRecord full() {
    return {.id = 32,
            .askedAt = 5,
            .question = "When is the launch?",
            .questionKey = "when is the launch",
            .wordsJSON = R"(["launch"])",
            .reason = "no_fact_no_citation",
            .askedCount = 3,
            .reviewedAt = 9};
  }
  static MemoryGapRecord minimal() {
    return {.askedAt = 5, .question = "q", .questionKey = "q", .reason = "no_fact_no_citation"};
  }
};

template <>
struct Samples<FollowupRefusalRecord> {
  static FollowupRefusalRecord full() { return {.textKey = "send the report", .refusedAt = 5}; }
  static FollowupRefusalRecord minimal() { return {.textKey = "x", .refusedAt = 1}; }
};

template <>
struct Samples<ForgottenEntityRecord> {
  static ForgottenEntityRecord full() {
    return {.id = 33, .type = EntityType::org, .normalizedKey = "acme", .forgottenAt = 5};
  }
  static ForgottenEntityRecord minimal() {
    return {.type = EntityType::person, .normalizedKey = "ana", .forgottenAt = 1};
  }
};

template <>
struct Samples<RemaskState> {
  static RemaskState full() {
    return {.rulesVersion = 3, .snapshotCursor = 100, .ledgerCursor = 50, .updatedAt = 9};
  }
  static RemaskState minimal() { return {.rulesVersion = 0}; }
};

}  // namespace tavrel::store::testing
