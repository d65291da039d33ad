// Agent tasks as stored values: the rows of "tasks", "task_steps" and "task_writebacks", the
// words of their enumerations, and the codecs of the columns that keep a list as JSON text.
//
// A task is a piece of work the user hands to an agent (by voice, typing, an automation, a
// trigger, a remote channel or MCP). The store keeps its words, plan and budgets as opaque
// text and follows it through its states (store/records/task_state.h) and its usage.
//
// Three columns of "tasks" hold a list as JSON text, written only by the encoders below:
//
//   approved_toolkits     encodeStrings: compact array of strings, "/" escaped as "\/"
//   context_snapshot_ids  encodeIDs: "[" + decimal ids joined by "," + "]", no spaces
//   user_messages_json    encodeUserMessages: array of {"id","text","createdAt"} objects
//
// Reading never fails: NULL, the empty text or anything that is not such an array (one bad
// element is enough) reads as an empty list.
//
// Row reading: a "tasks" row whose `source` or `state` is not a word of its enumeration is
// not a task (`taskFromRow` gives none, lists leave it out); `mode` reads as guide only for
// "guide", as perform for anything else or NULL. A "task_steps" row whose `outcome` is not
// a StepOutcome word is not a step.
//
// JSON: the keys are the column names, except the messages, which go under "user_messages"
// as an array of message objects; the lists are JSON arrays, not text. Absent optionals are
// left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/database.h"
#include "platform/json.h"
#include "platform/record.h"
#include "store/records/task_state.h"

namespace tavrel::store {

// Where a task came from.
enum class TaskSource { voice, typed, automation, trigger, remote, mcp };
TAVREL_ENUM_TEXTS(TaskSource, "voice", "typed", "automation", "trigger", "remote", "mcp");

// Whether the user is at hand while the task runs (voice, typed, remote, MCP).
constexpr bool isAttended(TaskSource s) {
  return s == TaskSource::voice || s == TaskSource::typed || s == TaskSource::remote ||
         s == TaskSource::mcp;
}
// Whether the user may take the task over (only tasks they asked for in person).
constexpr bool allowsTakeover(TaskSource s) {
  return s == TaskSource::voice || s == TaskSource::typed;
}

// Carry the work out ("do"), or guide the user through it ("guide").
enum class TaskMode { perform, guide };
TAVREL_ENUM_TEXTS(TaskMode, "do", "guide");

// How one step went.
enum class StepOutcome { ok, unverified, failed, denied, skipped };
TAVREL_ENUM_TEXTS(StepOutcome, "ok", "unverified", "failed", "denied", "skipped");

// A message the user added to a task. JSON keys "id", "text", "createdAt" (all required);
// the id is written upper case and read in either case.
struct TaskUserMessage {
  // Upper-case hyphenated UUID.
  std::string id{};
  std::string text{};
  int64_t createdAt = 0;

  json::Value toJSON() const;
  // Throws DecodingError on a missing key, a wrong type or an id that is not a UUID.
  static TaskUserMessage fromJSON(const json::Value& value);
  bool operator==(const TaskUserMessage&) const = default;
};

// One row of "tasks".
struct TaskRecord {
  int64_t id = 0;
  int64_t createdAt = 0;
  // When the task first entered "running"; kept once set.
  std::optional<int64_t> startedAt{};
  // When it reached a terminal state; cleared whenever it leaves one.
  std::optional<int64_t> finishedAt{};
  TaskSource source = TaskSource::typed;
  std::optional<int64_t> automationID{};
  std::string utterance{};
  TaskMode mode = TaskMode::perform;
  std::optional<std::string> planJSON{};
  TaskState state = TaskState::planning;
  std::string budgetsJSON{};
  std::vector<std::string> approvedToolkits{};
  std::vector<int64_t> contextSnapshotIDs{};
  std::vector<TaskUserMessage> userMessages{};
  std::optional<std::string> resultSummary{};
  std::optional<std::string> error{};
  std::optional<std::string> resumeToken{};
  int64_t stepsUsed = 0;
  int64_t actionsUsed = 0;
  int64_t tokensUsed = 0;

  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = TaskRecord;
    return std::tuple{member("id", &R::id),
                      member("created_at", &R::createdAt),
                      member("started_at", &R::startedAt),
                      member("finished_at", &R::finishedAt),
                      member("source", &R::source),
                      member("automation_id", &R::automationID),
                      member("utterance", &R::utterance),
                      member("mode", &R::mode),
                      member("plan_json", &R::planJSON),
                      member("state", &R::state),
                      member("budgets_json", &R::budgetsJSON),
                      member("approved_toolkits", &R::approvedToolkits),
                      member("context_snapshot_ids", &R::contextSnapshotIDs),
                      member("user_messages_json", &R::userMessages).json("user_messages"),
                      member("result_summary", &R::resultSummary),
                      member("error", &R::error),
                      member("resume_token", &R::resumeToken),
                      member("steps_used", &R::stepsUsed),
                      member("actions_used", &R::actionsUsed),
                      member("tokens_used", &R::tokensUsed)};
  }
  TAVREL_RECORD(TaskRecord)
};

// One row of "task_steps"; deleted with its task.
struct TaskStepRecord {
  int64_t id = 0;
  int64_t taskID = 0;
  int64_t ordinal = 0;
  std::optional<int64_t> planStep{};
  std::string goal{};
  std::string surface{};
  std::optional<std::string> backend{};
  std::optional<std::string> actionJSON{};
  StepOutcome outcome = StepOutcome::ok;
  std::optional<std::string> evidence{};
  std::optional<std::string> error{};
  int64_t durationMs = 0;
  // A screenshot file taken for the step. Stored as given: whoever deletes these files must
  // first check that the path lies in the app's own screenshot folder.
  std::optional<std::string> screenshotPath{};
  int64_t startedAt = 0;

  static constexpr std::string_view databaseTableName = "task_steps";
  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = TaskStepRecord;
    return std::tuple{member("id", &R::id),
                      member("task_id", &R::taskID),
                      member("ordinal", &R::ordinal),
                      member("plan_step", &R::planStep),
                      member("goal", &R::goal),
                      member("surface", &R::surface),
                      member("backend", &R::backend),
                      member("action_json", &R::actionJSON),
                      member("outcome", &R::outcome),
                      member("evidence", &R::evidence),
                      member("error", &R::error),
                      member("duration_ms", &R::durationMs),
                      member("screenshot_path", &R::screenshotPath),
                      member("started_at", &R::startedAt)};
  }
  TAVREL_STORED_RECORD(TaskStepRecord)
};

// One row of "task_writebacks": the task's write-back ran at `writtenAt`.
struct TaskWritebackRecord {
  int64_t taskID = 0;
  int64_t writtenAt = 0;

  static constexpr std::string_view databaseTableName = "task_writebacks";
  static constexpr auto members() {
    using R = TaskWritebackRecord;
    return std::tuple{member("task_id", &R::taskID), member("written_at", &R::writtenAt)};
  }
  TAVREL_STORED_RECORD(TaskWritebackRecord)
};

// ---- Column codecs (pure; never throw) ----

std::string encodeStrings(const std::vector<std::string>& strings);
std::vector<std::string> decodeStrings(const std::optional<std::string>& text);
std::string encodeUserMessages(const std::vector<TaskUserMessage>& messages);
std::vector<TaskUserMessage> decodeUserMessages(const std::optional<std::string>& text);
std::string encodeIDs(const std::vector<int64_t>& ids);
std::vector<int64_t> decodeIDs(const std::optional<std::string>& text);

// ---- Row readers ----

// The task of a "tasks" row (all columns), or none when its source or state word is unknown.
std::optional<TaskRecord> taskFromRow(const platform::Row& row);
// The step of a "task_steps" row, or none when its outcome word is unknown.
std::optional<TaskStepRecord> taskStepFromRow(const platform::Row& row);

}  // namespace tavrel::store

namespace tavrel {
template <class T>
struct JSONCoding;

template <>
struct JSONCoding<store::TaskUserMessage> {
  static json::Value encode(const store::TaskUserMessage& message) { return message.toJSON(); }
  static store::TaskUserMessage decode(const json::Value& value, std::vector<std::string>& path);
};
}  // namespace tavrel
