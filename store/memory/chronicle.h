// The chronicle: the memory's summaries of the person's time, one row per period and level
// (hour, day, week, month, year) in "chronicle".
//
// A row the person holds (confirmed: they edited it; deleted: a tombstone) is never overwritten
// by the builder's upsert, and a confirmed row is never offered for a stale rebuild.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/database.h"
#include "store/records/chronicle_records.h"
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

// ---- Inside a write the caller holds

// Marks the sessions' digests stale, then the chronicle rows built from them level by level:
// hours listing the sessions, days listing those hours (and any hour ids of `seed`), weeks
// and months listing those days, years listing those months. Rows found at a level lead on
// to the next level even where the update skipped them (deleted, or confirmed without
// `flagPersonsText`). `seed` starts the walk from chronicle rows of the caller's own.
void markChronicleStale(platform::Database& db, const std::vector<int64_t>& sessionIDs,
                        const std::map<ChronicleLevel, std::vector<int64_t>>& seed,
                        bool flagPersonsText);

}  // namespace tavrel::store
