// Intent checks: per agent turn of a lane, what the user asked compared with what the agent
// said it did ("flow_intent_checks", one row per lane and turn). The spans and rows JSON are
// opaque to the store. A rebuilt check replaces everything but the user's click-through.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "store/records/flow_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Inserts the check, or rebuilds the lane and turn's check in place (keeping its id and
// `opened_span`); returns the row id. The record's id is ignored.
int64_t upsertFlowIntentCheck(TavrelStore& store, const FlowIntentCheckRecord& check);
std::optional<FlowIntentCheckRecord> flowIntentCheck(TavrelStore& store, int64_t laneID,
                                                     int64_t turn);
// Complete checks that say something (a final message, rows other than "[]") built at or
// after `builtSince`, newest first.
std::vector<FlowIntentCheckRecord> flowIntentChecks(TavrelStore& store, int64_t builtSince,
                                                    int64_t limit);
// Every check built at or after `builtSince`.
int64_t flowIntentCheckCount(TavrelStore& store, int64_t builtSince);
// Sets or clears (none) the opened span; a missing check changes nothing.
void setFlowIntentCheckOpenedSpan(TavrelStore& store, int64_t laneID, int64_t turn,
                                  std::optional<int64_t> span);
std::vector<FlowIntentCheckRecord> exportFlowIntentChecks(TavrelStore& store);

}  // namespace tavrel::store
