// The rows of items that are not on the list at the moment: "snoozed" (put away until a
// later time) and "closed_recent" (closed lately). A row repeats the item's identity and a
// few of its descriptive fields and holds the acts that wake the item or undo the change.
//
//   snoozed  {"id", "key", "title", "context", "context_note", "due", "where", "until",
//             "until_at", "said_id", "undo", "wake"}
//   closed   {"id", "key", "title", "state", "rule", "t", "by", "undo", "context",
//             "context_note", "due", "where"}
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "list-kit/act.h"
#include "list-kit/list_item.h"
#include "list-kit/list_json.h"

namespace tavrel::listkit::list {

struct ClosedStateWords {
  enum Case { closed, notTask, dropped };
  static constexpr std::string_view words[] = {"closed", "not_task", "dropped"};
};
using ClosedState = ListKitEnum<ClosedStateWords>;

struct ClosedByWords {
  enum Case { you, record };
  static constexpr std::string_view words[] = {"you", "record"};
};
using ClosedBy = ListKitEnum<ClosedByWords>;

// An item snoozed until a time; identified by its id.
struct Snoozed {
  int64_t id = 0;                          // "id"
  std::string key;                         // "key"
  std::string title;                       // "title"
  std::optional<std::string> context;      // "context"
  std::optional<std::string> contextNote;  // "context_note"
  std::optional<Due> due;                  // "due"
  std::optional<std::string> where;        // "where"
  double until = 0;                        // "until": until when it sleeps
  std::optional<std::string> untilAt;      // "until_at"
  std::optional<int64_t> saidID;           // "said_id": the said entry that snoozed it
  std::optional<ActAction> undo;           // "undo": undoes the snooze
  ActAction wake;                          // "wake": wakes the item now

  static Snoozed fromJSON(const PyJSON& json, const ListPath& at = {});
  static Snoozed fromJSON(PyJSON&& json, const ListPath& at = {});
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const Snoozed&, const Snoozed&) = default;
};

// An item closed lately; identified by its id.
struct Closed {
  int64_t id = 0;                          // "id"
  std::string key;                         // "key"
  std::string title;                       // "title"
  ClosedState state;                       // "state": how it was closed
  std::optional<std::string> rule;         // "rule", free text
  double t = 0;                            // "t": when it was closed
  ClosedBy by;                             // "by": who closed it
  ActAction undo;                          // "undo": reverses the closing
  std::optional<std::string> context;      // "context"
  std::optional<std::string> contextNote;  // "context_note"
  std::optional<Due> due;                  // "due"
  std::optional<std::string> where;        // "where"

  static Closed fromJSON(const PyJSON& json, const ListPath& at = {});
  static Closed fromJSON(PyJSON&& json, const ListPath& at = {});
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const Closed&, const Closed&) = default;
};

}  // namespace tavrel::listkit::list
