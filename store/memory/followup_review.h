// The nightly review of open follow-ups. Four rules dismiss follow-ups nobody will act on,
// each with its own reason; none ever dismisses a confirmed follow-up:
//   cooled     open or possibly done, tied to a fact that is no longer warm or hot
//   stale      an open to-do nobody owns, seen once, older than staleTodoDays
//   aged       possibly done and not updated for agedPossiblyDoneDays
//   duplicate  an open-set row whose text key another row has; the keeper (the first
//              confirmed row, else the oldest) stays and gains the others' seen counts
// The duplicates are planned in one read and dismissed, with the other rules, in one write
// that checks each row is still open and unconfirmed.
#pragma once

#include <cstdint>

#include "store/memory/fact_review.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Applies the four rules in the order above (a dry run counts each rule on the rows as they
// stand, so a row may count under several).
FollowupReviewOutcome reviewFollowups(TavrelStore& store, int64_t now,
                                      const MemoryReviewPolicy& policy, bool dryRun);

// Open-set rows beyond the first of each non-empty text key (confirmed rows included).
int64_t duplicateOpenFollowupCount(TavrelStore& store);

}  // namespace tavrel::store
