// The day change: the person's answer to the morning proposal, read into a said-command
// reading, turned with the proposed day list into the new day list and the tasks to move,
// close or drop. New titles the person dictates are masked before they enter the change.
// Pure; the app shows the change and writes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "memory/work/said_types.h"
#include "privacy/masker.h"
#include "store/records/work_records.h"

namespace tavrel::memory {

struct WorkDayChange {
  std::vector<store::WorkPlanEntry> today;
  std::vector<int64_t> tomorrow;
  std::vector<int64_t> nextWeek;
  std::vector<int64_t> done;
  std::vector<int64_t> dropped;
  std::vector<int64_t> notATask;
  // The clauses the reader left open, for the caller to report.
  std::vector<std::string> notApplied;
  // The task to begin the day with.
  std::optional<int64_t> start{};
  bool operator==(const WorkDayChange&) const = default;

  static WorkDayChange from(const WorkSay::Reading& reading, const std::vector<int64_t>& proposal,
                            const std::vector<WorkSay::Task>& tasks, const privacy::Masker& masker);
};

}  // namespace tavrel::memory
