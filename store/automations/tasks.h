// The agent tasks of the app database: create, read and list tasks, move them between
// states, set their plan, usage and messages, reopen and delete them, add and list their
// steps, and export the three task tables whole.
//
// Every read is one read transaction and every write one write transaction under the
// store's write lease, so a multi-statement write (`finishTask`, `appendTaskUserMessage`,
// `insertTaskStepWithUsage`) lands whole or not at all. An update that addresses no task
// throws StoreError::notFound("tasks", id). A limited read refuses a negative limit with
// StoreError::invalidArgument naming the operation; 0 gives no rows.
//
// Rows that are not a task (unknown source or state word) or not a step (unknown outcome)
// are left out after the query, so a page can be shorter than its limit.
//
// Timestamps follow the state write (`setTaskState`):
// - entering "running" with a time sets `started_at` once; a later start keeps the first;
// - entering done, failed or cancelled with a time sets `finished_at` to that time;
// - entering any unfinished state clears `finished_at`, so a task that runs again is never
//   listed as finished;
// - a summary or error is written only when given; the resume token is always replaced
//   (a call without one clears it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/database.h"
#include "store/records/task_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// The cursor of `tasks`: the last task of the previous page.
struct TaskCursor {
  int64_t createdAt = 0;
  int64_t id = 0;
};

// ---- Reads ----

std::optional<TaskRecord> task(TavrelStore& store, int64_t id);
// Newest first (created_at, then id, descending), optionally of one state, strictly after
// the cursor.
std::vector<TaskRecord> tasks(TavrelStore& store, std::optional<TaskState> state, int64_t limit,
                              std::optional<TaskCursor> before = std::nullopt);
// Tasks whose finished_at lies in [from, to], oldest finish first, ties by id.
std::vector<TaskRecord> terminalTasks(TavrelStore& store, int64_t from, int64_t to, int64_t limit);
// Every task in an unfinished state, oldest first.
std::vector<TaskRecord> unfinishedTasks(TavrelStore& store);
// The task's steps by ordinal, then id.
std::vector<TaskStepRecord> taskSteps(TavrelStore& store, int64_t taskID);
// The stored screenshot paths of one task's steps, or of every step, by step id.
std::vector<std::string> taskScreenshotPaths(TavrelStore& store,
                                             std::optional<int64_t> taskID = std::nullopt);
std::vector<TaskRecord> exportTasks(TavrelStore& store);
std::vector<TaskStepRecord> exportTaskSteps(TavrelStore& store);
std::vector<TaskWritebackRecord> exportTaskWritebacks(TavrelStore& store);

// ---- Writes ----

// Inserts the task (its `id` ignored) and returns the new row id.
int64_t insertTask(TavrelStore& store, const TaskRecord& task);
// The state write, alone in one write transaction.
void setTaskState(TavrelStore& store, int64_t id, TaskState state, std::optional<int64_t> at,
                  const std::optional<std::string>& summary = std::nullopt,
                  const std::optional<std::string>& error = std::nullopt,
                  const std::optional<std::string>& resumeToken = std::nullopt);
// Inside the caller's write: the state write on its connection.
void setTaskState(platform::Database& db, int64_t id, TaskState state, std::optional<int64_t> at,
                  const std::optional<std::string>& summary,
                  const std::optional<std::string>& error,
                  const std::optional<std::string>& resumeToken);
// Replaces the usage counters, then runs the state write, in one transaction.
void finishTask(TavrelStore& store, int64_t id, TaskState state, std::optional<int64_t> at,
                const std::optional<std::string>& summary, const std::optional<std::string>& error,
                const std::optional<std::string>& resumeToken, int64_t steps, int64_t actions,
                int64_t tokens);
void setTaskPlan(TavrelStore& store, int64_t id, const std::optional<std::string>& planJSON,
                 const std::vector<std::string>& approvedToolkits);
// Replaces (never adds to) the three usage counters.
void setTaskUsage(TavrelStore& store, int64_t id, int64_t steps, int64_t actions, int64_t tokens);
// Appends the message to the task's list (an unreadable stored list counts as empty).
void appendTaskUserMessage(TavrelStore& store, const TaskUserMessage& message, int64_t taskID);
// Sets the task running again from any state: clears finished_at, the summary, the error
// and the resume token, and sets started_at to `at` unless already set.
void reopenTask(TavrelStore& store, int64_t id, int64_t at);
// Deletes the task with its steps and write-back marker; a missing id is not an error.
void deleteTask(TavrelStore& store, int64_t id);
// Inserts the step (its `id` ignored; the task is not looked up) and returns its row id.
int64_t insertTaskStep(TavrelStore& store, const TaskStepRecord& step);
// Inside the caller's write: the step insert on its connection.
int64_t insertTaskStep(platform::Database& db, const TaskStepRecord& step);
// In one transaction: checks the step's task exists (notFound, nothing written), inserts
// the step and replaces the task's usage counters.
int64_t insertTaskStepWithUsage(TavrelStore& store, const TaskStepRecord& step, int64_t steps,
                                int64_t actions, int64_t tokens);

// Refuses a negative `limit` with StoreError::invalidArgument naming `operation`.
void checkLimit(int64_t limit, std::string_view operation);

}  // namespace tavrel::store
