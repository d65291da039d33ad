#include "store/labels/invocations.h"

#include "platform/record_statements.h"
#include "platform/text.h"

namespace tavrel::store {

using platform::Database;
using platform::dbValue;
using platform::Row;

int64_t insertInvocation(TavrelStore& store, const InvocationRecord& record) {
  return store.dbQueue().write([&](Database& db) {
    InvocationRecord row = record;
    insertRecord(db, row);
    return *row.id;
  });
}

void finishInvocation(TavrelStore& store, int64_t id, const std::string& outcome, int64_t totalMs) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE invocations SET outcome = ?, total_ms = ? WHERE id = ?",
               {outcome, totalMs, id});
  });
}

void correctInvocation(TavrelStore& store, int64_t id, const std::string& correction, int64_t at) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE invocations SET correction = ?, correction_at = ? WHERE id = ?",
               {correction, at, id});
    db.execute(
        "UPDATE decision_labels SET user_action = ?, label_source = 'user'\n"
        "WHERE id = (SELECT label_id FROM invocations WHERE id = ?)",
        {correction, id});
  });
}

void stampDecisionLabel(TavrelStore& store, int64_t id, const DecisionLabelStamp& stamp) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE decision_labels SET label_source = ?, policy_version = ?, question_version = ?,\n"
        "  options_count = ?, candidate_set_hash = ?\n"
        "WHERE id = ?",
        {stamp.labelSource, dbValue(stamp.policyVersion), dbValue(stamp.questionVersion),
         dbValue(stamp.optionsCount), dbValue(stamp.candidateSetHash), id});
  });
}

void forEachRecentInvocation(TavrelStore& store, int64_t limit, std::optional<int64_t> since,
                             const std::function<void(InvocationRecord&&)>& visit) {
  store.dbQueue().read([&](Database& db) {
    if (!since) {
      forEachRecord<InvocationRecord>(
          db, "SELECT * FROM invocations ORDER BY at DESC, id DESC LIMIT ?", {limit}, visit);
    } else {
      forEachRecord<InvocationRecord>(
          db, "SELECT * FROM invocations WHERE at >= ? ORDER BY at DESC, id DESC LIMIT ?",
          {*since, limit}, visit);
    }
  });
}

std::vector<InvocationRecord> recentInvocations(TavrelStore& store, int64_t limit,
                                                std::optional<int64_t> since) {
  std::vector<InvocationRecord> records;
  forEachRecentInvocation(store, limit, since,
                          [&](InvocationRecord&& record) { records.push_back(std::move(record)); });
  return records;
}

std::optional<InvocationRecord> latestWrittenInvocation(TavrelStore& store, int64_t now,
                                                        int64_t window) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecord<InvocationRecord>(db,
                                         "SELECT * FROM invocations\n"
                                         "WHERE outcome = 'written' AND correction IS NULL\n"
                                         "  AND at + COALESCE(total_ms, 0) >= ?\n"
                                         "ORDER BY at DESC, id DESC LIMIT 1",
                                         {now - window});
  });
}

std::optional<InvocationRecord> invocation(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecord<InvocationRecord>(db, "SELECT * FROM invocations WHERE id = ?", {id});
  });
}

std::optional<std::string> decisionLabelState(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) -> std::optional<std::string> {
    std::optional<Row> row =
        db.fetchOne("SELECT state_json FROM decision_labels WHERE id = ?", {id});
    if (!row) return std::nullopt;
    return row->getOptionalString(0);
  });
}

std::vector<IntentStatRow> intentStats(TavrelStore& store) {
  // CAST truncates toward zero; an absent bucket (NULL) sorts first.
  constexpr const char* kStats =
      "SELECT source, act,\n"
      "  CASE WHEN source = 'rules' OR confidence IS NULL THEN NULL\n"
      "       ELSE CAST(confidence * 10 AS INTEGER) / 10.0 END AS bucket,\n"
      "  COUNT(*) AS total,\n"
      "  SUM(correction IS NOT NULL) AS judged,\n"
      "  SUM(correction = 'confirmed') AS right_count,\n"
      "  SUM(correction IS NOT NULL AND correction NOT IN ('confirmed', 'reverted_10s', "
      "'escaped'))\n"
      "    AS wrong_count,\n"
      "  SUM(correction = 'reverted_10s') AS reverted\n"
      "FROM invocations\n"
      "GROUP BY source, act, bucket\n"
      "ORDER BY source, act, bucket";
  return store.dbQueue().read([&](Database& db) {
    std::vector<IntentStatRow> rows;
    for (const Row& row : db.fetchAll(kStats)) {
      IntentStatRow r;
      r.source = row.getOptionalString("source").value_or("");
      r.act = row.getOptionalString("act").value_or("");
      r.bucket = row.getOptionalDouble("bucket");
      r.total = row.getOptionalInt64("total").value_or(0);
      r.judged = row.getOptionalInt64("judged").value_or(0);
      r.right = row.getOptionalInt64("right_count").value_or(0);
      r.wrong = row.getOptionalInt64("wrong_count").value_or(0);
      r.reverted = row.getOptionalInt64("reverted").value_or(0);
      rows.push_back(std::move(r));
    }
    return rows;
  });
}

std::optional<std::string> currentDocument(TavrelStore& store, const std::string& appBundleID) {
  return store.dbQueue().read([&](Database& db) -> std::optional<std::string> {
    std::optional<Row> row = db.fetchOne(
        "SELECT window_title, document_path FROM time_ledger WHERE app_bundle_id = ?\n"
        "ORDER BY started_at DESC, id DESC LIMIT 1",
        {appBundleID});
    if (!row) return std::nullopt;
    std::optional<std::string> candidate = row->getOptionalString("document_path");
    if (!candidate || candidate->empty()) candidate = row->getOptionalString("window_title");
    if (!candidate) return std::nullopt;
    std::string text = platform::trimmed(*candidate, platform::TrimSet::whitespacesAndNewlines);
    if (text.empty()) return std::nullopt;
    return text;
  });
}

std::vector<AppSwitch> recentSwitches(TavrelStore& store, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<AppSwitch> out;
    for (const Row& row : db.fetchAll(
             "SELECT app_name, app_bundle_id, domain, started_at, ended_at FROM time_ledger\n"
             "ORDER BY started_at DESC, id DESC LIMIT ?",
             {limit})) {
      AppSwitch s;
      std::optional<std::string> name = row.getOptionalString("app_name");
      s.app = name ? *name : row.getOptionalString("app_bundle_id").value_or("");
      s.domain = row.getOptionalString("domain");
      int64_t ms = 0;
      if (__builtin_sub_overflow(row.getOptionalInt64("ended_at").value_or(0),
                                 row.getOptionalInt64("started_at").value_or(0), &ms))
        ms = 0;
      s.seconds = ms < 0 ? 0 : ms / 1000;
      out.push_back(std::move(s));
    }
    return out;
  });
}

}  // namespace tavrel::store
