// The task a draft belongs to: for a window the person is writing in (its app, its site and
// its text, the draft included), the one open task the window is clearly about, rendered as
// one line: the title in straight double quotes and, when the task is due, the due date
// worded to its precision.
//
// A task is picked only when the choice is clear: the single best match of confidence 0.45
// or more, or among equally good matches the single task being done now. A tie is never
// broken by order.
//
//   auto line = WorkDraftTask::line(window, store, now, "Europe/Berlin");
//   // "\"Send the deck\", due Friday 7 March 2025, 17:00"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records/work_records.h"
#include "store/tavrel_store.h"

namespace tavrel::memory::WorkDraftTask {

// The window being written in.
struct Window {
  std::string appBundleID;
  // The site's domain, for a browser window.
  std::optional<std::string> domain;
  // The window's text, the draft included.
  std::string text;
  bool operator==(const Window&) const = default;
};

// The task the window is about, or none when no choice is clear.
std::optional<store::WorkItemRecord> pick(const Window& window,
                                          const std::vector<store::WorkItemRecord>& open);

// The task as one line, its due date in `zoneID` (an ICU zone id; empty: the host's zone).
std::string line(const store::WorkItemRecord& item, std::string_view zoneID);

// Reads the first 200 open tasks awake at `now`, picks one and renders it; none when no task
// is clear. Store errors propagate.
std::optional<std::string> line(const Window& window, store::TavrelStore& store, int64_t now,
                                std::string_view zoneID);

}  // namespace tavrel::memory::WorkDraftTask
