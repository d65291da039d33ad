#include "store/flow/flow_sensor_runs.h"

#include "platform/record_statements.h"
#include "store/flow/flow_limits.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

namespace {

using Run = FlowSensorRunRecord;

void update(TavrelStore& store, const std::string& sql, const StatementArguments& arguments) {
  store.dbQueue().write([&](Database& db) { db.execute(sql, arguments); });
}

std::optional<Run> one(TavrelStore& store, const std::string& sql,
                       const StatementArguments& arguments) {
  return store.dbQueue().read(
      [&](Database& db) { return platform::fetchRecord<Run>(db, sql, arguments); });
}

std::vector<Run> many(TavrelStore& store, const std::string& sql,
                      const StatementArguments& arguments) {
  return store.dbQueue().read(
      [&](Database& db) { return platform::fetchRecords<Run>(db, sql, arguments); });
}

std::string textFlowSensorRuns(auto e) { return std::string(enumText(e)); }

}  // namespace

// ---- Writes --------------------------------------------------------------------------------

int64_t insertFlowSensorRun(TavrelStore& store, const Run& run) {
  return store.dbQueue().write([&](Database& db) {
    Run row = run;
    platform::insertRecord(db, row);
    return *row.id;
  });
}

void setFlowSensorRunApplied(TavrelStore& store, int64_t id, int64_t at) {
  update(store,
         "UPDATE flow_sensor_runs SET applied_at = ? "
         "WHERE id = ? AND applied_at IS NULL AND mode <> ?",
         {at, id, "shadow"});
}

void setFlowSensorRunMode(TavrelStore& store, int64_t id, FlowSensorMode mode) {
  update(store, "UPDATE flow_sensor_runs SET mode = ? WHERE id = ? AND applied_at IS NULL",
         {textFlowSensorRuns(mode), id});
}

void setFlowSensorVerdict(TavrelStore& store, int64_t id, FlowSensorVerdict verdict,
                          FlowSensorVerdictSource source,
                          const std::optional<std::string>& judgeValue, int64_t at) {
  std::string sql =
      "UPDATE flow_sensor_runs\n"
      "SET verdict = ?, verdict_source = ?, verdict_at = ?, judge_value = ?\n"
      "WHERE id = ? AND verdict IS NULL";
  if (source != FlowSensorVerdictSource::judge) sql += " AND applied_at IS NULL";
  update(store, sql,
         {textFlowSensorRuns(verdict), textFlowSensorRuns(source), at,
          platform::dbValue(judgeValue), id});
}

void setFlowSensorAppliedVerdict(TavrelStore& store, int64_t id, FlowSensorVerdict verdict,
                                 FlowSensorVerdictSource source, int64_t at) {
  update(store,
         "UPDATE flow_sensor_runs\n"
         "SET verdict = ?, verdict_source = ?, verdict_at = ?\n"
         "WHERE id = ? AND verdict IS NULL",
         {textFlowSensorRuns(verdict), textFlowSensorRuns(source), at, id});
}

// ---- Reads ---------------------------------------------------------------------------------

std::optional<Run> flowSensorRunByInput(TavrelStore& store, int64_t laneID,
                                        const std::string& inputHash,
                                        const std::optional<std::string>& sensor) {
  if (sensor) {
    return one(store,
               "SELECT * FROM flow_sensor_runs WHERE lane_id = ? AND input_hash = ? AND sensor = ? "
               "ORDER BY id DESC LIMIT 1",
               {laneID, inputHash, *sensor});
  }
  return one(store,
             "SELECT * FROM flow_sensor_runs WHERE lane_id = ? AND input_hash = ? "
             "ORDER BY id DESC LIMIT 1",
             {laneID, inputHash});
}

std::optional<Run> flowSensorRunForTurn(TavrelStore& store, const std::string& sensor,
                                        int64_t laneID, int64_t turn) {
  return one(store,
             "SELECT * FROM flow_sensor_runs WHERE sensor = ? AND lane_id = ? AND turn = ? "
             "ORDER BY id DESC LIMIT 1",
             {sensor, laneID, turn});
}

std::optional<Run> flowSensorRunSince(TavrelStore& store, const std::string& sensor,
                                      const std::string& bundleID, int64_t since) {
  return one(
      store,
      "SELECT * FROM flow_sensor_runs WHERE sensor = ? AND bundle_id = ? AND created_at >= ? "
      "ORDER BY created_at DESC, id DESC LIMIT 1",
      {sensor, bundleID, since});
}

std::optional<Run> flowSensorLatestRun(TavrelStore& store) {
  return one(store, "SELECT * FROM flow_sensor_runs ORDER BY id DESC LIMIT 1", {});
}

std::optional<Run> flowSensorLatestError(TavrelStore& store) {
  return one(store,
             "SELECT * FROM flow_sensor_runs WHERE error_kind IS NOT NULL ORDER BY id DESC LIMIT 1",
             {});
}

std::vector<Run> flowSensorRunsInSession(TavrelStore& store, int64_t sessionID, int64_t limit) {
  requireFlowLimit(limit, "flowSensorRuns(sessionID:)");
  return many(store,
              "SELECT * FROM flow_sensor_runs WHERE session_id = ? "
              "ORDER BY created_at ASC, id ASC LIMIT ?",
              {sessionID, limit});
}

std::vector<Run> flowSensorRunsSince(TavrelStore& store, int64_t since, int64_t limit) {
  requireFlowLimit(limit, "flowSensorRuns(since:)");
  return many(store,
              "SELECT * FROM flow_sensor_runs WHERE created_at >= ? "
              "ORDER BY created_at DESC, id DESC LIMIT ?",
              {since, limit});
}

std::vector<Run> flowSensorRunsUnjudged(TavrelStore& store, int64_t since, int64_t limit) {
  requireFlowLimit(limit, "flowSensorRunsUnjudged");
  return many(store,
              "SELECT * FROM flow_sensor_runs "
              "WHERE created_at >= ? AND verdict IS NULL AND model <> ? "
              "ORDER BY created_at DESC, id DESC LIMIT ?",
              {since, std::string(Run::ruleModel), limit});
}

std::vector<Run> flowSensorUnjudgedRuns(TavrelStore& store, int64_t sessionID,
                                        const std::string& sensor,
                                        const std::vector<std::string>& values, bool appliedOnly,
                                        int64_t limit) {
  requireFlowLimit(limit, "flowSensorUnjudgedRuns");
  if (values.empty()) return {};
  std::string sql =
      "SELECT * FROM flow_sensor_runs\nWHERE session_id = ? AND sensor = ? AND value IN (";
  StatementArguments arguments{sessionID, sensor};
  for (size_t i = 0; i < values.size(); ++i) {
    sql += i == 0 ? "?" : ", ?";
    arguments.append(values[i]);
  }
  sql += ")\nAND verdict IS NULL";
  if (appliedOnly) sql += "\nAND applied_at IS NOT NULL";
  sql += "\nORDER BY created_at DESC, id DESC LIMIT ?";
  arguments.append(limit);
  return many(store, sql, arguments);
}

std::vector<Run> exportFlowSensorRuns(TavrelStore& store) {
  return many(store, "SELECT * FROM flow_sensor_runs ORDER BY id ASC", {});
}

FlowSensorCallCounts flowSensorCallCounts(TavrelStore& store, int64_t since) {
  return store.dbQueue().read([&](Database& db) {
    const std::string rule(Run::ruleModel);
    std::optional<platform::Row> sums = db.fetchOne(
        "SELECT SUM(CASE WHEN model <> ? THEN 1 ELSE 0 END) AS calls,\n"
        "SUM(CASE WHEN model <> ? AND mode = ? THEN 1 ELSE 0 END) AS shadow\n"
        "FROM flow_sensor_runs WHERE created_at >= ?",
        {rule, rule, "shadow", since});
    const int64_t reserved = db.fetchInt64(
                                   "SELECT COUNT(*) FROM flow_work_readings "
                                   "WHERE disposition = 'requested' AND observed_at >= ?",
                                   {since})
                                 .value_or(0);
    FlowSensorCallCounts counts{reserved, reserved};
    if (sums) {
      counts.calls += sums->getOptionalInt64("calls").value_or(0);
      counts.shadowCalls += sums->getOptionalInt64("shadow").value_or(0);
    }
    return counts;
  });
}

std::vector<FlowSensorRunCounts> flowSensorRunCounts(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<FlowSensorRunCounts> out;
    for (const platform::Row& row :
         db.fetchAll("SELECT sensor, bundle_id,\n"
                     "COUNT(*) AS attempts,\n"
                     "SUM(CASE WHEN verdict = ? THEN 1 ELSE 0 END) AS confirmed,\n"
                     "SUM(CASE WHEN verdict = ? THEN 1 ELSE 0 END) AS contradicted,\n"
                     "SUM(CASE WHEN panes > 0 THEN 1 ELSE 0 END) AS with_panes,\n"
                     "SUM(CASE WHEN panes > 0 AND value = 'unknown' THEN 1 ELSE 0 END) AS "
                     "unknown_with_panes\n"
                     "FROM flow_sensor_runs\n"
                     "GROUP BY sensor, bundle_id\n"
                     "ORDER BY sensor ASC, bundle_id ASC",
                     {"confirmed", "contradicted"})) {
      out.push_back({row.getString("sensor"), row.getString("bundle_id"), row.getInt64("attempts"),
                     row.getInt64("confirmed"), row.getInt64("contradicted"),
                     row.getInt64("with_panes"), row.getInt64("unknown_with_panes")});
    }
    return out;
  });
}

std::vector<FlowSensorJudgeCount> flowSensorJudgeCounts(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<FlowSensorJudgeCount> out;
    for (const platform::Row& row :
         db.fetchAll("SELECT sensor, verdict, judge_value, COUNT(*) AS n\n"
                     "FROM flow_sensor_runs\n"
                     "WHERE verdict_source = ?\n"
                     "GROUP BY sensor, verdict, judge_value\n"
                     "ORDER BY sensor ASC, n DESC",
                     {"judge"})) {
      out.push_back({row.getString("sensor"), row.getString("verdict"),
                     row.getOptionalString("judge_value"), row.getInt64("n")});
    }
    return out;
  });
}

}  // namespace tavrel::store
