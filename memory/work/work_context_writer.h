// Context targets and the context writer: after a capture session is digested, its windows
// are tied to the open tasks of the work list.
//
// One pass of `WorkContextWriter::run` does two things:
//   1. Completion evidence: a window that matches a task by its title alone and shows that
//      the task's action happened ("sent", "paid", "merged", see work_completion.h) is
//      recorded as screen evidence that the task may be done. A window older than the task's
//      last touch, or than the person's last rejection or undo, never counts; for 24 hours
//      after the person's last word on a task nothing is proposed for it unless the task was
//      reopened since.
//   2. Context: every window that matches a task (counterpart, identifier, words or project)
//      becomes a context row of it; then each touched task keeps 12 rows, pinned ones first,
//      then the newest, and a pinned row is never removed.
// All evidence is written before any context row. Tasks are visited in the store's order and
// windows in the order given, so ties between equally confident proposals always go to the
// same window: the first one.
//
// `WorkContextTargets::named` builds the targets with counterpart and project: the person
// comes from the follow-up a task was promoted from, else from the task's origin.
//
// Store errors end a pass and propagate; rows written before the error stay. Nothing here
// keeps state between calls; the store serialises its own writes.
//
//   auto outcome = WorkContextWriter(store).run(sessionSnapshots, now);
//   log("context=%lld", outcome.attached);
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "memory/work/work_context_matcher.h"
#include "store/records/snapshot_records.h"
#include "store/records/work_records.h"
#include "store/tavrel_store.h"

namespace tavrel::memory {

namespace WorkContextTargets {

// `name` trimmed, when it can name a person: not blank, without "[", "]", "‹", "›", "<", ">"
// or "@", holding a letter and a name part of two or more characters.
std::optional<std::string> usableName(const std::optional<std::string>& name);

// One target per item that has an id, in item order, with the counterpart (from the
// follow-up the item came from, else the item's origin) and the project where known. Asks
// the store nothing when no item has an id.
std::vector<WorkContextMatcher::Target> named(const std::vector<store::WorkItemRecord>& items,
                                              store::TavrelStore& store);

}  // namespace WorkContextTargets

class WorkContextWriter {
 public:
  // The counts of one run.
  struct Outcome {
    int64_t itemsRead = 0;
    // Context rows written (inserted or refreshed).
    int64_t attached = 0;
    // Context rows removed by trimming.
    int64_t trimmed = 0;
    // `attached` by the match rule's text.
    std::map<std::string, int64_t> attachedByRule;
    // Completion evidence rows newly recorded.
    int64_t evidenceRecorded = 0;
    bool operator==(const Outcome&) const = default;
  };

  // `store` must outlive the writer.
  explicit WorkContextWriter(store::TavrelStore& store) : store_(store) {}

  // Ties the session's `snapshots` to the first 200 open tasks, at time `now`. No snapshots:
  // zeros, and the store is not asked.
  Outcome run(const std::vector<store::SnapshotRecord>& snapshots, int64_t now);

 private:
  store::TavrelStore& store_;
};

}  // namespace tavrel::memory
