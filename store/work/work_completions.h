// Completions and completion evidence: the ledger "work_completions" of how work items came
// to be closed and of every claim that a task is done.
//
// Three writers add rows. A completion proposal (`recordCompletion`) is something read on
// screen that says a task is finished: it becomes a question to the person ("asked") or, when
// sure enough, closes the task at once on the product's authority ("auto"). Completion
// evidence (`recordEvidence`) is one concrete piece of evidence filed against a task
// ("pending") until the done rule judges it (`decideEvidence`: "asked" or "none"). And every
// close writes or completes a close row (work_state.h). The person's answers
// (`answerCompletion`) turn rows into labels, and the reads below answer what the product
// asks of them: what waits to be judged, which question to put next, how often automatic
// closes of a class were undone, how well confidences matched the answers.
//
// An undo is the person's own when `undone_by` is "person" or NULL. Outcomes are written once:
// a row's first answer stays.
//
// Every operation taking a `TavrelStore&` is one read or one write transaction; the overloads
// taking a `platform::Database&` run inside a write the caller already holds (the follow-up
// store files evidence inside its dismissal write).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/database.h"
#include "store/records/work_records.h"
#include "store/store_errors.h"
#include "store/stored_enums.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// One piece of completion evidence to file against a work item.
struct WorkEvidenceDraft {
  int64_t workItemID = 0;
  WorkEvidenceClass evidenceClass = WorkEvidenceClass::toolClosed;
  // What the evidence points at, such as "snapshot:12"; must not be blank.
  std::string evidenceRef{};
  // When the evidence itself happened.
  std::optional<int64_t> evidenceAt{};
  // The snapshot it was seen in; a "snapshot:" reference must name exactly this one.
  std::optional<int64_t> snapshotID{};
  std::string rule{};
  std::string why{};
  // When it is filed.
  int64_t at = 0;
  bool operator==(const WorkEvidenceDraft&) const = default;
};

// Files one piece of evidence as a "pending" row (confidence 0) and returns its id, or none
// when the item already has a row with the same reference (the same evidence is filed once
// per task). Checked in this order, the first failure thrown as WorkEvidenceRefusal with
// nothing written: a blank reference (referenceHasNoName); screen evidence whose reference
// does not begin with "snapshot:" (screenEvidenceNamesNoWindow); a "snapshot:" reference of
// any class whose rest is not a base-10 64-bit integer equal to the draft's snapshot id of an
// existing snapshot (citationDoesNotResolve). Other references ("resolution:…") go on to the
// duplicate test and the insert. Database errors pass through.
std::optional<int64_t> recordEvidence(TavrelStore& store, const WorkEvidenceDraft& draft);
std::optional<int64_t> recordEvidence(platform::Database& db, const WorkEvidenceDraft& draft);

// ---- Proposals, answers and decisions ------------------------------------------------------

// Records a completion proposal read on screen. Not `automatic`: a question ("asked").
// `automatic`: the product closes the task at once (closer tavrel, surface evidence, class
// screen artifact, probability = confidence), which turns the row "auto"; when the close does
// not happen (already closed, refused by the person's word, no such item) the row reads
// "none". Returns the new row's id either way; an error of the close undoes the row too.
int64_t recordCompletion(TavrelStore& store, int64_t workItemID, std::optional<int64_t> snapshotID,
                         double confidence, const std::string& rule, const std::string& why,
                         bool automatic, int64_t at);

// Writes the person's answer once (the first answer stays; "undone" also records the person
// as the undoer). "rejected" touches the task; "undone" moves a task still in the close's
// to-state back to its from-state, bringing its follow-ups along. An unknown or answered row
// changes nothing.
void answerCompletion(TavrelStore& store, int64_t id, const std::string& outcome, int64_t at);

// Settles a pending evidence row as "asked" or "none" (with the decision's probability, who
// served it, and the decision time as its `at`). Any other decision is ignored without
// touching the database; a row no longer pending stays as it is.
void decideEvidence(TavrelStore& store, int64_t id, const std::string& decided,
                    std::optional<double> probability, const std::optional<std::string>& servedBy,
                    int64_t at);

// ---- Reads ---------------------------------------------------------------------------------

// A proposal's confidence or a decision's probability beside whether the person confirmed it.
struct WorkCompletionLabel {
  double confidence = 0;
  bool correct = false;
  bool operator==(const WorkCompletionLabel&) const = default;
};
struct WorkAnswerReading {
  double probability = 0;
  bool correct = false;
  bool operator==(const WorkAnswerReading&) const = default;
};
struct WorkAutoCloseCounts {
  int64_t closed = 0;
  int64_t undone = 0;
  bool operator==(const WorkAutoCloseCounts&) const = default;
};
// The done question to put to the person, with the task's title.
struct WorkDoneQuestion {
  WorkCompletionRecord completion;
  std::string title;
  bool operator==(const WorkDoneQuestion&) const = default;
};

// Pending evidence, oldest first, at most `limit`.
std::vector<WorkCompletionRecord> pendingEvidence(TavrelStore& store, int64_t limit);
// The product's last `last` automatic closes on that class, newest first: true where the
// person undid it.
std::vector<bool> quietCloseReadings(TavrelStore& store, WorkEvidenceClass evidenceClass,
                                     int64_t last);
// The answered questions of that class with a probability, oldest first.
std::vector<WorkAnswerReading> answerReadings(TavrelStore& store, WorkEvidenceClass evidenceClass);
// Every answered proposal or automatic close, in no defined order.
std::vector<WorkCompletionLabel> completionLabels(TavrelStore& store);
std::vector<WorkCompletionLabel> completionLabels(platform::Database& db);
// The newest moment the person undid a close of the item (rejections do not count).
std::optional<int64_t> lastPersonReopen(TavrelStore& store, int64_t workItemID);
// The newest evidence time among the item's rows of the given classes; none for no classes.
std::optional<int64_t> lastEvidenceAt(TavrelStore& store, int64_t workItemID,
                                      const std::vector<WorkEvidenceClass>& classes);
// The item's newest "asked" or "auto" row.
std::optional<WorkCompletionRecord> lastCompletion(TavrelStore& store, int64_t workItemID);
// The item's newest "asked" or "auto" row while it is an open question: unanswered, not of
// rule "generic", and asked of an open item or auto-closing an item still done.
std::optional<WorkCompletionRecord> openCompletionQuestion(TavrelStore& store, int64_t workItemID);
// The newest unanswered, non-generic question since `since` that is its open item's newest
// proposal and has not been raised yet (no "done" attention event about the item at or after
// it).
std::optional<WorkDoneQuestion> pendingDoneQuestion(TavrelStore& store, int64_t since);
// All automatic closes of all time, and how many of them were undone by anyone.
WorkAutoCloseCounts autoCloseCounts(TavrelStore& store);
// Every row of [since, until), oldest first.
std::vector<WorkCompletionRecord> workLedger(TavrelStore& store, int64_t since, int64_t until);
// The product's automatic closes since `since` that stand, newest first.
std::vector<WorkCompletionRecord> recentTavrelCloses(TavrelStore& store, int64_t since);
// Every row, in ascending id.
std::vector<WorkCompletionRecord> exportWorkCompletions(TavrelStore& store);

}  // namespace tavrel::store
