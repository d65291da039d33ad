#include "store/memory/followup_review.h"

#include <string>
#include <vector>

#include "platform/civil_days.h"
#include "platform/record_statements.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;
using platform::StatementArguments;

namespace {

const char* const kCooled =
    "status IN ('open', 'possibly_done') AND provenance <> 'confirmed' AND fact_id IS NOT NULL\n"
    "  AND EXISTS (SELECT 1 FROM facts f WHERE f.id = followups.fact_id AND f.state NOT IN "
    "('warm', 'hot'))";
const char* const kStaleTodo =
    "status = 'open' AND provenance <> 'confirmed' AND kind = 'todo' AND (owner IS NULL OR "
    "owner = 'unknown')\n"
    "  AND seen_count <= 1 AND created_at < ?";
const char* const kAged =
    "status = 'possibly_done' AND provenance <> 'confirmed' AND updated_at < ?";

struct DuplicatePlan {
  int64_t keeper = 0;
  std::vector<int64_t> dismiss;
  int64_t seenSum = 0;
};

std::vector<DuplicatePlan> planDuplicates(Database& db) {
  struct Open {
    int64_t id;
    std::string textKey;
    int64_t seenCount;
    bool confirmed;
  };
  std::vector<Open> rows;
  for (const Row& row :
       db.fetchAll("SELECT id, text_key, created_at, seen_count, provenance FROM followups\n"
                   " WHERE status IN ('open', 'possibly_done') AND text_key <> ''\n"
                   " ORDER BY text_key, created_at, id")) {
    rows.push_back(Open{row.getInt64("id"), row.getOptionalString("text_key").value_or(""),
                        row.getOptionalInt64("seen_count").value_or(0),
                        row.getOptionalString("provenance") == "confirmed"});
  }
  std::vector<DuplicatePlan> plan;
  for (size_t start = 0; start < rows.size();) {
    size_t end = start;
    while (end < rows.size() && rows[end].textKey == rows[start].textKey) ++end;
    if (end - start > 1) {
      size_t keeper = start;
      for (size_t i = start; i < end; ++i) {
        if (rows[i].confirmed) {
          keeper = i;
          break;
        }
      }
      DuplicatePlan entry{rows[keeper].id, {}, 0};
      for (size_t i = start; i < end; ++i) {
        if (i == keeper || rows[i].confirmed) continue;
        entry.dismiss.push_back(rows[i].id);
        entry.seenSum += rows[i].seenCount;
      }
      if (!entry.dismiss.empty()) plan.push_back(std::move(entry));
    }
    start = end;
  }
  return plan;
}

}  // namespace

FollowupReviewOutcome reviewFollowups(TavrelStore& store, int64_t now,
                                      const MemoryReviewPolicy& policy, bool dryRun) {
  const int64_t staleCut = now - policy.staleTodoDays * platform::kDayMs;
  const int64_t agedCut = now - policy.agedPossiblyDoneDays * platform::kDayMs;
  std::vector<DuplicatePlan> plan =
      store.dbQueue().read([&](Database& db) { return planDuplicates(db); });
  FollowupReviewOutcome out;
  for (const DuplicatePlan& p : plan) out.duplicates += static_cast<int64_t>(p.dismiss.size());
  out.groups = static_cast<int64_t>(plan.size());

  if (dryRun) {
    store.dbQueue().read([&](Database& db) {
      const std::string count = "SELECT COUNT(*) FROM followups WHERE ";
      out.cooled = db.fetchInt64(count + kCooled).value_or(0);
      out.staleTodos = db.fetchInt64(count + kStaleTodo, {staleCut}).value_or(0);
      out.aged = db.fetchInt64(count + kAged, {agedCut}).value_or(0);
    });
    return out;
  }
  store.dbQueue().write([&](Database& db) {
    const std::string dismiss = "UPDATE followups SET status = 'dismissed', dismiss_reason = ";
    db.execute(dismiss + "'cooled', updated_at = ? WHERE " + kCooled, {now});
    out.cooled = db.changesCount();
    db.execute(dismiss + "'stale', updated_at = ? WHERE " + kStaleTodo, {now, staleCut});
    out.staleTodos = db.changesCount();
    db.execute(dismiss + "'aged', updated_at = ? WHERE " + kAged, {now, agedCut});
    out.aged = db.changesCount();
    out.duplicates = 0;
    for (const DuplicatePlan& p : plan) {
      for (const auto& chunk : chunks(p.dismiss, 400)) {
        StatementArguments arguments{now};
        for (int64_t id : chunk) arguments.append(id);
        db.execute(dismiss + "'duplicate', updated_at = ?\n WHERE id IN (" +
                       placeholders(chunk.size()) +
                       ") AND status IN ('open', 'possibly_done')\n   AND provenance <> "
                       "'confirmed'",
                   arguments);
        out.duplicates += db.changesCount();
      }
      db.execute(
          "UPDATE followups SET seen_count = seen_count + ?, last_seen_at = "
          "MAX(COALESCE(last_seen_at, 0), ?) WHERE id = ?",
          {p.seenSum, now, p.keeper});
    }
  });
  return out;
}

int64_t duplicateOpenFollowupCount(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return db
        .fetchInt64(
            "SELECT COALESCE(SUM(n - 1), 0) FROM (\n"
            "  SELECT COUNT(*) AS n FROM followups\n"
            "   WHERE status IN ('open', 'possibly_done') AND text_key <> ''\n"
            "   GROUP BY text_key HAVING n > 1)")
        .value_or(0);
  });
}

}  // namespace tavrel::store
