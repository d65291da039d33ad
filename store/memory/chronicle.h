// The chronicle: the memory's summaries of the person's time, one row per period and level
// (hour, day, week, month, year) in "chronicle".
//
// A row the person holds (confirmed: they edited it; deleted: a tombstone) is never overwritten
// by the builder's upsert, and a confirmed row is never offered for a stale rebuild.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "store/memory/chronicle_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Stores the record's period (its own id is ignored): inserts it, or replaces every column
// but level and period start of the existing row unless the person holds it. Returns the id
// of the row that holds the period afterwards, written or not.
int64_t upsertChronicle(TavrelStore& store, const ChronicleRecord& record);
// The row of a period, in any state.
std::optional<ChronicleRecord> chronicle(TavrelStore& store, ChronicleLevel level,
                                         int64_t periodStart);
// The rows with these ids, in no particular order; an empty list touches nothing.
std::vector<ChronicleRecord> chronicleByIDs(TavrelStore& store, const std::vector<int64_t>& ids);
// The level's rows starting in [from, to], tombstones included, oldest first.
std::vector<ChronicleRecord> chronicleRows(TavrelStore& store, ChronicleLevel level,
                                           int64_t from, int64_t to);
// Stale rows the person has not confirmed, oldest period first (then by level name).
std::vector<ChronicleRecord> staleChronicle(TavrelStore& store, int64_t limit);

}  // namespace tavrel::store
