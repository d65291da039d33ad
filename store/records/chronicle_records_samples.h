// Sample records of store/records/chronicle_records.h for the stored-record tests
// (store/records/record_samples.h).
#pragma once

#include "store/records/chronicle_records.h"
#include "store/records/record_samples.h"

namespace tavrel::store::testing {

template <>
struct Samples<ChronicleRecord> {
  static ChronicleRecord full() {
    return {.id = 11,
            .level = ChronicleLevel::week,
            .periodStart = 1000,
            .periodEnd = 1999,
            .summaryMD = "# Week\n- did things",
            .topicsJSON = R"(["a/b","c"])",
            .sourceIDs = "[1,2,3]",
            .model = "gpt",
            .builtAt = 2000,
            .state = ChronicleState::stale,
            .provenance = Provenance::confirmed};
  }
  static ChronicleRecord minimal() {
    return {.level = ChronicleLevel::hour,
            .periodStart = 0,
            .periodEnd = 3'599'999,
            .summaryMD = "",
            .sourceIDs = "[]",
            .model = "",
            .builtAt = 1,
            .state = ChronicleState::deleted,
            .provenance = Provenance::inferred};
  }
};

template <>
struct Samples<FollowupRecord> {
  static FollowupRecord full() {
    return FollowupRecord::make({.id = 12,
                                 .kind = FollowupKind::question,
                                 .text = "Send the Q3 report — by Friday!",
                                 .owner = "me",
                                 .counterpartEntityID = 40,
                                 .dueHint = "by Friday",
                                 .status = FollowupStatus::possiblyDone,
                                 .snapshotID = 7,
                                 .createdAt = 100,
                                 .updatedAt = 200,
                                 .factID = 50,
                                 .seenCount = 3,
                                 .lastSeenAt = 300,
                                 .dismissReason = "duplicate",
                                 .dueAt = 400,
                                 .duePrecision = "day",
                                 .provenance = Provenance::confirmed});
  }
  static FollowupRecord minimal() {
    FollowupRecord r = FollowupRecord::make(
        {.kind = FollowupKind::todo, .text = "x", .snapshotID = 7, .createdAt = 1, .updatedAt = 2});
    r.lastSeenAt.reset();
    return r;
  }
};

}  // namespace tavrel::store::testing
