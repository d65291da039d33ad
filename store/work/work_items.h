// Work items: the task list ("work_items"), created and refreshed by key, read in the orders
// the list is shown in, and kept in its three orderings (the person's own order, the live
// rank, the part of the day) and its day schedule.
//
// The upsert by key is the one way items are created or refreshed: a new key inserts the
// record; a known key refreshes the row's priority, its title (unless the person retitled
// it), fills its missing deadline, source and counterpart, and sets `updated_at`. A refresh
// never touches: state, schedule, ranks, snooze, dwell and `touched_at` stay.
//
// The live rank (`liveRankSQL`) is computed by SQLite per open row: a deadline term (4 when
// overdue, 3 within 24 h, 2 within 72 h, 1 later, 0 without), 1 for a counterpart, and 0.5
// when the item was touched or given context within the last 24 h.
//
// Public operations are one read or one write transaction each; the overloads taking a
// `platform::Database&` run inside a write the caller holds. Unknown ids change nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database.h"
#include "store/records/work_records.h"
#include "store/stored_enums.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// What an upsert did: the row's id and whether this call created it.
struct WorkUpsert {
  int64_t id = 0;
  bool inserted = false;
  bool operator==(const WorkUpsert&) const = default;
};

// A filter over the list: `states` (none or empty: every state but archived), the planned day,
// items awake at `awakeAt` (snoozed until no later), at most `limit` rows (negative: all).
struct WorkQuery {
  std::optional<std::vector<WorkState>> states{};
  std::optional<std::string> scheduledFor{};
  std::optional<int64_t> awakeAt{};
  int64_t limit = -1;
  bool operator==(const WorkQuery&) const = default;
};

struct FinishedWork {
  std::string title;
  // When it was started, or when it was done if it never was.
  int64_t at = 0;
  bool operator==(const FinishedWork&) const = default;
};

struct OpenWorkTitle {
  int64_t id = 0;
  std::string title;
  std::optional<WorkPartOfDay> partOfDay{};
  bool operator==(const OpenWorkTitle&) const = default;
};

// ---- Upsert --------------------------------------------------------------------------------

WorkUpsert upsertWorkItem(TavrelStore& store, const WorkItemRecord& record);
// Each record in order, in one write; a later record with an earlier one's key refreshes it.
std::vector<WorkUpsert> upsertWorkItems(TavrelStore& store,
                                        const std::vector<WorkItemRecord>& records);
WorkUpsert upsertWorkItem(platform::Database& db, const WorkItemRecord& record);
// Gives item `id` the record's deadline (and precision) where it has none, and the record's
// `updatedAt`; nothing when the record has no deadline.
void fillWorkDueGap(platform::Database& db, int64_t id, const WorkItemRecord& from);

// ---- Reads ---------------------------------------------------------------------------------

// Ordered: person-ranked first by rank, then priority (higher first), newest, highest id.
std::vector<WorkItemRecord> workItems(TavrelStore& store, const WorkQuery& query);
// The day's list: open items planned for `day` or due by `endOfDay` (awake at `awakeAt` when
// given), the day's ranked plan first, then by deadline, priority and id; the first `limit`
// of them when given (negative: all).
std::vector<WorkItemRecord> workItemsForDay(TavrelStore& store, const std::string& day,
                                            int64_t endOfDay, std::optional<int64_t> awakeAt,
                                            std::optional<int64_t> limit = std::nullopt);
std::optional<WorkItemRecord> workItem(TavrelStore& store, int64_t id);
// The same inside the caller's transaction.
std::optional<WorkItemRecord> workItem(platform::Database& db, int64_t id);
std::optional<WorkItemRecord> workItemByKey(TavrelStore& store, const std::string& key);
// Open items whose key begins with `keyPrefix` (taken literally: "%", "_" and "\" are escaped;
// ASCII letters match without regard to case, as LIKE does), by id.
std::vector<WorkItemRecord> openWorkItems(TavrelStore& store, const std::string& keyPrefix);
// The keys of the items of a source kind, whatever their state, with the extra keys of that
// source.
std::set<std::string> workItemKeys(TavrelStore& store, WorkSourceKind sourceKind);
// Rows per state; unknown state texts are skipped and empty states have no entry.
std::map<WorkState, int64_t> workItemCounts(TavrelStore& store);
std::vector<FinishedWork> finishedWork(TavrelStore& store, int64_t since);
std::vector<OpenWorkTitle> openWorkTitles(TavrelStore& store);

// ---- Schedule and orderings ----------------------------------------------------------------

// Plans the item for `day` (none clears it) and touches it. The day is stored as given: the
// program boundaries check it first (isValidDayText, work_day.h).
void scheduleWorkItem(TavrelStore& store, int64_t id, const std::optional<std::string>& day,
                      int64_t at);
void scheduleWorkItem(platform::Database& db, int64_t id, const std::optional<std::string>& day,
                      int64_t at);
// Gives the item at position i the person rank i; others keep theirs. Empty: no transaction.
void setWorkPersonOrder(TavrelStore& store, const std::vector<int64_t>& ids);
// Ranks the item one before the first ranked open item (-1 on an unranked list).
void putWorkItemFirst(TavrelStore& store, int64_t id);
void setWorkPriority(TavrelStore& store, int64_t id, double priority, int64_t at);
// Adds time spent on the item; nothing (no transaction) for less than 1 ms. The sum stops at
// INT64_MAX.
void addWorkDwell(TavrelStore& store, int64_t id, int64_t ms, int64_t at);
// Sets the parts of day that differ; returns the rows changed. Does not touch.
int64_t setPartOfDay(TavrelStore& store, const std::map<int64_t, WorkPartOfDay>& parts);

// The live rank as an SQL expression over a work_items row (aliased by the table's own name)
// with the parameters :now, :soon, :later and :seenSince.
const std::string& liveRankSQL();
// Sets every open row's priority to its live rank at `at` where it differs; returns the rows
// changed.
int64_t rankOpenWorkItems(TavrelStore& store, int64_t at);

}  // namespace tavrel::store
