#include "store/labels/decision_labels.h"

#include "platform/record_statements.h"

namespace tavrel::store {

using platform::Database;

int64_t insertDecisionLabel(Database& db, const DecisionLabelRecord& label) {
  DecisionLabelRecord copy = label;
  insertRecord(db, copy);
  return *copy.id;
}

int64_t insertDecisionLabel(TavrelStore& store, const DecisionLabelRecord& label) {
  return store.dbQueue().write([&](Database& db) { return insertDecisionLabel(db, label); });
}

std::optional<DecisionLabelRecord> decisionLabel(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecord<DecisionLabelRecord>(db, "SELECT * FROM decision_labels WHERE id = ?",
                                            {id});
  });
}

int64_t insertDecisionBatch(Database& db, const DecisionBatchRecord& batch) {
  DecisionBatchRecord copy = batch;
  insertRecord(db, copy);
  return *copy.id;
}

int64_t insertDecisionBatch(TavrelStore& store, const DecisionBatchRecord& batch) {
  return store.dbQueue().write([&](Database& db) { return insertDecisionBatch(db, batch); });
}

std::optional<DecisionBatchRecord> decisionBatch(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecord<DecisionBatchRecord>(db, "SELECT * FROM decision_batches WHERE id = ?",
                                            {id});
  });
}

int64_t deleteDecisionBatchesInSession(TavrelStore& store, int64_t sessionID) {
  return store.dbQueue().write([&](Database& db) {
    db.execute("DELETE FROM decision_batches WHERE session_id = ?", {sessionID});
    return db.changesCount();
  });
}

void setDecisionLabelVerdict(TavrelStore& store, int64_t id, JudgeVerdict verdict,
                             const std::optional<std::string>& answerJSON,
                             const std::string& model, const std::optional<std::string>& reason,
                             int64_t at) {
  const std::string text(enumText(verdict));
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE decision_labels SET judge_verdict = ?, judge_answer_json = ?, judge_model = ?,\n"
        "  judge_reason = ?, judged_at = ?,\n"
        "  label_source = CASE WHEN ? = 'overruled_by_replay' THEN 'replay' ELSE 'judge' END\n"
        "WHERE id = ?",
        {text, platform::dbValue(answerJSON),
         model, platform::dbValue(reason), at, text,
         id});
  });
}

void setDecisionLabelUserAction(TavrelStore& store, const std::string& targetTable,
                                int64_t targetID, const std::string& action) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE decision_labels SET user_action = ?, label_source = 'user'\n"
        "WHERE target_table = ? AND target_id = ? AND state = 'fresh'",
        {action, targetTable, targetID});
  });
}

void setDecisionLabelUserAction(TavrelStore& store, int64_t id, const std::string& action) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE decision_labels SET user_action = ?, label_source = 'user'\n"
        "WHERE id = ? AND state = 'fresh'",
        {action, id});
  });
}

std::vector<DecisionBatchRecord> exportDecisionBatches(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<DecisionBatchRecord>(db, "SELECT * FROM decision_batches ORDER BY id ASC");
  });
}

std::vector<DecisionLabelRecord> decisionLabels(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<DecisionLabelRecord>(
        db, "SELECT * FROM decision_labels ORDER BY created_at ASC, id ASC");
  });
}

}  // namespace tavrel::store
