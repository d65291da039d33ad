// Merging work items recorded twice for one promise.
//
// The same promise is often read more than once (in a mail and again in a chat, reworded by
// a second digest) and stored under different text keys, leaving two open tasks for it. A
// merge retires the duplicate into the task that is kept: the duplicate is archived with a
// pointer to the survivor (`work_items.merged_into`), the survivor takes the duplicate's
// missing due time and day, its context moments, the page where the promise was made and
// its alias keys, and the close is written to the completion ledger like any other close.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/database.h"

namespace tavrel::store {

// One merge: the retired duplicate and the survivor it was merged into.
struct WorkMerge {
  int64_t merged = 0;
  int64_t into = 0;
  bool operator==(const WorkMerge&) const = default;
};

// Finds the open promise items (state queued, doing or waiting, key "followup:…") whose
// titles normalise to the same words (at least three words of three or more characters) and
// that were read from the same party, and retires each duplicate into the item kept for its
// group (the busiest state first, then the most recently touched, then the lowest id).
// Returns every retire attempted, ordered by `merged`. Runs on the caller's open write
// transaction and throws the database's errors, leaving the rollback to the caller. The
// schema must include `work_items.merged_into` and the completion ledger columns.
std::vector<WorkMerge> mergeReadTwice(platform::Database& db, int64_t at);

}  // namespace tavrel::store
