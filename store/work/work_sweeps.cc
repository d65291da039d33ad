#include "store/work/work_sweeps.h"

#include <utility>
#include <vector>

#include "platform/civil_days.h"
#include "store/work/work_state.h"

namespace tavrel::store {

using platform::Database;

namespace {

constexpr const char* kStaleWhere =
    "state = 'queued' AND touched_at < ? AND due_at IS NULL AND scheduled_for IS NULL "
    "AND started_at IS NULL AND snoozed_until IS NULL";

}  // namespace

int64_t archiveStaleWorkItems(TavrelStore& store, int64_t olderThanDays, int64_t at) {
  if (olderThanDays < 1) return 0;
  const int64_t cutoff = at - olderThanDays * platform::kDayMs;
  return store.dbQueue().write([&](Database& db) -> int64_t {
    std::vector<int64_t> ids;
    for (const platform::Row& row :
         db.fetchAll(std::string("SELECT id FROM work_items WHERE ") + kStaleWhere, {cutoff})) {
      ids.push_back(row.getInt64(size_t{0}));
    }
    if (ids.empty()) return 0;
    db.execute(std::string("UPDATE work_items SET state = 'archived', updated_at = ? WHERE ") +
                   kStaleWhere,
               {at, cutoff});
    const int64_t changed = db.changesCount();
    WorkCloseRequest request;
    request.to = WorkState::archived;
    request.closedBy = WorkCloser::rules;
    request.surface = WorkSurface::archiveRule;
    request.rule = "archive_rule";
    request.why = "Untouched for " + std::to_string(olderThanDays) +
                  " days, with no date, no day and never started.";
    request.at = at;
    for (int64_t id : ids) {
      request.workItemID = id;
      writeCloseRow(db, request, WorkState::queued);
    }
    return changed;
  });
}

const std::string& mirrorDoneWhere() {
  static const std::string where =
      "work_items.source_kind = 'followup' AND work_items.state IN ('queued', 'doing', 'waiting') "
      "AND EXISTS (SELECT 1 FROM followups f WHERE f.id = work_items.source_id "
      "AND 'followup:' || f.text_key = work_items.key AND f.status = 'done')";
  return where;
}

int64_t mirrorDoneFollowups(TavrelStore& store, int64_t at) {
  return store.dbQueue().write([&](Database& db) -> int64_t {
    std::vector<std::pair<int64_t, WorkState>> rows;
    for (const platform::Row& row :
         db.fetchAll("SELECT id, state FROM work_items WHERE " + mirrorDoneWhere())) {
      if (std::optional<WorkState> s = parseWorkState(row.getString("state"))) {
        rows.emplace_back(row.getInt64("id"), *s);
      }
    }
    if (rows.empty()) return 0;
    db.execute(
        "UPDATE work_items SET state = 'done', done_at = ?1, snoozed_until = NULL, "
        "updated_at = ?1, touched_at = ?1 WHERE " +
            mirrorDoneWhere(),
        {at});
    const int64_t changed = db.changesCount();
    WorkCloseRequest request;
    request.to = WorkState::done;
    request.closedBy = WorkCloser::person;
    request.surface = WorkSurface::promised;
    request.rule = "person";
    request.why = "Marked done where the promise was.";
    request.at = at;
    for (const auto& [id, from] : rows) {
      request.workItemID = id;
      writeCloseRow(db, request, from);
    }
    return changed;
  });
}

int64_t retractStaleListItems(TavrelStore& store, int64_t olderThanMs, int64_t at) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "DELETE FROM work_items WHERE source_kind = 'list' AND state = 'queued' "
        "AND started_at IS NULL AND day_rank IS NULL AND title_edited = 0 "
        "AND touched_at = created_at AND due_at < ? AND key NOT LIKE 'screen:%'",
        {at - olderThanMs});
    return db.changesCount();
  });
}

}  // namespace tavrel::store
