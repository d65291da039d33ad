// The status line of a task's card: a promise nobody has confirmed yet, a task the person was
// asked about, a task waiting on someone else, or nothing. Pure; the caller passes the task,
// whether it is the person's promise, and the task's completion rows.
//
//   auto status = WorkCardStatus::of(item, promised, completions);
//   if (auto* asked = std::get_if<WorkCardStatus::AskedDone>(&status)) show(asked->evidenceAt);
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "store/records/work_records.h"

namespace tavrel::memory::WorkCardStatus {

// Promised, and not confirmed since `since`.
struct NotConfirmed {
  int64_t since = 0;
  bool operator==(const NotConfirmed&) const = default;
};
// The person was asked whether the task is done; `evidenceAt` is the latest open question's
// time.
struct AskedDone {
  int64_t evidenceAt = 0;
  bool operator==(const AskedDone&) const = default;
};
struct WaitingOnSomeoneElse {
  bool operator==(const WaitingOnSomeoneElse&) const = default;
};
struct None {
  bool operator==(const None&) const = default;
};

using Status = std::variant<NotConfirmed, AskedDone, WaitingOnSomeoneElse, None>;

// First that applies: a closed task shows nothing; a waiting one waits on someone else; with
// an open question (decided "asked", no outcome) it was asked about, at the latest question's
// own time; else a promise is not confirmed since the task was created, and anything else
// shows nothing.
Status of(const store::WorkItemRecord& item, bool promised,
          const std::vector<store::WorkCompletionRecord>& completions);

}  // namespace tavrel::memory::WorkCardStatus
