// A list item, one entry of the document's "items": one task or obligation as the person
// sees it, with its band, its place and score in the order, its due time, its marks, the
// evidence behind it, the time spent on it, the person's own words about it and, when the
// List Zuzud sorts the list, its zuzud line. Also the small records an item is made of and
// the document's right-now record.
//
// An item is written with its 31 keys in this order, every key present (an absent optional
// as null), and the zuzud line's keys after "words" when it has one:
//   id key rank title context context_note band new kind ob_kind with counterparty where
//   project due state marks group right_now order evidence asks things obligations first_t
//   touch_t source time merged back words
//
//   order      {"score", "why", "contrib" {name: number}, "moved"}; "contrib" is read first,
//              written with its keys in ascending byte order; a zero score is written 0.0
//   due        {"t", "at", "day", "label"}
//   right_now  {"task_id", "reason", "reason_text", "since", "pending_task_id"}
//   time       {"today_s", "total_s"}
//   ask        {"id", "kind", "text", "t"}
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "list-kit/list_evidence.h"
#include "list-kit/list_json.h"
#include "list-kit/list_said.h"
#include "list-kit/list_zuzud.h"

namespace tavrel::listkit::list {

struct BandWords {
  enum Case { high, middle };
  static constexpr std::string_view words[] = {"high", "middle"};
};
using Band = ListKitEnum<BandWords>;

// An obligation, or something the person is working on.
struct KindWords {
  enum Case { obligation, workingOn };
  static constexpr std::string_view words[] = {"obligation", "working_on"};
};
using Kind = ListKitEnum<KindWords>;

// Why a task is the right-now task.
struct ReasonWords {
  enum Case { start, onIt, top, last, held };
  static constexpr std::string_view words[] = {"start", "on_it", "top", "last", "held"};
};
using Reason = ListKitEnum<ReasonWords>;

// The section of the list an item is shown in.
struct GroupWords {
  enum Case { main, checkDone, checkStale };
  static constexpr std::string_view words[] = {"main", "check_done", "check_stale"};
};
using Group = ListKitEnum<GroupWords>;

// A mark shown on an item.
struct MarkWords {
  enum Case { doneQuestion, staleQuestion, waits, waiting, back };
  static constexpr std::string_view words[] = {"done?", "stale?", "waits", "waiting", "back"};
};
using Mark = ListKitEnum<MarkWords>;

struct AskKindWords {
  enum Case { question, step, ask };
  static constexpr std::string_view words[] = {"question", "step", "ask"};
};
using AskKind = ListKitEnum<AskKindWords>;

// An item's score in the list order and what it is made of.
struct Order {
  double score = 0;                       // "score"
  std::string why;                        // "why": text that explains the score
  std::map<std::string, double> contrib;  // "contrib": the contributions by name
  bool moved = false;                     // "moved"

  static Order fromJSON(const PyJSON& json, const ListPath& at = {});
  static Order fromJSON(PyJSON&& json, const ListPath& at = {});
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const Order&, const Order&) = default;
};

// A due time; shared by items and by snoozed and closed rows.
struct Due {
  double t = 0;       // "t", seconds since 1970
  std::string at;     // "at": the due time as text
  std::string day;    // "day": the due day as display text
  std::string label;  // "label": relative to now ("today", "tomorrow", "overdue", ...)

  static Due fromJSON(const PyJSON& json, const ListPath& at = {});
  static Due fromJSON(PyJSON&& json, const ListPath& at = {});
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const Due&, const Due&) = default;
};

// The document's right-now task.
struct RightNow {
  int64_t taskID = 0;                    // "task_id"
  Reason reason;                         // "reason"
  std::string reasonText;                // "reason_text"
  std::optional<double> since;           // "since"
  std::optional<int64_t> pendingTaskID;  // "pending_task_id": a task waiting to take its place

  static RightNow fromJSON(const PyJSON& json, const ListPath& at = {});
  static RightNow fromJSON(PyJSON&& json, const ListPath& at = {});
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const RightNow&, const RightNow&) = default;
};

// Time spent on an item.
struct TimeOn {
  int64_t todayS = 0;  // "today_s", seconds today
  int64_t totalS = 0;  // "total_s", seconds in total

  static TimeOn fromJSON(const PyJSON& json, const ListPath& at = {});
  static TimeOn fromJSON(PyJSON&& json, const ListPath& at = {});
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const TimeOn&, const TimeOn&) = default;
};

// An ask that an AI agent put to the person, linked to an item; identified by its id.
struct Ask {
  int64_t id = 0;    // "id"
  AskKind kind;      // "kind"
  std::string text;  // "text"
  double t = 0;      // "t", when it was asked

  static Ask fromJSON(const PyJSON& json, const ListPath& at = {});
  static Ask fromJSON(PyJSON&& json, const ListPath& at = {});
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const Ask&, const Ask&) = default;
};

// One item; identified by its id.
struct Item {
  int64_t id = 0;                           // "id"
  std::string key;                          // "key"
  int64_t rank = 0;                         // "rank"
  std::string title;                        // "title"
  std::optional<std::string> context;       // "context"
  std::optional<std::string> contextNote;   // "context_note"
  Band band;                                // "band"
  bool isNew = false;                       // "new"
  Kind kind;                                // "kind"
  std::optional<ObKind> obKind;             // "ob_kind"
  std::string with;                         // "with": the people, as display text
  std::optional<std::string> counterparty;  // "counterparty"
  std::optional<std::string> where;         // "where"
  std::optional<std::string> project;       // "project"
  std::optional<Due> due;                   // "due"
  std::string state;                        // "state", free text
  std::vector<Mark> marks;                  // "marks"
  Group group;                              // "group"
  bool rightNow = false;                    // "right_now"
  Order order;                              // "order"
  std::vector<std::string> evidence;        // "evidence"
  std::vector<Ask> asks;                    // "asks"
  std::vector<Thing> things;                // "things"
  std::vector<Obligation> obligations;      // "obligations"
  std::optional<double> firstT;             // "first_t"
  std::optional<double> touchT;             // "touch_t"
  Source source;                            // "source"
  TimeOn time;                              // "time"
  std::vector<Merged> merged;               // "merged"
  std::optional<Back> back;                 // "back"
  std::vector<Word> words;                  // "words"
  std::optional<ZuzudLine> zuzud;           // flat keys after "words"; "row_kind" marks it

  static Item fromJSON(const PyJSON& json, const ListPath& at = {});
  static Item fromJSON(PyJSON&& json, const ListPath& at = {});
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const Item&, const Item&);
};

}  // namespace tavrel::listkit::list
