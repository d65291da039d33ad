#include "store/work/work_score.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;

namespace {

int64_t countWorkScore(const Row& r, const char* column) {
  return r.getOptionalInt64(column).value_or(0);
}

}  // namespace

WorkScoreFacts workScoreFacts(TavrelStore& store, int64_t since, int64_t now) {
  return store.dbQueue().read([&](Database& db) {
    WorkScoreFacts f;
    f.since = since;
    f.now = now;

    // 1. What became of the items created in the window, merged-away duplicates left out.
    for (const Row& r : db.fetchAll(
             "SELECT source_kind, "
             "SUM(started_at IS NOT NULL OR state IN ('doing', 'waiting', 'done')) AS acted, "
             "SUM(started_at IS NULL AND state IN ('dropped', 'archived')) AS refused, "
             "SUM(started_at IS NULL AND state = 'queued') AS undecided "
             "FROM work_items WHERE created_at >= ? AND created_at < ? "
             "AND NOT (state = 'archived' AND merged_into IS NOT NULL) GROUP BY source_kind",
             {since, now})) {
      if (auto kind = enumFromText<WorkSourceKind>(r.getString("source_kind"))) {
        f.bySource[*kind] = {countWorkScore(r, "acted"), countWorkScore(r, "refused"),
                             countWorkScore(r, "undecided")};
      }
    }

    // 2. Attention raised in the window.
    for (const Row& r :
         db.fetchAll("SELECT kind, COUNT(*) AS shown, SUM(outcome = 'acted') AS acted, "
                     "SUM(outcome = 'dismissed') AS dismissed, SUM(outcome = 'ignored') AS ignored "
                     "FROM attention_events WHERE at >= ? AND at < ? GROUP BY kind",
                     {since, now})) {
      if (auto kind = enumFromText<AttentionKind>(r.getString("kind"))) {
        f.byAttention[*kind] = {countWorkScore(r, "shown"), countWorkScore(r, "acted"),
                                countWorkScore(r, "dismissed"), countWorkScore(r, "ignored")};
      }
    }

    // 3. Deadlines in the window; a dropped task was decided against, not missed.
    if (std::optional<Row> r = db.fetchOne(
            "WITH due AS (SELECT w.due_at, w.done_at, EXISTS (SELECT 1 FROM attention_events e "
            "WHERE e.kind = 'deadline' AND (e.work_item_id = w.id OR (w.source_kind = 'followup' "
            "AND e.followup_id = w.source_id))) AS nudged "
            "FROM work_items w WHERE w.due_at IS NOT NULL AND w.due_at >= ? AND w.due_at < ? "
            "AND w.state != 'dropped') "
            "SELECT SUM(done_at IS NOT NULL AND done_at <= due_at) AS on_time, "
            "SUM(done_at IS NOT NULL AND done_at > due_at) AS late, "
            "SUM(done_at IS NULL) AS missed, "
            "SUM(nudged AND done_at IS NOT NULL AND done_at <= due_at) AS on_time_nudged, "
            "SUM(nudged AND (done_at IS NULL OR done_at > due_at)) AS not_on_time_nudged "
            "FROM due",
            {since, now})) {
      f.deadlines = {countWorkScore(*r, "on_time"), countWorkScore(*r, "late"),
                     countWorkScore(*r, "missed"), countWorkScore(*r, "on_time_nudged"),
                     countWorkScore(*r, "not_on_time_nudged")};
    }

    // 4. Labels of all time.
    f.completionLabels = completionLabels(db);

    // 5–6. Automatic closes in the window, and those the person undid.
    f.completionsAuto = db.fetchInt64(
                              "SELECT COUNT(*) FROM work_completions WHERE decided = "
                              "'auto' AND at >= ? AND at < ?",
                              {since, now})
                            .value_or(0);
    f.completionsUndone = db.fetchInt64(
                                "SELECT COUNT(*) FROM work_completions WHERE decided = "
                                "'auto' AND outcome = 'undone' AND at >= ? AND at < ?",
                                {since, now})
                              .value_or(0);

    // 7. Per rule, of all time.
    for (const Row& r : db.fetchAll(
             "SELECT rule, SUM(outcome = 'confirmed') AS acted, SUM(outcome != 'confirmed') AS "
             "refused FROM work_completions WHERE outcome IS NOT NULL "
             "AND decided IN ('asked', 'auto') GROUP BY rule")) {
      f.completionsByRule[r.getString("rule")] = {countWorkScore(r, "acted"),
                                                  countWorkScore(r, "refused"), 0};
    }
    return f;
  });
}

}  // namespace tavrel::store
