// Work context: the captured moments that belong to a work item (the page where the task was
// promised, the document it is worked on in, the chat about it), one row per item and
// snapshot in "work_item_context".
//
// Attaching is idempotent per pair: attaching a moment again moves its `added_at`, never
// lowers its confidence, and rewrites its reason (`why`, `rule`) only when the row is unpinned
// and the new finder is strictly more confident; the first attach fixes the row's `kind`, and
// a pinned row keeps the words the person pinned it under.
//
// An item's rows are listed and trimmed in one order: pinned first, then newest `added_at`,
// then highest id. Operations taking `TavrelStore&` are one transaction each; the steps taking
// `platform::Database&` run inside a write the caller holds.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/database.h"
#include "store/merges/promise_rows.h"
#include "store/records/work_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Attaches (or refreshes) the record's pair; its `id` is ignored. Returns the row's id. The
// step inside a write the caller holds, and carryPromiseSource, are in
// store/merges/promise_rows.h.
int64_t attachWorkContext(TavrelStore& store, const WorkContextRecord& record);
// The item's rows in the per-item order, at most `limit` (negative: all).
std::vector<WorkContextRecord> workContextForItem(TavrelStore& store, int64_t workItemID,
                                                  int64_t limit);
// Pins or unpins a row; an unknown id changes nothing.
void pinWorkContext(TavrelStore& store, int64_t id, bool pinned);
void detachWorkContext(TavrelStore& store, int64_t id);
// Deletes the item's unpinned rows beyond its first `keep` in the per-item order (pinned
// rows use up places first and are never deleted); returns the rows deleted. Negative
// `keep`: 0, nothing touched.
int64_t trimWorkContext(TavrelStore& store, int64_t workItemID, int64_t keep);
// Every row of a snapshot, by id.
std::vector<WorkContextRecord> workContextForSnapshot(TavrelStore& store, int64_t snapshotID);
std::vector<WorkContextRecord> exportWorkContext(TavrelStore& store);

}  // namespace tavrel::store
