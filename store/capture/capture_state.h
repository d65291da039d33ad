// The foreground-time ledger, the time rules, the capture exclusions and the capture state.
//
// `capture_state` is one row (id 1) shared with the desktop app: the app writes
// `heartbeat_at`, the command line writes `paused_until` (-1 for a pause without end). Each
// writer upserts only its own column, so a pause never disturbs the heartbeat. A missing row
// reads as NULL in both columns.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "store/capture/time_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// ---- Time ledger
int64_t insertLedgerEntry(TavrelStore& store, const TimeLedgerRecord& record);
// Throws notFound ("time_ledger", id) when no row has the id.
void updateLedgerEntry(TavrelStore& store, int64_t id, int64_t endedAt);
void deleteLedgerEntry(TavrelStore& store, int64_t id);
// Runs that touch the closed range [from, to], oldest start first.
std::vector<TimeLedgerRecord> ledgerEntries(TavrelStore& store, int64_t from, int64_t to);

// ---- Time rules
// Highest priority first, then by id.
std::vector<TimeRuleRecord> timeRules(TavrelStore& store);
// Inserts a rule without id; updates the rule with an id, or inserts it with that id.
int64_t upsertTimeRule(TavrelStore& store, const TimeRuleRecord& rule);
void deleteTimeRule(TavrelStore& store, int64_t id);

// ---- Exclusions
// Built-in rules first, each group by id.
std::vector<ExclusionRecord> exclusions(TavrelStore& store);
int64_t addExclusion(TavrelStore& store, const ExclusionRecord& rule);
// Throws notFound ("exclusions", id) or builtinExclusion(id); a built-in rule stays.
void removeExclusion(TavrelStore& store, int64_t id);

// ---- Capture state
std::optional<int64_t> pausedUntil(TavrelStore& store);
// Sets or clears (none) the pause.
void setPausedUntil(TavrelStore& store, std::optional<int64_t> until);
std::optional<int64_t> heartbeatAt(TavrelStore& store);
void setHeartbeat(TavrelStore& store, int64_t at);

}  // namespace tavrel::store
