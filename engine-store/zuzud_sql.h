// The statements over the List Zuzud's tables, each on the connection of the current
// transaction (the db of an EngineReader or EngineWriter): the reads, the insert builder,
// the list encoders, the writes, the erase of copies of erased history and the daily prune.
//
// Lists go to SQL as one bound JSON array read with json_each; an optional filter is bound
// twice in a "? IS NULL OR" test. Every read returns all its rows or throws: the statement's
// error, or EngineStoreError::noSuchColumn from the first row that does not decode.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine-store/zuzud_records.h"
#include "platform/database.h"

namespace tavrel::engine {

namespace ZuzudSQL {
using platform::Database;

// JSON arrays for "IN (SELECT value FROM json_each(?))".
StoreValue ids(const std::vector<int64_t>& ids);
StoreValue refs(const std::vector<MaskedText>& refs);
StoreValue words(const std::vector<std::string>& words);

std::optional<ZuzudItem> item(Database& db, int64_t taskID);
std::optional<ZuzudItem> item(Database& db, const MaskedText& idemKey);
// Ranked first by rank, then unranked, ties by task id; none: every state.
std::vector<ZuzudItem> items(Database& db, const std::optional<std::vector<ZuzudItemState>>& states);
// Limits below 0 throw EngineStoreError::badArgument; 0 reads nothing.
std::vector<ZuzudDecision> decisions(Database& db, double since, int64_t limit);
std::vector<ZuzudInboxEntry> pending(Database& db, int64_t limit);
std::optional<PlaybookRule> rule(Database& db, int64_t id);
std::vector<PlaybookRule> rules(Database& db,
                                const std::optional<std::vector<PlaybookRuleState>>& states);
bool hasTombstone(Database& db, const ZuzudTombstoneScope& scope, const MaskedText& key);
std::vector<ZuzudTombstone> tombstones(Database& db,
                                       const std::optional<ZuzudTombstoneScope>& scope);
// "INSERT INTO <table>(<quoted columns>) VALUES(?, ...)"; the last inserted row id.
// `table` is one of the program's own table names.
int64_t insert(Database& db, const std::string& table, const StoreBindings& bindings);

// The writes.
ZuzudItemInsert insertItem(Database& db, const ZuzudItem& item);
ZuzudWrite<ZuzudItem> updateItem(Database& db, const ZuzudItem& item, int64_t expectVersion);
ZuzudWrite<PlaybookRule> updateRule(Database& db, const PlaybookRule& rule,
                                    int64_t expectVersion);
std::vector<ZuzudInboxEntry> claimInbox(Database& db, int64_t wakeID, int64_t limit);
bool putTombstone(Database& db, const ZuzudTombstoneScope& scope, const MaskedText& key,
                  double at, const std::optional<std::string>& by,
                  std::optional<int64_t> saidID);
// A day "NNNN-NN-NN" is written to meta "zuzud_day"; false (nothing written) otherwise.
bool setDay(Database& db, const std::string& day);
std::optional<MaskedText> day(Database& db);

// The daily prune; none when `day` was pruned already.
std::optional<ZuzudPruneReport> prune(Database& db, double now, const std::string& day,
                                      const ZuzudRetention& retention);
}  // namespace ZuzudSQL

namespace ZuzudErase {
// Removes or rewrites every zuzud row that copies erased history, in the caller's write
// transaction; the rows deleted per table (tables with none are left out).
std::map<std::string, int64_t> run(platform::Database& db, const ZuzudErasure& erasure);
// The value with every string of `dropped` removed from arrays and nulled elsewhere.
PyJSON dropping(const PyJSON& value, const std::set<std::string>& dropped);
}  // namespace ZuzudErase

}  // namespace tavrel::engine
