// Sweeps that change many work items at once, each in one write transaction, each returning
// how many items it changed: archiving queued items nobody touched for days, marking done the
// items whose follow-up the person already marked done, and deleting list items never touched
// whose date has long passed. The first two write one attributed close row per item (so each
// can be reopened like any other close); none of them consults the person's word.
#pragma once

#include <cstdint>
#include <string>

#include "store/tavrel_store.h"

namespace tavrel::store {

// Archives the queued items untouched for `olderThanDays` days that have no deadline, no
// planned day, were never started and are not snoozed; each gets a close row by rules on the
// archive-rule surface. Fewer than 1 day: 0, no transaction.
int64_t archiveStaleWorkItems(TavrelStore& store, int64_t olderThanDays, int64_t at);

// The open promoted items whose follow-up (still of the item's key) is done.
const std::string& mirrorDoneWhere();
// Marks those items done (closed by the person, surface "promised"); follow-ups stay as they
// are.
int64_t mirrorDoneFollowups(TavrelStore& store, int64_t at);

// Deletes the queued list items never touched, started, planned or retitled whose deadline
// passed more than `olderThanMs` before `at` (keys "screen:…" excepted). No close row.
int64_t retractStaleListItems(TavrelStore& store, int64_t olderThanMs, int64_t at);

}  // namespace tavrel::store
