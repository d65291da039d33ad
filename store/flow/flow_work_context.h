// The work reading's two tables: each lane's latest supporting page ("flow_work_context")
// and the ledger and budget of work-reading model calls ("flow_work_readings").
//
// A lane's page only moves forward: a later instant, or at an equal instant a greater or
// equal snapshot id, replaces it; it is written only for an open lane of an open session and
// an existing snapshot. A model call is first reserved (disposition "requested", model and
// served_by "pending", a small JSON object with the reserved tokens), then settled once with
// the tokens used; it keeps the disposition "requested", so the budget and the call counts
// keep counting it. The budget charges each reserved call its settled tokens, else its
// reserved tokens, else 16384.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/records/flow_records.h"
#include "store/records/snapshot_records.h"
#include "store/snapshots/moment_windows.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// The charge of a reserved call whose ledger text names no usable token count.
inline constexpr int64_t kFlowWorkDefaultTokenCharge = 16384;

void rememberFlowWork(TavrelStore& store, int64_t laneID, int64_t snapshotID, int64_t at);
// The open work lane of the session whose remembered page is newest.
std::optional<int64_t> flowMostRecentWork(TavrelStore& store, int64_t sessionID);
// The lane's remembered page (closed lanes too).
std::optional<SnapshotRecord> flowWorkSnapshot(TavrelStore& store, int64_t laneID);
// The window of each lane's remembered page, in the order of the lanes, inside a read the
// caller holds; one prepared statement serves every lane.
std::vector<std::optional<SnapshotWindow>> flowWorkSnapshotWindows(
    platform::Database& db, const std::vector<int64_t>& laneIDs);

struct FlowWorkBudget {
  int64_t calls = 0;
  int64_t tokens = 0;
  bool operator==(const FlowWorkBudget&) const = default;
};
// The reserved calls observed at or after `since` and their token charges.
FlowWorkBudget flowWorkBudget(TavrelStore& store, int64_t since);
// The SQL of `flowWorkBudget` (one "?": since), for benchmarks against the bare statement.
extern const char* const kFlowWorkBudgetSQL;

// Reserves a call; none without touching the database for a non-positive snapshot id or
// token count or a negative instant, and none when the snapshot does not exist.
std::optional<int64_t> reserveFlowWorkReading(TavrelStore& store, int64_t snapshotID, int64_t at,
                                              const std::string& contractVersion,
                                              const std::string& candidateHash,
                                              int64_t reservedTokens);
// Settles a live reservation once; false (nothing written) for bad figures, a served-by other
// than "decision" or "adapter", a reservation made after `at`, or one already settled.
bool settleFlowWorkReading(TavrelStore& store, int64_t id, int64_t inputTokens,
                           int64_t outputTokens, std::optional<int64_t> cachedInputTokens,
                           const std::string& model, const std::string& servedBy, int64_t at);
// Stores a finished reading whole; false when the snapshot does not exist.
bool insertFlowWorkReading(TavrelStore& store, int64_t snapshotID, int64_t at,
                           const std::string& contractVersion, const std::string& candidateHash,
                           const std::string& model, const std::string& servedBy,
                           const std::string& disposition, const std::string& resultJSON);

std::vector<FlowWorkContextRecord> exportFlowWorkContexts(TavrelStore& store);
std::vector<FlowWorkReadingRecord> exportFlowWorkReadings(TavrelStore& store);

}  // namespace tavrel::store
