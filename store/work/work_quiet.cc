#include "store/work/work_quiet.h"

#include <algorithm>

#include "store/stored_enums.h"
#include "store/work/work_day.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;

std::vector<QuietWorkItem> goneQuiet(TavrelStore& store, int64_t untouchedForMs, int64_t at,
                                     const std::string& zoneID) {
  if (untouchedForMs < 1) return {};
  const std::vector<Row> rows = store.dbQueue().read([&](Database& db) {
    return db.fetchAll(
        "SELECT w.id, w.title, w.created_at, w.touched_at, w.due_at, w.scheduled_for, "
        "w.snoozed_until, o.kind AS origin_kind, "
        "(SELECT MAX(c.evidence_at) FROM work_completions c WHERE c.work_item_id = w.id "
        "AND c.evidence_class = 'reply_sent') AS replied_at, "
        "(SELECT MAX(e.at) FROM attention_events e WHERE e.work_item_id = w.id "
        "AND e.kind = 'stale') AS offered_at "
        "FROM work_items w LEFT JOIN work_item_origins o ON o.work_item_id = w.id "
        "WHERE w.state IN ('queued', 'waiting')");
  });
  std::vector<QuietWorkItem> out;
  for (const Row& r : rows) {
    QuietWorkItem q;
    q.item.id = r.getInt64("id");
    q.item.title = r.getString("title");
    q.item.touchedAt = r.getInt64("touched_at");
    q.offeredAt = r.getOptionalInt64("offered_at");
    const std::optional<int64_t> due = r.getOptionalInt64("due_at");
    const std::optional<std::string> originText = r.getOptionalString("origin_kind");
    const std::optional<WorkOriginKind> origin =
        originText ? enumFromText<WorkOriginKind>(*originText) : std::nullopt;

    // The latest sign of life.
    int64_t start = std::max(r.getInt64("created_at"), q.item.touchedAt);
    for (const char* column : {"replied_at", "snoozed_until"}) {
      if (std::optional<int64_t> v = r.getOptionalInt64(column)) start = std::max(start, *v);
    }
    if (std::optional<std::string> day = r.getOptionalString("scheduled_for")) {
      if (std::optional<int64_t> dayStart = startOfPlannedDay(*day, zoneID)) {
        start = std::max(start, *dayStart);
      }
    }

    if (origin == WorkOriginKind::prep && due && *due <= at) {
      q.item.reason = "meetingStarted";
      q.item.since = q.clockStart = *due;
      out.push_back(std::move(q));
      continue;
    }
    const int64_t clock = due ? std::max(start, *due) : start;
    if (at - clock < untouchedForMs) continue;
    q.item.reason = (!due || *due < start) ? "untouched" : "deadlinePassed";
    q.item.since = clock + untouchedForMs;
    q.clockStart = clock;
    out.push_back(std::move(q));
  }
  std::stable_sort(out.begin(), out.end(), [](const QuietWorkItem& a, const QuietWorkItem& b) {
    if (a.clockStart != b.clockStart) return a.clockStart < b.clockStart;
    return a.item.id < b.item.id;
  });
  return out;
}

std::optional<StaleWorkItem> staleWorkItem(TavrelStore& store, int64_t untouchedForMs, int64_t at,
                                           const std::string& zoneID) {
  for (QuietWorkItem& q : goneQuiet(store, untouchedForMs, at, zoneID)) {
    if (!q.offeredAt || *q.offeredAt < q.clockStart) return std::move(q.item);
  }
  return std::nullopt;
}

std::vector<StaleWorkItem> staleWorkItems(TavrelStore& store, int64_t untouchedForMs, int64_t at,
                                          int64_t limit, const std::string& zoneID) {
  if (limit <= 0) return {};
  std::vector<StaleWorkItem> out;
  for (QuietWorkItem& q : goneQuiet(store, untouchedForMs, at, zoneID)) {
    if (static_cast<int64_t>(out.size()) >= limit) break;
    out.push_back(std::move(q.item));
  }
  return out;
}

}  // namespace tavrel::store
