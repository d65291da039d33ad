// Sample records of store/records/job_record.h for the stored-record tests
// (store/records/record_samples.h).
#pragma once

#include "store/records/job_record.h"
#include "store/records/record_samples.h"

namespace tavrel::store::testing {

template <>
struct Samples<JobRecord> {
  static JobRecord full() {
    return {.id = 15,
            .kind = JobKind::memoryReview,
            .targetID = 86'400'000,
            .state = JobState::failed,
            .attempts = 2,
            .runAfter = 1000,
            .lastError = "boom",
            .claimedAt = 900};
  }
  static JobRecord minimal() {
    return {.kind = JobKind::vacuum, .state = JobState::queued, .runAfter = 0};
  }
};

}  // namespace tavrel::store::testing
