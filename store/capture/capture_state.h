// The foreground-time ledger, the time rules, the capture exclusions and the capture state.
//
// `capture_state` is one row (id 1) shared with the desktop app: the app writes
// `heartbeat_at`, the command line writes `paused_until` (-1 for a pause without end). Each
// writer upserts only its own column, so a pause never disturbs the heartbeat. A missing row
// reads as NULL in both columns.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "store/records/time_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// ---- Time ledger
int64_t insertLedgerEntry(TavrelStore& store, const TimeLedgerRecord& record);
// Throws notFound ("time_ledger", id) when no row has the id.
void updateLedgerEntry(TavrelStore& store, int64_t id, int64_t endedAt);
void deleteLedgerEntry(TavrelStore& store, int64_t id);
// Runs that touch the closed range [from, to], oldest start first.
std::vector<TimeLedgerRecord> ledgerEntries(TavrelStore& store, int64_t from, int64_t to);
// Which columns a ledger read fills in.
enum class LedgerColumns {
  all,
  // What reports and exports of foreground time use: the times, bundle identifier, domain,
  // address and window title. The id, app name, document path and moment are left absent.
  reported,
};
// The same runs handed one at a time to `visit`, inside one read. The record passed is reused
// from row to row (its texts keep their buffers), so it is valid only during the call; `visit`
// must not use the store. An error thrown by `visit` ends the read and propagates.
void forEachLedgerEntry(TavrelStore& store, int64_t from, int64_t to,
                        const std::function<void(const TimeLedgerRecord&)>& visit,
                        LedgerColumns columns = LedgerColumns::all);
// How many runs touch [from, to].
int64_t ledgerEntryCount(TavrelStore& store, int64_t from, int64_t to);

// ---- Time rules
// Highest priority first, then by id.
std::vector<TimeRuleRecord> timeRules(TavrelStore& store);
// Inserts a rule without id; updates the rule with an id, or inserts it with that id.
int64_t upsertTimeRule(TavrelStore& store, const TimeRuleRecord& rule);
// The same two inside a caller's read or write (the caller runs the transaction).
std::vector<TimeRuleRecord> timeRules(platform::Database& db);
int64_t upsertTimeRule(platform::Database& db, const TimeRuleRecord& rule);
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
