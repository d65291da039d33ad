#include "store/labels/decision_replay.h"

#include "platform/record_statements.h"

namespace tavrel::store {

using platform::Database;
using platform::dbValue;
using platform::Row;
using platform::StatementArguments;

namespace {

// The label columns as a record reads them: a table without label_source reads as the
// model's labels.
std::string labelColumns(const std::set<std::string>& columns) {
  return columns.contains("label_source") ? "l.*" : "l.*, 'model' AS label_source";
}

// Leaves out the labels a replay wrote, when the table can tell.
std::string notReplay(const std::set<std::string>& columns) {
  return columns.contains("label_source") ? " AND COALESCE(l.label_source, 'model') <> 'replay'"
                                          : "";
}

}  // namespace

const std::vector<std::string>& decisionLabelGuardedColumns() {
  static const std::vector<std::string> columns = {
      "label_source", "policy_version", "question_version", "options_count", "candidate_set_hash"};
  return columns;
}

std::set<std::string> decisionLabelColumns(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    std::set<std::string> names;
    for (const Row& row : db.fetchAll("PRAGMA table_info(decision_labels)"))
      names.insert(row.getString("name"));
    return names;
  });
}

bool decisionLabelsCarryLabelSource(TavrelStore& store) {
  return decisionLabelColumns(store).contains("label_source");
}

std::vector<ReplayDecisionBatch> replayDecisionBatches(TavrelStore& store, const std::string& role,
                                                       int64_t since, int64_t limit) {
  const std::set<std::string> columns = decisionLabelColumns(store);
  const std::string filter = notReplay(columns);
  const std::string select = "SELECT " + labelColumns(columns) + " FROM decision_labels l ";
  return store.dbQueue().read([&](Database& db) {
    std::vector<ReplayDecisionBatch> out;
    for (DecisionBatchRecord& batch : fetchRecords<DecisionBatchRecord>(
             db,
             "SELECT b.* FROM decision_batches b\n"
             "WHERE b.role = ? AND b.state = 'fresh' AND b.created_at >= ?\n"
             "  AND EXISTS (SELECT 1 FROM decision_labels l WHERE l.batch_id = b.id\n"
             "              AND l.state = 'fresh'" +
                 filter +
                 ")\n"
                 "ORDER BY b.created_at DESC, b.id DESC LIMIT ?",
             {role, since, limit})) {
      std::vector<DecisionLabelRecord> labels = fetchRecords<DecisionLabelRecord>(
          db, select + "WHERE l.batch_id = ? AND l.state = 'fresh'" + filter + " ORDER BY l.id ASC",
          {dbValue(batch.id)});
      out.push_back({std::move(batch), std::move(labels)});
    }
    const int64_t batches = static_cast<int64_t>(out.size());
    if (limit < 0 || batches < limit) {
      for (DecisionLabelRecord& label : fetchRecords<DecisionLabelRecord>(
               db,
               select +
                   "WHERE l.role = ? AND l.state = 'fresh' AND l.batch_id IS NULL\n"
                   "  AND l.created_at >= ?" +
                   filter + "\nORDER BY l.created_at DESC, l.id DESC LIMIT ?",
               {role, since, limit < 0 ? limit : limit - batches})) {
        out.push_back({std::nullopt, {std::move(label)}});
      }
    }
    return out;
  });
}

std::optional<ReplayLaneState> replayLaneState(TavrelStore& store, int64_t laneID, int64_t at) {
  return store.dbQueue().read([&](Database& db) -> std::optional<ReplayLaneState> {
    std::vector<Row> rows = db.fetchAll(
        "SELECT field, to_value FROM flow_lane_observations\n"
        "WHERE lane_id = ? AND observed_at <= ? AND field IN ('run', 'pending')\n"
        "ORDER BY observed_at ASC, id ASC",
        {laneID, at});
    if (rows.empty()) return std::nullopt;
    ReplayLaneState state;
    for (const Row& row : rows) {
      std::string value = row.getOptionalString("to_value").value_or("");
      if (row.getOptionalString("field") == "run")
        state.run = std::move(value);
      else
        state.pending = std::move(value);
    }
    return state;
  });
}

int64_t insertReplayLabels(TavrelStore& store, const std::vector<ReplayLabelWrite>& labels) {
  const std::set<std::string> columns = decisionLabelColumns(store);
  if (!columns.contains("label_source")) return 0;
  if (labels.empty()) return 0;
  std::vector<std::string> names = {
      "role",        "question",      "kind",       "target_table",  "target_id",
      "state_json",  "question_json", "source_ids", "answer_json",   "confidence",
      "served_by",   "model",         "applied",    "judge_verdict", "judge_answer_json",
      "judge_model", "judged_at",     "state",      "created_at",    "batch_id"};
  std::vector<std::string> guarded;
  for (const std::string& c : decisionLabelGuardedColumns())
    if (columns.contains(c)) guarded.push_back(c);
  names.insert(names.end(), guarded.begin(), guarded.end());
  std::string sql = "INSERT INTO decision_labels (";
  std::string marks;
  for (size_t i = 0; i < names.size(); ++i) {
    sql += (i ? ", " : "") + names[i];
    marks += i ? ", ?" : "?";
  }
  sql += ") VALUES (" + marks + ")";

  store.dbQueue().write([&](Database& db) {
    for (const ReplayLabelWrite& l : labels) {
      StatementArguments arguments{
          l.role,
          l.question,
          l.kind,
          dbValue(l.targetTable),
          dbValue(l.targetID),
          l.stateJSON,
          l.questionJSON,
          l.sourceIDs,
          l.answerJSON,
          dbValue(l.confidence),
          l.servedBy,
          l.model,
          int64_t{0},
          dbValue(l.judgeVerdict),
          dbValue(l.judgeAnswerJSON),
          dbValue(l.judgeModel),
          l.judgeVerdict ? platform::DatabaseValue(l.createdAt) : platform::DatabaseValue(),
          std::string("fresh"),
          l.createdAt,
          dbValue(l.batchID)};
      for (const std::string& c : guarded) {
        if (c == "label_source")
          arguments.append(l.labelSource);
        else if (c == "policy_version")
          arguments.append(l.policyVersion);
        else if (c == "question_version")
          arguments.append(l.questionVersion);
        else if (c == "options_count")
          arguments.append(l.optionsCount);
        else
          arguments.append(l.candidateSetHash);
      }
      db.execute(sql, arguments);
    }
  });
  return static_cast<int64_t>(labels.size());
}

int64_t replayLabelCount(TavrelStore& store, const std::string& role) {
  if (!decisionLabelsCarryLabelSource(store)) return 0;
  return store.dbQueue().read([&](Database& db) {
    return db
        .fetchInt64(
            "SELECT COUNT(*) FROM decision_labels WHERE role = ? AND label_source = 'replay'",
            {role})
        .value_or(0);
  });
}

std::vector<FlowSensorRunRecord> replayFlowSensorRuns(TavrelStore& store,
                                                      const std::optional<std::string>& sensor,
                                                      int64_t since, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<FlowSensorRunRecord>(
        db,
        "SELECT * FROM flow_sensor_runs\n"
        "WHERE created_at >= ? AND model NOT IN ('rule', 'none') AND error_kind IS NULL\n"
        "AND (? IS NULL OR sensor = ?)\n"
        "ORDER BY created_at DESC, id DESC LIMIT ?",
        {since, platform::dbValue(sensor), platform::dbValue(sensor), limit});
  });
}

std::optional<FlowSensorPackRecord> flowSensorPack(TavrelStore& store, const std::string& sensor,
                                                   const std::optional<std::string>& bundleID,
                                                   int64_t version) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecord<FlowSensorPackRecord>(
        db,
        "SELECT * FROM flow_sensor_packs\n"
        "WHERE sensor = ? AND version = ? AND COALESCE(bundle_id, '') = COALESCE(?, '')",
        {sensor, version, platform::dbValue(bundleID)});
  });
}

}  // namespace tavrel::store
