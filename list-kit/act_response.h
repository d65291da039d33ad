// The engine's answer to an act request: whether the act was applied, the act's name, the
// said entry that records it and the act that would undo it, how a phrase in the person's
// words was understood, one answer per command of a batch, and the list document when the
// request asked for it. A refusal carries a message and a code.
//
// A response is written in one of four shapes:
//   refused  (ok false, code not "unclear"): "ok", "error", "code", and "action" when present
//   list     (action "list"): "ok", "action", and "list" when present
//   batch    (action "batch"): "ok", "action", "said_id", "undo", "results" ([] when absent),
//            and "list" when present
//   full     (anything else): "ok", "action", then "marks", "due_at", "until" with
//            "until_at", "status", "routed_to", "options", "error", "code" when present,
//            "said_id" and "task_id" always, "undo" and "list" when present
// Fields a shape does not name are not written, whatever they hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "list-kit/act.h"
#include "list-kit/list_json.h"
#include "list-kit/tavrel_list.h"

namespace tavrel::listkit {

// How a phrase was handled.
struct SayStatusWords {
  enum Case { applied, none, unclear };
  static constexpr std::string_view words[] = {"applied", "none", "unclear"};
};
using SayStatus = ListKitEnum<SayStatusWords>;

// The kind of act that a phrase was routed to; `none` when none was chosen.
struct SayRouteWords {
  enum Case { add, pin, focus, snooze, done, notTask, rule, waitingOn, none };
  static constexpr std::string_view words[] = {"add",      "pin",  "focus",      "snooze", "done",
                                               "not_task", "rule", "waiting_on", "none"};
};
using SayRoute = ListKitEnum<SayRouteWords>;

// The code of a refusal; `unclear` is not a refusal.
struct ActErrorCodeWords {
  enum Case {
    missingField,
    noTask,
    badUntil,
    notStarted,
    noAction,
    alreadyUndone,
    unknownAction,
    unclear,
    notClosed,
    notListed,
    notSnoozed,
    noAsk,
    notOpen,
    badValue,
    badJSON,
    pellUnavailable,
    budget,
    pinned,
    notMarked,
    notMerged
  };
  static constexpr std::string_view words[] = {
      "missing_field",    "no_task",        "bad_until", "not_started", "no_action",
      "already_undone",   "unknown_action", "unclear",   "not_closed",  "not_listed",
      "not_snoozed",      "no_ask",         "not_open",  "bad_value",   "bad_json",
      "pell_unavailable", "budget",         "pinned",    "not_marked",  "not_merged"};
};
using ActErrorCode = ListKitEnum<ActErrorCodeWords>;

// One reading of an unclear phrase: {"action", "task_id", "title", "p"}.
struct SayOption {
  std::string action;                // "action": the name of the act of this reading
  std::optional<int64_t> taskID;     // "task_id"
  std::optional<std::string> title;  // "title": that task's title
  double p = 0;                      // "p": the probability of this reading

  static SayOption fromJSON(const PyJSON& json, const ListPath& at = {});
  static SayOption fromJSON(PyJSON&& json, const ListPath& at = {});
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const SayOption&, const SayOption&) = default;
};

struct ActResponse {
  bool ok = false;                                     // "ok"
  std::optional<std::string> action;                   // "action"
  std::optional<int64_t> saidID;                       // "said_id"
  std::optional<int64_t> taskID;                       // "task_id"
  std::optional<ActAction> undo;                       // "undo"
  std::optional<SayStatus> status;                     // "status"
  std::optional<SayRoute> routedTo;                    // "routed_to"
  std::optional<std::vector<SayOption>> options;       // "options"
  std::optional<double> until;                         // "until", seconds since 1970
  std::optional<std::string> untilAt;                  // "until_at"
  std::optional<std::string> dueAt;                    // "due_at"
  std::optional<std::vector<TavrelList::Mark>> marks;  // "marks"
  std::optional<std::vector<ActResponse>> results;     // "results": one per command of a batch
  std::optional<TavrelList> list;                      // "list"
  std::optional<std::string> error;                    // "error"
  std::optional<ActErrorCode> code;                    // "code"

  // ok is false and the code is not `unclear` (an absent code counts as not unclear).
  bool isRefused() const;

  static ActResponse fromJSON(const PyJSON& json, const ListPath& at = {});
  static ActResponse fromJSON(PyJSON&& json, const ListPath& at = {});
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const ActResponse&, const ActResponse&);
};

}  // namespace tavrel::listkit
