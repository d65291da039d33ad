// Sample records of store/records/snapshot_records.h for the stored-record tests
// (store/records/record_samples.h).
#pragma once

#include "store/records/record_samples.h"
#include "store/records/snapshot_records.h"

namespace tavrel::store::testing {

template <>
struct Samples<SnapshotRecord> {
  static SnapshotRecord full() {
    return SnapshotRecord::make({.id = 7,
                                 .sessionID = 3,
                                 .capturedAt = 1'700'000'000'000,
                                 .lastSeenAt = 1'700'000'005'000,
                                 .appBundleID = "com.apple.Safari",
                                 .appName = "Safari",
                                 .windowTitle = "Café — notes/draft",
                                 .url = "https://example.com/a?b=c",
                                 .documentPath = "/Users/me/doc.txt",
                                 .domain = "example.com",
                                 .text = "Hello \"world\"\nnaïve",
                                 .focusedRole = "AXTextArea",
                                 .focusedLabel = "Body",
                                 .focusedValue = "typed",
                                 .focusedPath = "window/group/text",
                                 .selectedText = "world",
                                 .maskedKinds = R"(["card","email"])",
                                 .source = SnapshotSource::backgroundRead,
                                 .revision = 3,
                                 .truncated = true,
                                 .editedAt = 1'700'000'009'000});
  }
  static SnapshotRecord minimal() {
    return SnapshotRecord::make(
        {.capturedAt = 1000, .appBundleID = "app", .appName = "App", .text = "t"});
  }
};

template <>
struct Samples<SessionRecord> {
  static SessionRecord full() {
    return {.id = 4,
            .startedAt = 10,
            .endedAt = 20,
            .appBundleID = "com.googlecode.iterm2",
            .key = "iterm|window",
            .digestJSON = R"({"summary":"x"})",
            .digestState = DigestState::done,
            .kind = SessionKind::agent};
  }
  static SessionRecord minimal() { return {.startedAt = 10, .appBundleID = "app", .key = "k"}; }
};

}  // namespace tavrel::store::testing
