// The parts of the list document that describe the list as a whole: the counts, the list
// events since a revision the reader named, and the person's attention mode.
//
//   counts  {"listed", "high", "middle", "check_done", "check_stale", "kept_low", "folded",
//            "abandoned"}, each a required integer
//   event   {"id", "t", "kind", "task_id", "data"}; "data" is any JSON value, null
//            included, but must be present
#pragma once

#include <cstdint>
#include <optional>

#include "list-kit/list_json.h"

namespace tavrel::listkit::list {

struct EventKindWords {
  enum Case {
    start,
    add,
    back,
    unsnoozed,
    snoozed,
    mark,
    close,
    leave,
    reorder,
    rightNow,
    wouldPush,
    pushHeld,
    said,
    saidUndo,
    merge,
    unmerge
  };
  static constexpr std::string_view words[] = {"start",   "add",       "back",       "unsnoozed",
                                               "snoozed", "mark",      "close",      "leave",
                                               "reorder", "right_now", "would_push", "push_held",
                                               "said",    "said_undo", "merge",      "unmerge"};
};
using EventKind = ListKitEnum<EventKindWords>;

struct ModeWords {
  enum Case { focused, searching, passive, browsing, low, away };
  static constexpr std::string_view words[] = {"focused",  "searching", "passive",
                                               "browsing", "low",       "away"};
};
using Mode = ListKitEnum<ModeWords>;

struct Counts {
  int64_t listed = 0;      // "listed": items on the list
  int64_t high = 0;        // "high"
  int64_t middle = 0;      // "middle"
  int64_t checkDone = 0;   // "check_done"
  int64_t checkStale = 0;  // "check_stale"
  int64_t keptLow = 0;     // "kept_low": kept low, below the list
  int64_t folded = 0;      // "folded": left off as part of another
  int64_t abandoned = 0;   // "abandoned"

  static Counts fromJSON(const PyJSON& json, const ListPath& at = {});
  static Counts fromJSON(PyJSON&& json, const ListPath& at = {});
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const Counts&, const Counts&) = default;
};

// One entry of the list's event log; identified by its id.
struct ListEvent {
  int64_t id = 0;                 // "id"
  double t = 0;                   // "t"
  EventKind kind;                 // "kind"
  std::optional<int64_t> taskID;  // "task_id"
  PyJSON data;                    // "data": the event's details, uninterpreted

  static ListEvent fromJSON(const PyJSON& json, const ListPath& at = {});
  static ListEvent fromJSON(PyJSON&& json, const ListPath& at = {});
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const ListEvent&, const ListEvent&) = default;
};

}  // namespace tavrel::listkit::list
