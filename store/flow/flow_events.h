// The flow's event log and analytics outbox ("flow_events").
//
// Each user-visible moment of the flow (a session started or ended, a next step shown, a
// drift alert, a tip...) is one row. The flow reads rows back by session or time range for
// its reviews and trace; an analytics sender outside this program mirrors their shapes and
// treats the table as an outbox: a row with `sent_at` NULL is unsent, pages are read in id
// order and stamped sent. Stamping only touches unsent rows, so a row keeps its first
// `sent_at` and racing stampers count each row once. Rows present before the outbox existed
// hold `sent_at` 0 (sent).
//
// Every handle operation is one read or one write; `insertFlowEvent(db, ...)` runs inside a
// write the caller holds, so its event commits or rolls back with the caller's rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/database.h"
#include "store/records/flow_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Inserts every field (a null id is assigned) and returns the row id. A missing session
// fails on the foreign key; an id in use fails on the primary key.
int64_t insertFlowEvent(TavrelStore& store, const FlowEventRecord& event);
int64_t insertFlowEvent(platform::Database& db, const FlowEventRecord& event);

// Events with `at` in [from, to), oldest first (at, then id).
std::vector<FlowEventRecord> flowEventsBetween(TavrelStore& store, int64_t from, int64_t to,
                                               int64_t limit);
// One session's events, of one kind when given, oldest first.
std::vector<FlowEventRecord> flowSessionEvents(TavrelStore& store, int64_t sessionID,
                                               const std::optional<std::string>& kind,
                                               int64_t limit);

// Unsent events with an id above `afterID`, ascending id, at most `limit`. To walk the
// backlog, pass the last id of a page as the next `afterID`; a short page is the last.
std::vector<FlowEventRecord> unsentFlowEvents(TavrelStore& store, int64_t limit,
                                              int64_t afterID = 0);
int64_t unsentFlowEventCount(TavrelStore& store);
// Stamps the listed rows that are still unsent with `at`; returns how many it stamped.
// An empty list returns 0 without opening a write. Any number of ids works: they are bound
// in chunks inside the one write.
int64_t markFlowEventsSent(TavrelStore& store, const std::vector<int64_t>& ids, int64_t at);
int64_t markAllUnsentFlowEventsSent(TavrelStore& store, int64_t at);
// Events stamped sent at or after `since` (rows stamped 0 count only for `since` <= 0).
int64_t flowEventsSentCount(TavrelStore& store, int64_t since);

// Every row, sent or not, by id.
std::vector<FlowEventRecord> exportFlowEvents(TavrelStore& store);

}  // namespace tavrel::store
