// Work item state changes, closing and reopening.
//
// States: queued, doing and waiting are open; done, dropped and archived are closed. Every
// close of an open item writes one close row into the ledger "work_completions" with who
// closed it (WorkCloser), where (WorkSurface), the state before and after, and the evidence it
// rested on; every reopen marks the newest standing close row "undone" with who undid it and
// where. A state move touches the item (`updated_at`, `touched_at`) and brings the item's
// linked follow-ups along (done: "done", or "possibly_done" when the product guessed; dropped:
// dismissed "dropped"; open again: reopened).
//
// The person's word outranks the machine: once the person undid a close or rejected a
// completion proposal (`lastPersonWord`), a close by a tool, by rules or by the product whose
// evidence is not newer than that word is refused. The person and unattributed callers are
// never refused.
//
// Public operations (taking `TavrelStore&`) are one write transaction each; a failure rolls
// the move and its ledger row back together. The overloads taking `platform::Database&` run
// inside a write the caller holds. An id without a row changes nothing and raises nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/database.h"
#include "store/store_errors.h"
#include "store/stored_enums.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Whether a state is open (queued, doing, waiting); the others are closed.
bool isOpenWorkState(WorkState state);

// One close of a work item.
struct WorkCloseRequest {
  int64_t workItemID = 0;
  // The closed state to move to (callers pass done, dropped or archived).
  WorkState to = WorkState::done;
  WorkCloser closedBy = WorkCloser::unattributed;
  std::optional<WorkSurface> surface{};
  std::optional<WorkEvidenceClass> evidenceClass{};
  // Stored only when a new close row is written.
  std::optional<std::string> evidenceRef{};
  // When the evidence happened; compared with the person's last word.
  std::optional<int64_t> evidenceAt{};
  std::optional<double> probability{};
  std::optional<std::string> servedBy{};
  // An undecided ("pending" or "asked") evidence row of this item that the close settles.
  std::optional<int64_t> completionID{};
  // The rule that closed; the closer's text when absent.
  std::optional<std::string> rule{};
  std::string why{};
  int64_t at = 0;
  bool operator==(const WorkCloseRequest&) const = default;
};

// What a close did: closed (with its close row's id), or one of three reasons it closed
// nothing.
struct WorkCloseResult {
  enum class Kind { closed, alreadyClosed, refusedByPersonsWord, notFound };
  Kind kind = Kind::notFound;
  // The close row; 0 unless closed.
  int64_t ledgerID = 0;

  static WorkCloseResult closed(int64_t ledgerID) { return {Kind::closed, ledgerID}; }
  static WorkCloseResult alreadyClosed() { return {Kind::alreadyClosed, 0}; }
  static WorkCloseResult refusedByPersonsWord() { return {Kind::refusedByPersonsWord, 0}; }
  static WorkCloseResult notFound() { return {Kind::notFound, 0}; }
  bool isClosed() const { return kind == Kind::closed; }
  bool operator==(const WorkCloseResult&) const = default;
};

// The newest close of an item that still stands (not undone).
struct WorkStandingClose {
  int64_t id = 0;
  // Queued when the stored text is missing or unknown.
  WorkState from = WorkState::queued;
  // Done when the stored text is missing or unknown.
  WorkState to = WorkState::done;
  bool operator==(const WorkStandingClose&) const = default;
};

// ---- Public operations ---------------------------------------------------------------------

// Moves an item to `to`. Into an open state (or between closed states): the move, and a
// reopen from closed marks the newest standing close undone by `by` on `surface`. From open
// into a closed state: a close (why "Marked done.", "Taken off the list." or "Archived."),
// refused silently when the person's word outranks `by`.
void setWorkState(TavrelStore& store, int64_t id, WorkState to, int64_t at, WorkCloser by,
                  std::optional<WorkSurface> surface);
// The same, unattributed and without a surface.
void setWorkState(TavrelStore& store, int64_t id, WorkState to, int64_t at);
void completeWorkItem(TavrelStore& store, int64_t id, int64_t at);
void dropWorkItem(TavrelStore& store, int64_t id, int64_t at);
// Back to queued, by the person.
void restoreWorkItem(TavrelStore& store, int64_t id, int64_t at);

// Closes one item (see WorkCloseRequest). Throws WorkCloseRefusal (see above).
WorkCloseResult closeWorkItem(TavrelStore& store, const WorkCloseRequest& request);

// Undoes the newest standing close: the item returns to the state it had before that close.
// False (nothing written) when no close stands. The item's current state is not consulted.
bool reopenWorkItem(TavrelStore& store, int64_t id, WorkCloser by,
                    std::optional<WorkSurface> surface, int64_t at);

void snoozeWorkItem(TavrelStore& store, int64_t id, int64_t until, int64_t at);
void unsnoozeWorkItem(TavrelStore& store, int64_t id, int64_t at);

// Sets the title (trimmed of white space and line breaks) and marks it edited; a title that
// trims to nothing changes nothing and opens no transaction. The key stays.
void retitleWorkItem(TavrelStore& store, int64_t id, const std::string& title, int64_t at);

// The newest moment the person undid a close of the item or rejected a proposal about it.
std::optional<int64_t> lastPersonWord(TavrelStore& store, int64_t workItemID);

// ---- Steps inside the caller's write -------------------------------------------------------

// The item's state; none when there is no row or the stored text is not a state.
std::optional<WorkState> workState(platform::Database& db, int64_t id);

// Sets the state and touches the item: doing sets `started_at` once; done sets `done_at`,
// every other target clears it; doing and done clear the snooze. Then followTaskState.
void moveWorkState(platform::Database& db, int64_t id, WorkState to, int64_t at, bool guess);

// Brings the item's linked follow-ups (its own promoted follow-up, those of duplicates merged
// into it, and those named by its extra keys) in step with `state`.
void followTaskState(platform::Database& db, int64_t workItemID, WorkState state, int64_t at,
                     bool guess);

// Whether the person's word refuses a close by `closedBy` on evidence from `evidenceAt`.
bool refusedByPersonsWord(platform::Database& db, int64_t workItemID, WorkCloser closedBy,
                          std::optional<int64_t> evidenceAt);

// Writes the close row (or settles the request's evidence row) and returns its id.
int64_t writeCloseRow(platform::Database& db, const WorkCloseRequest& request, WorkState from);

std::optional<WorkStandingClose> newestOpenClose(platform::Database& db, int64_t workItemID);

WorkCloseResult closeWorkItem(platform::Database& db, const WorkCloseRequest& request);

std::optional<int64_t> lastPersonWord(platform::Database& db, int64_t workItemID);

// The public operations of the same names, inside the caller's write.
void setWorkState(platform::Database& db, int64_t id, WorkState to, int64_t at, WorkCloser by,
                  std::optional<WorkSurface> surface);
bool reopenWorkItem(platform::Database& db, int64_t id, WorkCloser by,
                    std::optional<WorkSurface> surface, int64_t at);
void snoozeWorkItem(platform::Database& db, int64_t id, int64_t until, int64_t at);
void unsnoozeWorkItem(platform::Database& db, int64_t id, int64_t at);
void retitleWorkItem(platform::Database& db, int64_t id, const std::string& title, int64_t at);

}  // namespace tavrel::store
