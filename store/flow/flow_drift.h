// The drift side of the flow: parked distractions ("flow_queue") and drift rules
// ("drift_rules").
//
// A parked item names the app and the snapshot the user drifted to (title and URL stay in the
// snapshot) and is resolved once: resolving and expiring touch only waiting rows, so the
// first resolution stays. A drift rule is unique by (kind, pattern, source); writing a known
// rule again changes nothing and returns its id, and a match is counted inside the
// statement ("hits = hits + 1").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/records/flow_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// ---- Parked distractions -------------------------------------------------------------------

int64_t insertFlowQueueItem(TavrelStore& store, const FlowQueueRecord& item);
// The session's items (only waiting ones when `unresolvedOnly`), oldest parked first.
std::vector<FlowQueueRecord> flowQueue(TavrelStore& store, int64_t sessionID, bool unresolvedOnly,
                                       int64_t limit);
// The same, inside a read the caller holds.
std::vector<FlowQueueRecord> flowQueue(platform::Database& db, int64_t sessionID,
                                       bool unresolvedOnly, int64_t limit);
std::optional<FlowQueueRecord> flowQueueItem(TavrelStore& store, int64_t id);
// First resolution wins; a resolved or missing item changes nothing.
void resolveFlowQueueItem(TavrelStore& store, int64_t id, int64_t at,
                          const std::string& resolution);
// Resolves every waiting item of the session; returns how many.
int64_t expireFlowQueue(TavrelStore& store, int64_t sessionID, int64_t at,
                        const std::string& resolution);
std::vector<FlowQueueRecord> exportFlowQueue(TavrelStore& store);

// ---- Drift rules ---------------------------------------------------------------------------

// Rules (of one kind when given), by source word then id.
std::vector<DriftRuleRecord> driftRules(TavrelStore& store, const std::optional<std::string>& kind);
// The same inside a caller's read or write.
std::vector<DriftRuleRecord> driftRules(platform::Database& db,
                                        const std::optional<std::string>& kind);
std::optional<DriftRuleRecord> driftRule(TavrelStore& store, int64_t id);
std::optional<DriftRuleRecord> driftRule(TavrelStore& store, const std::string& kind,
                                         const std::string& pattern, const std::string& source);
// Inserts the rule unless its key exists (then hits and creation stay); returns the row id.
int64_t upsertDriftRule(TavrelStore& store, const DriftRuleRecord& rule);
void deleteDriftRule(TavrelStore& store, int64_t id);
void bumpDriftRuleHits(TavrelStore& store, int64_t id);
std::vector<DriftRuleRecord> exportDriftRules(TavrelStore& store);

}  // namespace tavrel::store
