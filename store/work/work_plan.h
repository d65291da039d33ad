// The day plan and app snapshot lists, for the work day.
//
// Applying a plan writes the order of today's tasks (existing items and newly added titles)
// and puts items off to tomorrow, in one write: today's old order is cleared first (items the
// plan leaves out keep their day but lose their place), each entry is placed at the next
// place when it is an open item (closed or unknown items use up no place), and deferred open
// items move to tomorrow without a place. Day texts are the caller's, stored as given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/records/snapshot_records.h"
#include "store/records/work_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Returns the ids placed into today's order, in order. An added title becomes (or updates)
// the queued item "manual:" + its text key, scheduled today.
std::vector<int64_t> applyWorkPlan(TavrelStore& store, const std::vector<WorkPlanEntry>& order,
                                   const std::vector<int64_t>& deferred, const std::string& today,
                                   const std::string& tomorrow, int64_t at);
// The moments of the given apps or sites seen since `seenSince` (captured at most a day
// earlier), evidence-only sources left out: the newest `limit`, returned oldest first. Both
// lists empty: nothing, no read.
std::vector<SnapshotRecord> listAppSnapshots(TavrelStore& store,
                                             const std::vector<std::string>& bundleIDs,
                                             const std::vector<std::string>& domains,
                                             int64_t seenSince, int64_t limit);

}  // namespace tavrel::store
