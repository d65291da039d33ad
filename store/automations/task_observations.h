// Task observations: fixed-shape product events about one use of a task feature (question,
// rewrite, dictation, operator), kept in the app-event outbox ("app_events").
//
// An observation carries no text of the task: only identifiers (lower-case version 4 UUIDs),
// fixed words and numbers from closed sets. It is stored as the `wire` member of an envelope
// with the local owner scope (64 lower-case hexadecimal characters); scope and event id are
// the event's identity. The envelope is written compact with every object's keys ascending,
// so the same observation always yields the same text:
//
//   {"local_owner_scope":"…","schema":1,"wire":{"component_version":"gesture_v1",…}}
//
// The row's kind is "task_outcome_observed" for a completion, "task_exposure_observed" for an
// exposure. The builders check nothing; `decodeTaskObservation` checks everything, and the
// insert runs it first.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/enum_texts.h"
#include "store/records/app_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

enum class TaskFamily { question, rewrite, dictation, operator_ };
TAVREL_ENUM_TEXTS(TaskFamily, "question", "rewrite", "dictation", "operator");
enum class TaskStage { completion, exposure };
TAVREL_ENUM_TEXTS(TaskStage, "completion", "exposure");
enum class TaskOutcome {
  answered,
  written,
  unchanged,
  review,
  submitted,
  done,
  refused,
  failed,
  cancelled,
  unconfirmed,
  exposed
};
TAVREL_ENUM_TEXTS(TaskOutcome, "answered", "written", "unchanged", "review", "submitted", "done",
                  "refused", "failed", "cancelled", "unconfirmed", "exposed");
enum class TaskLatency { lt250, lt500, lt1000, lt2000, lt5000, lt15000, lt60000, ge60000, unknown };
TAVREL_ENUM_TEXTS(TaskLatency, "lt_250", "lt_500", "lt_1000", "lt_2000", "lt_5000", "lt_15000",
                  "lt_60000", "ge_60000", "unknown");

struct TaskObservation {
  int64_t schemaVersion = 1;
  std::string eventID{};
  std::string taskID{};
  std::string sessionID{};
  std::string sourceRevision = "unknown";
  std::string componentVersion = "gesture_v1";
  TaskFamily taskFamily = TaskFamily::question;
  TaskStage stage = TaskStage::completion;
  TaskOutcome outcomeCode = TaskOutcome::answered;
  std::string quality = "unknown";
  std::string unknownReason = "not_adjudicated";
  TaskLatency latencyBucket = TaskLatency::unknown;
  std::string samplingPolicy = "task_hash_v1";
  int64_t samplingBasisPoints = 10000;

  static constexpr std::array<std::string_view, 2> kinds = {"task_outcome_observed",
                                                            "task_exposure_observed"};
  static constexpr std::array<std::string_view, 14> keys = {
      "schema_version",  "event_id",
      "task_id",         "session_id",
      "source_revision", "component_version",
      "task_family",     "stage",
      "outcome_code",    "quality",
      "unknown_reason",  "latency_bucket",
      "sampling_policy", "sampling_basis_points"};

  // The ids are lower-cased; a source revision that is not 40 lower-case hexadecimal
  // characters becomes "unknown". Nothing else is checked here.
  static TaskObservation make(std::string_view eventID, std::string_view taskID,
                              std::string_view sessionID,
                              const std::optional<std::string>& sourceRevision, TaskFamily family,
                              TaskStage stage, TaskOutcome outcome, TaskLatency latency,
                              int64_t samplingBasisPoints);
  // A lower-case hyphenated UUID of version 4 and the RFC 4122 variant.
  static bool isUUID(std::string_view s);
  // Exactly `count` bytes, each "0"-"9" or "a"-"f".
  static bool isHex(std::string_view s, size_t count);
  bool isValid() const;
  std::string kind() const { return std::string(kinds[stage == TaskStage::completion ? 0 : 1]); }
  bool operator==(const TaskObservation&) const = default;
};

struct TaskObservationEnvelope {
  int64_t schema = 1;
  std::string localOwnerScope{};
  TaskObservation wire{};

  // The row for the outbox: no id, not sent.
  AppEventRecord record(int64_t at) const;
  bool operator==(const TaskObservationEnvelope&) const = default;
};

// The envelope of a row, or none when the row is not a valid task observation.
std::optional<TaskObservationEnvelope> decodeTaskObservation(const AppEventRecord& record);

// Stores a valid, unsent task observation once, in one write transaction. The same event
// again returns the stored row's id without calling `mayUpload`. Refusals
// (StoreError::invalidArgument, nothing written): "invalid task observation", "conflicting
// task observation identity" (same scope and event id, other row), "task observation queue
// full" (4096 unsent). `mayUpload` false stores the row as sent at its `at`.
int64_t insertTaskObservation(TavrelStore& store, const AppEventRecord& record,
                              const std::function<bool()>& mayUpload);

}  // namespace tavrel::store
