// What the List Zuzud publishes in the list document, all read leniently so that a
// malformed member never stops the document from being read:
//
// - The zuzud line of an item: its keys sit flat among the item's own keys, after "words",
//   and the key "row_kind" marks that the item has one. Reading it never fails: a missing or
//   unusable value gives the field's default.
//     "row_kind", "why", "closes_when", "anchor" {"start", "end"},
//     "pieces" [{"id", "title", "state"}], "waiting_on", "pointer_url",
//     "calendar_key" and "join_url" (both only when present)
// - The status, brief and questions, which the document keeps as raw JSON under
//   "zuzud_status", "brief" and "asks" and decodes on demand:
//     status    {"state", "as_of", "since", "pending", "unsorted" [{"id", "title", "with"}]},
//               or a bare state word
//     brief     {"kind", "text", "task_ids", "t"}
//     question  {"id", "t", "task_id", "question", "options"}
//   Each fails only where a record cannot stand without a value (a brief's text, a
//   question's id and question); other bad values fall back to defaults, and lists keep
//   only their well-formed elements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "list-kit/list_json.h"

namespace tavrel::listkit::list {

struct RowKindWords {
  enum Case { task, event, waiting, pointer, goal };
  static constexpr std::string_view words[] = {"task", "event", "waiting", "pointer", "goal"};
};
using RowKind = ListKitEnum<RowKindWords>;

// The time a zuzud line is anchored to.
struct Anchor {
  double start = 0;           // "start", seconds since 1970
  std::optional<double> end;  // "end"
  friend bool operator==(const Anchor&, const Anchor&) = default;
};

// A piece a zuzud line is made of; identified by its id.
struct Piece {
  int64_t id = 0;                // "id"
  std::string title;             // "title"
  std::string state = "listed";  // "state"; "listed" when the stored piece has none
  friend bool operator==(const Piece&, const Piece&) = default;
};

struct ZuzudLine {
  RowKind rowKind = RowKind::task;         // "row_kind"
  std::optional<std::string> why;          // "why"
  std::optional<std::string> closesWhen;   // "closes_when"
  std::optional<Anchor> anchor;            // "anchor"
  std::vector<Piece> pieces;               // "pieces"
  std::optional<std::string> waitingOn;    // "waiting_on"
  std::optional<std::string> pointerURL;   // "pointer_url"
  std::optional<std::string> calendarKey;  // "calendar_key", left out when absent
  std::optional<std::string> joinURL;      // "join_url", left out when absent

  // Reads the line from an object (in practice an item's whole object); never fails.
  static ZuzudLine fromItem(const PyJSONObject& item);
  // An object is read by fromItem; any other value fails with wrongType at "$".
  static ZuzudLine fromJSON(const PyJSON& json);
  // The keys and values in writing order: the seven keys "row_kind" to "pointer_url"
  // always, then "calendar_key" and "join_url" when present. An item appends these.
  std::vector<std::pair<std::string, PyJSON>> fields() const;
  // The same as a standalone object.
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  // Appends the fields to `object` (an item's object).
  void writeInto(PyJSONObject& object) const;
  friend bool operator==(const ZuzudLine&, const ZuzudLine&) = default;
};

struct ZuzudStateWords {
  enum Case { sorting, upToDate, offline, paused };
  static constexpr std::string_view words[] = {"sorting", "up_to_date", "offline", "paused"};
};
using ZuzudState = ListKitEnum<ZuzudStateWords>;

struct BriefKindWords {
  enum Case { morning, evening };
  static constexpr std::string_view words[] = {"morning", "evening"};
};
using BriefKind = ListKitEnum<BriefKindWords>;

// An item the List Zuzud has not sorted yet.
struct Unsorted {
  std::optional<int64_t> id;        // "id": the task, when it has one
  std::string title;                // "title"
  std::optional<std::string> with;  // "with"
  friend bool operator==(const Unsorted&, const Unsorted&) = default;
};

struct ZuzudStatus {
  ZuzudState state;                // "state"; other("") when missing
  std::optional<double> asOf;      // "as_of"
  std::optional<double> since;     // "since"
  int64_t pending = 0;             // "pending"; never negative when read
  std::vector<Unsorted> unsorted;  // "unsorted"

  // A bare string is the state alone; an object is read leniently; any other value fails
  // with wrongType "object". The path defaults to "zuzud_status".
  static ZuzudStatus fromJSON(const PyJSON& json, const ListPath& at = "zuzud_status");
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const ZuzudStatus&, const ZuzudStatus&) = default;
};

struct Brief {
  BriefKind kind;                // "kind"; other("") unless a string
  std::string text;              // "text"; required
  std::vector<int64_t> taskIDs;  // "task_ids": the integer elements only
  std::optional<double> t;       // "t"

  // Fails on a value that is not an object, or a "text" that is not a string (a missing
  // one is reported as found null). The path defaults to "brief".
  static Brief fromJSON(const PyJSON& json, const ListPath& at = "brief");
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const Brief&, const Brief&) = default;
};

struct Question {
  int64_t id = 0;                    // "id"; required, an integer
  std::optional<double> t;           // "t"
  std::optional<int64_t> taskID;     // "task_id"
  std::string question;              // "question"; required
  std::vector<std::string> options;  // "options": the string elements only

  // Fails on a non-object, an unusable "id", then an unusable "question". The path
  // defaults to "asks[]".
  static Question fromJSON(const PyJSON& json, const ListPath& at = "asks[]");
  // As fromJSON without an error: nothing for a value that cannot be read.
  static std::optional<Question> tryFromJSON(const PyJSON& json);
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const Question&, const Question&) = default;
};

}  // namespace tavrel::listkit::list
