// Sample records of store/records/time_records.h for the stored-record tests
// (store/records/record_samples.h).
#pragma once

#include "store/records/record_samples.h"
#include "store/records/time_records.h"

namespace tavrel::store::testing {

template <>
struct Samples<TimeLedgerRecord> {
  static TimeLedgerRecord full() {
    return {.id = 2,
            .startedAt = 100,
            .endedAt = 200,
            .appBundleID = "com.apple.Safari",
            .appName = "Safari",
            .domain = "example.com",
            .url = "https://example.com/",
            .windowTitle = "Example",
            .documentPath = "/tmp/x",
            .snapshotID = 9};
  }
  static TimeLedgerRecord minimal() {
    return {.startedAt = 100, .endedAt = 200, .appBundleID = "app"};
  }
};

template <>
struct Samples<TimeRuleRecord> {
  static TimeRuleRecord full() {
    return {.id = 5, .project = "Tavrel", .match = R"({"domain":"example.com"})", .priority = 3};
  }
  static TimeRuleRecord minimal() { return {.project = "P", .match = "{}"}; }
};

template <>
struct Samples<ExclusionRecord> {
  static ExclusionRecord full() {
    return {.id = 6,
            .kind = ExclusionKind::titlePattern,
            .pattern = "*bank*",
            .builtin = true,
            .addedAt = 77};
  }
  static ExclusionRecord minimal() {
    return {.kind = ExclusionKind::app, .pattern = "com.x", .addedAt = 1};
  }
};

template <>
struct Samples<ScheduleRecord> {
  static ScheduleRecord full() {
    return {.id = 8,
            .kind = ScheduleKind::briefMorning,
            .cron = "0 8 * * *",
            .prompt = "Morning brief",
            .lastRun = 1234,
            .enabled = false,
            .retrySlot = 5678};
  }
  static ScheduleRecord minimal() { return {.kind = ScheduleKind::weekly, .cron = "0 9 * * 1"}; }
};

}  // namespace tavrel::store::testing
