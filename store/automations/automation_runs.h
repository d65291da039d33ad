// The log of automation runs: one row of "automation_runs" per run an automation made.
//
// A run belongs to its automation (deleted with it) and may name the task it started (the
// reference is cleared when that task is deleted). `status` is the app's own word; the store
// gives meaning only to "ok" and "failed", the runs that delivered something.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/database.h"
#include "platform/record.h"
#include "store/records/task_state.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

struct AutomationRunRecord {
  int64_t id = 0;
  int64_t automationID = 0;
  std::optional<int64_t> taskID{};
  int64_t ranAt = 0;
  std::string status{};
  std::optional<std::string> summary{};
  std::optional<std::string> error{};

  static constexpr std::string_view databaseTableName = "automation_runs";
  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = AutomationRunRecord;
    return std::tuple{member("id", &R::id),          member("automation_id", &R::automationID),
                      member("task_id", &R::taskID), member("ran_at", &R::ranAt),
                      member("status", &R::status),  member("summary", &R::summary),
                      member("error", &R::error)};
  }
  TAVREL_STORED_RECORD(AutomationRunRecord)
};

// A run with the current state of the task it started: none when it started none, the task
// is gone, or its state word is unknown.
struct AutomationRunExecution {
  AutomationRunRecord run;
  std::optional<TaskState> taskState;

  int64_t id() const { return run.id; }
  bool executionFailed() const { return taskState == TaskState::failed; }
  bool operator==(const AutomationRunExecution&) const = default;
};

// Inserts the run (its id ignored) and returns the new row id.
int64_t insertAutomationRun(TavrelStore& store, const AutomationRunRecord& run);
// Newest first, of one automation or of all. A negative limit is refused
// (StoreError::invalidArgument).
std::vector<AutomationRunRecord> automationRuns(TavrelStore& store,
                                                std::optional<int64_t> automationID, int64_t limit);
// One automation's runs, newest first, each with its task's current state; no run is left
// out. A negative limit is refused.
std::vector<AutomationRunExecution> automationRunExecutions(TavrelStore& store,
                                                            int64_t automationID, int64_t limit);
std::vector<AutomationRunRecord> exportAutomationRuns(TavrelStore& store);

}  // namespace tavrel::store
