// Work-understanding events ("flow_work_understanding_events") and the snapshots each rests
// on ("flow_work_understanding_sources"); the work replay corpus ("flow_work_replays" with
// its candidate lanes and sources).
//
// An event is appended once under the id its writer chose, as one row holding the whole JSON
// envelope. Before it is written, in one write transaction: the envelope is checked against
// the row, the lane must be open in an open session, and every evidence reference is cut
// again from its snapshot and must match its digest. The source rows let the schema delete an
// event when a snapshot it rests on is deleted. Appending the same event again returns false
// for as long as its row exists; another event under the same id is refused.
//
// A replay case is a JSON object or array the store does not interpret, filed with the set of
// every snapshot it may draw on: its own, those of its context references, and for each
// candidate lane the lane's proposing snapshot, its work-context snapshot and every snapshot
// its events cite. The schema deletes the case as soon as any of them, or a candidate lane,
// is deleted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/flow/flow_work_evidence.h"
#include "store/records/flow_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// ---- Understanding events ------------------------------------------------------------------

// Appends the event (mode "shadow": false without touching the database). `now` bounds the
// event's instant. Refusals are StoreError::invalidArgument with one of the reasons:
// "work event id already belongs to different content", "invalid work understanding event
// envelope", "work event requires a surviving open lane and session", "work event evidence
// is missing, changed, or out of range".
bool appendFlowWorkUnderstandingEvent(TavrelStore& store,
                                      const FlowWorkUnderstandingEventRecord& event, int64_t now);
// By instant, then id. An empty list reads nothing.
std::vector<FlowWorkUnderstandingEventRecord> flowWorkUnderstandingEvents(
    TavrelStore& store, const std::vector<int64_t>& laneIDs);
std::vector<FlowWorkUnderstandingEventRecord> flowSessionWorkUnderstandingEvents(TavrelStore& store,
                                                                                 int64_t sessionID);
std::vector<FlowWorkUnderstandingEventRecord> exportFlowWorkUnderstandingEvents(TavrelStore& store);
std::vector<FlowWorkUnderstandingSourceRecord> exportFlowWorkUnderstandingSources(
    TavrelStore& store);

// The references an envelope carries, in order, or invalidArgument("invalid work
// understanding event envelope"). Exposed for the fuzz target; the append calls it.
std::vector<FlowWorkEvidenceReference> validateWorkEventEnvelope(
    const FlowWorkUnderstandingEventRecord& event, int64_t now);

// ---- Replay corpus -------------------------------------------------------------------------

// Files a replay case; false when the same id, snapshot, instant and text are stored.
// Refusals are StoreError::invalidArgument: "invalid work replay envelope", "work replay id
// already belongs to different content", "work replay source was deleted", "work replay
// context source changed or was deleted", "work replay candidate lane was deleted", "work
// replay candidate source was deleted".
bool insertFlowWorkReplay(TavrelStore& store, const std::string& id, int64_t snapshotID,
                          const std::vector<int64_t>& laneIDs, int64_t at,
                          const std::string& corpusJSON,
                          const std::vector<FlowWorkEvidenceReference>& contextReferences);
std::vector<FlowWorkReplayRecord> exportFlowWorkReplays(TavrelStore& store);
int64_t flowWorkReplayCount(TavrelStore& store);
std::vector<FlowWorkReplayLaneRecord> exportFlowWorkReplayLanes(TavrelStore& store);
std::vector<FlowWorkReplaySourceRecord> exportFlowWorkReplaySources(TavrelStore& store);
// Empties the corpus; returns the number of cases deleted.
int64_t deleteAllFlowWorkReplays(TavrelStore& store);

}  // namespace tavrel::store
