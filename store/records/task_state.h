// The life of an agent task, as the word kept in `tasks.state`.
//
// Seven states, in this order: planning, awaiting approval, running, paused, and the three
// terminal ones, done, failed and cancelled. The stored words follow the contract of
// store/stored_enums.h: exact match, no trimming, no aliases ("awaitingApproval" names no
// state; only "awaiting_approval" does), and any other word gives no state.
//
//   parseTaskState("running");   // TaskState::running
//   parseTaskState("archived");  // none
#pragma once

#include <optional>
#include <string_view>

#include "store/stored_enums.h"

namespace tavrel::store {

enum class TaskState { planning, awaitingApproval, running, paused, done, failed, cancelled };

TAVREL_ENUM_TEXTS(TaskState, "planning", "awaiting_approval", "running", "paused", "done", "failed",
                  "cancelled");

inline std::optional<TaskState> parseTaskState(std::string_view text) {
  return enumFromText<TaskState>(text);
}

// Done, failed and cancelled end a task; the other four are its unfinished states.
constexpr bool isTerminal(TaskState s) {
  return s == TaskState::done || s == TaskState::failed || s == TaskState::cancelled;
}

}  // namespace tavrel::store
