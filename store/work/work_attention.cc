#include "store/work/work_attention.h"

#include "platform/record_statements.h"

namespace tavrel::store {

using platform::Database;

namespace {

constexpr int64_t kHourMs = 3'600'000;

int64_t insertAttention(Database& db, AttentionKind kind, int64_t at,
                        std::optional<int64_t> workItemID, std::optional<int64_t> followupID,
                        const std::optional<std::string>& surface) {
  db.execute(
      "INSERT INTO attention_events (at, kind, work_item_id, followup_id, surface) "
      "VALUES (?, ?, ?, ?, ?)",
      {at, std::string(enumText(kind)), platform::dbValue(workItemID),
       platform::dbValue(followupID), platform::dbValue(surface)});
  return db.lastInsertedRowID();
}

}  // namespace

int64_t recordAttention(TavrelStore& store, AttentionKind kind, int64_t at,
                        std::optional<int64_t> workItemID, std::optional<int64_t> followupID,
                        const std::optional<std::string>& surface) {
  return store.dbQueue().write([&](Database& db) {
    return insertAttention(db, kind, at, workItemID, followupID, surface);
  });
}

AttentionRecordResult recordAttentionWithinBudget(TavrelStore& store,
                                                  const AttentionBudget& budget,
                                                  AttentionKind kind, int64_t now,
                                                  int64_t startOfDay,
                                                  std::optional<int64_t> workItemID,
                                                  std::optional<int64_t> followupID,
                                                  const std::optional<std::string>& surface) {
  return store.dbQueue().write([&](Database& db) -> AttentionRecordResult {
    AttentionBudget::Spend spend = attentionSpend(db, kind, now, startOfDay, workItemID);
    if (std::optional<AttentionBudget::Refusal> why = budget.refusal(kind, spend, now)) {
      return {std::nullopt, why};
    }
    return {insertAttention(db, kind, now, workItemID, followupID, surface), std::nullopt};
  });
}

void resolveAttention(TavrelStore& store, int64_t id, AttentionOutcome outcome, int64_t at) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE attention_events SET outcome = ?, outcome_at = ? "
               "WHERE id = ? AND outcome IS NULL",
               {std::string(enumText(outcome)), at, id});
  });
}

int64_t resolveOpenAttention(TavrelStore& store, AttentionKind kind, int64_t since,
                             AttentionOutcome outcome, int64_t at) {
  return store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE attention_events SET outcome = ?, outcome_at = ? "
               "WHERE kind = ? AND at >= ? AND outcome IS NULL",
               {std::string(enumText(outcome)), at, std::string(enumText(kind)), since});
    return db.changesCount();
  });
}

int64_t resolveLatestAttention(TavrelStore& store, int64_t followupID, AttentionOutcome outcome,
                               int64_t at) {
  return store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE attention_events SET outcome = ?, outcome_at = ? WHERE id = "
               "(SELECT MAX(id) FROM attention_events WHERE followup_id = ? AND outcome IS NULL)",
               {std::string(enumText(outcome)), at, followupID});
    return db.changesCount();
  });
}

AttentionBudget::Spend attentionSpend(Database& db, AttentionKind kind, int64_t now,
                                      int64_t startOfDay, std::optional<int64_t> sameWorkItemID) {
  AttentionBudget::Spend spend;
  spend.today =
      db.fetchInt64("SELECT COUNT(*) FROM attention_events WHERE at >= ?", {startOfDay}).value_or(0);
  spend.lastHour =
      db.fetchInt64("SELECT COUNT(*) FROM attention_events WHERE at >= ?", {now - kHourMs})
          .value_or(0);
  if (sameWorkItemID) {
    spend.lastSameAt = db.fetchInt64(
        "SELECT MAX(at) FROM attention_events WHERE kind = ? AND work_item_id = ?",
        {std::string(enumText(kind)), *sameWorkItemID});
  }
  return spend;
}

AttentionBudget::Spend attentionSpend(TavrelStore& store, AttentionKind kind, int64_t now,
                                      int64_t startOfDay, std::optional<int64_t> sameWorkItemID) {
  return store.dbQueue().read(
      [&](Database& db) { return attentionSpend(db, kind, now, startOfDay, sameWorkItemID); });
}

std::map<AttentionKind, AttentionYield> attentionYield(TavrelStore& store, int64_t since) {
  return store.dbQueue().read([&](Database& db) {
    std::map<AttentionKind, AttentionYield> out;
    for (const platform::Row& row : db.fetchAll(
             "SELECT kind, COUNT(*) AS shown, SUM(outcome = 'acted') AS acted "
             "FROM attention_events WHERE at >= ? GROUP BY kind",
             {since})) {
      if (std::optional<AttentionKind> k = parseAttentionKind(row.getString("kind"))) {
        out[*k] = {row.getInt64("shown"), row.getOptionalInt64("acted").value_or(0)};
      }
    }
    return out;
  });
}

std::vector<AttentionEventRecord> exportAttentionEvents(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<AttentionEventRecord>(
        db, "SELECT * FROM attention_events ORDER BY id");
  });
}

}  // namespace tavrel::store
