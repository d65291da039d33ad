// Fixtures of the stored-record tests: a migrated in-memory database and sample records.
#pragma once

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/database.h"
#include "store/calls/app_records.h"
#include "store/capture/time_records.h"
#include "store/entities/entity_records.h"
#include "store/flow/flow_records.h"
#include "store/labels/invocation_record.h"
#include "store/memory/chronicle_records.h"
#include "store/memory/fact_records.h"
#include "store/memory/job_record.h"
#include "store/memory/memory_records.h"
#include "store/schema/migrator.h"
#include "store/snapshots/snapshot_records.h"
#include "store/work/work_records.h"

namespace tavrel::store::testing {

// A private in-memory database with the full schema. With `foreignKeys` false the sample
// rows need not point at existing rows.
// The schema is migrated once per test program and copied into each new database.
inline std::unique_ptr<platform::Database> migratedDatabase(bool foreignKeys = true) {
  static std::once_flag once;
  static std::string image;
  std::call_once(once, [] {
    platform::Database source(":memory:", platform::DatabaseConfiguration{});
    storeMigrator().migrate(source);
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(source.raw(), "main", &size, 0);
    if (bytes == nullptr) throw std::runtime_error("cannot serialise the migrated schema");
    image.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    sqlite3_free(bytes);
  });
  platform::DatabaseConfiguration configuration;
  configuration.foreignKeysEnabled = foreignKeys;
  auto db = std::make_unique<platform::Database>(":memory:", configuration);
  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(image.size()));
  std::memcpy(copy, image.data(), image.size());
  int rc = sqlite3_deserialize(db->raw(), "main", copy, static_cast<sqlite3_int64>(image.size()),
                               static_cast<sqlite3_int64>(image.size()),
                               SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot load the migrated schema");
  return db;
}

// Sample records: `full` sets every field (optionals present, non-ASCII text included);
// `minimal` leaves every optional absent.
template <class R>
struct Samples;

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

template <>
struct Samples<IdentityFactRecord> {
  static IdentityFactRecord full() {
    return {.id = 13,
            .category = IdentityCategory::relationship,
            .fact = "Works with Ana",
            .provenance = Provenance::confirmed,
            .confidence = 0.75,
            .evidence = "[1,2]",
            .userLocked = true,
            .updatedAt = 99};
  }
  static IdentityFactRecord minimal() {
    return {.category = IdentityCategory::role,
            .fact = "Engineer",
            .provenance = Provenance::inferred,
            .confidence = 0.5,
            .updatedAt = 1};
  }
};

template <>
struct Samples<WritingRuleRecord> {
  static WritingRuleRecord full() {
    return {.id = 14,
            .tier = WritingRuleTier::learned,
            .rule = "No exclamation marks",
            .checker = "regex:!",
            .scope = "mail",
            .createdAt = 5,
            .enabled = false};
  }
  static WritingRuleRecord minimal() {
    return {.tier = WritingRuleTier::stated, .rule = "Be brief", .createdAt = 5};
  }
};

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

template <>
struct Samples<EntityRecord> {
  static EntityRecord full() {
    return {.id = 16,
            .type = EntityType::project,
            .canonicalName = "Tavrel",
            .aliasesJSON = R"(["tv","t/v"])",
            .pageMD = "# Tavrel",
            .pageBuiltAt = 10,
            .confidence = 0.9,
            .userLocked = true,
            .firstSeenAt = 1,
            .lastSeenAt = 2,
            .tier = EntityTier::page,
            .pageProvenance = Provenance::confirmed,
            .pageSourcesDeletedAt = 3};
  }
  static EntityRecord minimal() {
    return {.type = EntityType::person,
            .canonicalName = "Ana",
            .aliasesJSON = "[]",
            .confidence = 0.5,
            .firstSeenAt = 1,
            .lastSeenAt = 1,
            .tier = EntityTier::candidate,
            .pageProvenance = Provenance::inferred};
  }
};

template <>
struct Samples<EntityMentionRecord> {
  static EntityMentionRecord full() {
    return {.entityID = 16,
            .snapshotID = 7,
            .sessionID = 3,
            .surface = "Ana's",
            .weight = 0.6,
            .sourceClass = SourceClass::work,
            .located = false};
  }
  static EntityMentionRecord minimal() {
    return {.entityID = 16, .snapshotID = 8, .weight = 1.0, .located = true};
  }
};

template <>
struct Samples<EntityLinkRecord> {
  static EntityLinkRecord full() {
    return {.fromID = 16,
            .toID = 17,
            .relation = EntityRelation::discussedWith,
            .weight = 2.5,
            .evidence = "[7,8]",
            .evidenceText = "talked to Ana",
            .sessionID = 3,
            .confidence = 0.8,
            .extractorVersion = "entities/2",
            .sourceClass = SourceClass::conversation};
  }
  static EntityLinkRecord minimal() {
    return {.fromID = 16,
            .toID = 17,
            .relation = EntityRelation::related,
            .weight = 1,
            .evidence = "[]",
            .confidence = 0.5};
  }
};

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

template <>
struct Samples<InvocationRecord> {
  static InvocationRecord full() {
    return {.id = 34,
            .at = 1000,
            .gesture = "double_tap",
            .appBundleID = "com.apple.mail",
            .domain = "mail.example.com",
            .focusedRole = "AXTextArea",
            .register_ = "formal",
            .fieldChars = 120,
            .selectionChars = 10,
            .prior = "polish_field",
            .act = "rewrite_selection",
            .source = "model",
            .proposed = "rewrite_selection",
            .confidence = 0.85,
            .model = "m-1",
            .latencyMs = 300,
            .candidateSet = "a|b",
            .policyVersion = "p2",
            .questionVersion = "q3",
            .labelID = 77,
            .outcome = "written",
            .totalMs = 900,
            .correction = "confirmed",
            .correctionAt = 2000};
  }
  static InvocationRecord minimal() {
    return {.at = 1000,
            .gesture = "tap",
            .appBundleID = "app",
            .focusedRole = "",
            .register_ = "unknown",
            .prior = "do_task",
            .act = "do_task",
            .source = "rules",
            .candidateSet = "",
            .policyVersion = "p",
            .questionVersion = "q"};
  }
};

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
