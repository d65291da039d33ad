// Next steps ("flow_next_steps"): one thing the user can do next. A turn step belongs to an
// agent's turn on a lane (at most one per lane and turn, rebuilt in place, keeping the user's
// done or dropped); a typed step is a line of the user's plan, deduplicated by its text key
// while open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/records/flow_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Inserts the lane and turn's step as "turn" and "open", or rebuilds it in place (keeping its
// id, source, state and creation). A step without a lane or turn is a new row every time.
// The record's id, source and state are ignored. Returns the row id.
int64_t upsertTurnNextStep(TavrelStore& store, const FlowNextStepRecord& step);
// With a non-empty text key and an open typed step under it: refreshes that step's update
// time, app and url and returns its id. Otherwise inserts the record as "typed" and "open".
int64_t insertTypedNextStep(TavrelStore& store, const FlowNextStepRecord& step);
// Per listed lane its newest turn step while open, then every open typed step created at or
// after `typedSince`, oldest first.
std::vector<FlowNextStepRecord> openNextSteps(TavrelStore& store,
                                              const std::vector<int64_t>& laneIDs,
                                              int64_t typedSince);
void setNextStepState(TavrelStore& store, int64_t id, const std::string& state, int64_t at);
// The newest open typed steps.
std::vector<FlowNextStepRecord> openTypedNextSteps(TavrelStore& store, int64_t limit);
std::vector<FlowNextStepRecord> exportFlowNextSteps(TavrelStore& store);

}  // namespace tavrel::store
