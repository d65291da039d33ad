// Sample records of store/records/app_records.h for the stored-record tests
// (store/records/record_samples.h).
#pragma once

#include "store/records/app_records.h"
#include "store/records/record_samples.h"

namespace tavrel::store::testing {

template <>
struct Samples<AppEventRecord> {
  static AppEventRecord full() {
    return {.id = 35, .at = 5, .kind = "opened", .propsJSON = R"({"a":1})", .sentAt = 6};
  }
  static AppEventRecord minimal() { return {.at = 5, .kind = "k", .propsJSON = "{}"}; }
};

template <>
struct Samples<NotifySenderRecord> {
  static NotifySenderRecord full() {
    return {.sender = "claude",
            .allowed = false,
            .sound = "Glass",
            .firstSeenAt = 1,
            .lastSeenAt = 2,
            .sentCount = 3,
            .blockedCount = 4};
  }
  static NotifySenderRecord minimal() {
    return {.sender = "ci", .firstSeenAt = 1, .lastSeenAt = 1};
  }
};

}  // namespace tavrel::store::testing
