// Screen lists folded into the work list: the acceptance checks of a model's answer, and
// `apply`, which adds, refreshes, schedules and closes work items from the rows of one
// reading.
//
// A model's answer is taken whole or not at all: at most 40 tasks, each copied from the
// window (its normalised title occurs in the window's normalised text), none an app's own
// button or heading, each due day a real "yyyy-MM-dd" day from 60 days before to 366 days
// after the capture day.
//
// `apply` never removes what a reading does not show. It closes a task only when the rules
// read the tick and the stored window, read again, shows it ticked too; a model's tick never
// closes anything. A new item and its first context row are written in one transaction, so
// an item never stands without the sentence that says where it was seen.
//
//   auto rows = WorkScreenLists::readByRule(reader, s.text, s.capturedAt, zone);
//   auto outcome = WorkScreenLists::apply(*rows, reader.app, *s.id, store, now, "2025-03-04");
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "llm/json_value.h"
#include "llm/models.h"
#include "memory/work/work_screen_lists.h"
#include "store/tavrel_store.h"

namespace tavrel::memory::WorkScreenLists {

// The role of every model reading, the time one reading may take, and the least time between
// two readings (the caller owns the timing).
inline constexpr llm::ModelRole role = llm::ModelRole::workScreenTasks;
inline constexpr int64_t deadlineMs = 15'000;
inline constexpr int64_t modelEveryMs = 600'000;

// The model's answer.
struct Output {
  struct Task {
    std::string title;
    bool done = false;
    // "yyyy-MM-dd", or none.
    std::optional<std::string> due;
    bool today = false;
    bool operator==(const Task&) const = default;
  };
  std::vector<Task> tasks;
  bool operator==(const Output&) const = default;
};

// The structured-output schema of the answer ("work_screen_tasks").
const llm::JSONValue& schema();
// Normalised texts of app buttons, headings and calendar placeholders, never a task.
const std::set<std::string>& furniture();

// What `apply` did.
struct Outcome {
  int64_t added = 0;
  int64_t updated = 0;
  int64_t completed = 0;
  int64_t scheduled = 0;
  bool operator==(const Outcome&) const = default;
};

// The rows of an answer that passes every check against the window text the model saw;
// none when any check fails.
std::optional<std::vector<Row>> accept(const Output& output, std::string_view text,
                                       int64_t capturedAt, std::string_view zoneID);

// Folds the rows of one reading of snapshot `snapshotID` into the work list; `today` is the
// work list's day ("yyyy-MM-dd"). Store errors propagate; rows before the error stay applied.
Outcome apply(const std::vector<Row>& rows, App app, int64_t snapshotID, store::TavrelStore& store,
              int64_t now, std::string_view today);

// Where a task was seen: "On My Day in Microsoft To Do.", "In Work in Todoist.", "On your
// list in your calendar."
std::string why(const Row& row, App app);

}  // namespace tavrel::memory::WorkScreenLists
