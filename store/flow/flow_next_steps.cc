#include "store/flow/flow_next_steps.h"

#include "platform/record_statements.h"
#include "store/flow/flow_limits.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

namespace {}  // namespace

int64_t upsertTurnNextStep(TavrelStore& store, const FlowNextStepRecord& s) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO flow_next_steps (source, lane_id, turn, act, title, app, url, why, "
        "text_key, state, confidence, served_by, model, created_at, updated_at)\n"
        "VALUES ('turn', ?, ?, ?, ?, ?, ?, ?, ?, 'open', ?, ?, ?, ?, ?)\n"
        "ON CONFLICT(lane_id, turn) WHERE lane_id IS NOT NULL AND turn IS NOT NULL\n"
        "DO UPDATE SET act = excluded.act, title = excluded.title, app = excluded.app,\n"
        "  url = excluded.url, why = excluded.why, text_key = excluded.text_key,\n"
        "  confidence = excluded.confidence, served_by = excluded.served_by,\n"
        "  model = excluded.model, updated_at = excluded.updated_at",
        {platform::dbValue(s.laneID), platform::dbValue(s.turn), s.act, s.title, s.app,
         platform::dbValue(s.url), platform::dbValue(s.why), s.textKey,
         platform::dbValue(s.confidence), platform::dbValue(s.servedBy), platform::dbValue(s.model),
         s.createdAt, s.updatedAt});
    const int64_t inserted = db.lastInsertedRowID();
    return db
        .fetchInt64("SELECT id FROM flow_next_steps WHERE lane_id = ? AND turn = ?",
                    {platform::dbValue(s.laneID), platform::dbValue(s.turn)})
        .value_or(inserted);
  });
}

int64_t insertTypedNextStep(TavrelStore& store, const FlowNextStepRecord& step) {
  return store.dbQueue().write([&](Database& db) {
    if (!step.textKey.empty()) {
      if (std::optional<int64_t> open = db.fetchInt64(
              "SELECT id FROM flow_next_steps WHERE source = 'typed' AND state = 'open' AND "
              "text_key = ?",
              {step.textKey})) {
        db.execute("UPDATE flow_next_steps SET updated_at = ?, app = ?, url = ? WHERE id = ?",
                   {step.updatedAt, step.app, platform::dbValue(step.url), *open});
        return *open;
      }
    }
    FlowNextStepRecord row = step;
    row.source = "typed";
    row.state = "open";
    platform::insertRecord(db, row);
    return *row.id;
  });
}

std::vector<FlowNextStepRecord> openNextSteps(TavrelStore& store,
                                              const std::vector<int64_t>& laneIDs,
                                              int64_t typedSince) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<FlowNextStepRecord> out;
    for (const std::vector<int64_t>& chunk : chunks(laneIDs, kFlowIDsPerStatement)) {
      StatementArguments arguments;
      for (int64_t id : chunk) arguments.append(id);
      for (FlowNextStepRecord& r : platform::fetchRecords<FlowNextStepRecord>(
               db,
               "SELECT * FROM flow_next_steps\n"
               "WHERE source = 'turn' AND state = 'open' AND lane_id IN (" +
                   placeholders(chunk.size()) +
                   ")\n"
                   "AND id IN (SELECT MAX(id) FROM flow_next_steps\n"
                   "WHERE source = 'turn' GROUP BY lane_id)",
               arguments)) {
        out.push_back(std::move(r));
      }
    }
    for (FlowNextStepRecord& r : platform::fetchRecords<FlowNextStepRecord>(
             db,
             "SELECT * FROM flow_next_steps\n"
             "WHERE source = 'typed' AND state = 'open' AND created_at >= ?\n"
             "ORDER BY created_at ASC, id ASC",
             {typedSince})) {
      out.push_back(std::move(r));
    }
    return out;
  });
}

void setNextStepState(TavrelStore& store, int64_t id, const std::string& state, int64_t at) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE flow_next_steps SET state = ?, updated_at = ? WHERE id = ?",
               {state, at, id});
  });
}

std::vector<FlowNextStepRecord> openTypedNextSteps(TavrelStore& store, int64_t limit) {
  requireFlowLimit(limit, "openTypedNextSteps");
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<FlowNextStepRecord>(db,
                                                      "SELECT * FROM flow_next_steps\n"
                                                      "WHERE source = 'typed' AND state = 'open'\n"
                                                      "ORDER BY created_at DESC, id DESC LIMIT ?",
                                                      {limit});
  });
}

std::vector<FlowNextStepRecord> exportFlowNextSteps(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) {
    return platform::fetchRecords<FlowNextStepRecord>(
        db, "SELECT * FROM flow_next_steps ORDER BY id ASC");
  });
}

}  // namespace tavrel::store
