#include "store/automations/automation_runs.h"

#include "platform/record_coding.h"
#include "platform/record_statements.h"
#include "store/automations/tasks.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

int64_t insertAutomationRun(TavrelStore& store, const AutomationRunRecord& run) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO automation_runs (automation_id, task_id, ran_at, status, summary, error)\n"
        "VALUES (?, ?, ?, ?, ?, ?)",
        {run.automationID, platform::dbValue(run.taskID), run.ranAt, run.status,
         platform::dbValue(run.summary), platform::dbValue(run.error)});
    return db.lastInsertedRowID();
  });
}

std::vector<AutomationRunRecord> automationRuns(TavrelStore& store,
                                                std::optional<int64_t> automationID,
                                                int64_t limit) {
  checkLimit(limit, "automationRuns");
  std::string sql = "SELECT * FROM automation_runs ";
  StatementArguments args;
  if (automationID) {
    sql += "WHERE automation_id = ?";
    args.append(*automationID);
  }
  sql += " ORDER BY ran_at DESC, id DESC LIMIT ?";
  args.append(limit);
  return store.dbQueue().read(
      [&](Database& db) { return fetchRecords<AutomationRunRecord>(db, sql, args); });
}

std::vector<AutomationRunExecution> automationRunExecutions(TavrelStore& store,
                                                            int64_t automationID, int64_t limit) {
  checkLimit(limit, "automationRunExecutions");
  return store.dbQueue().read([&](Database& db) {
    std::vector<AutomationRunExecution> out;
    for (const platform::Row& row :
         db.fetchAll("SELECT automation_runs.*, tasks.state AS execution_state\n"
                     "FROM automation_runs\n"
                     "LEFT JOIN tasks ON tasks.id = automation_runs.task_id\n"
                     "WHERE automation_runs.automation_id = ?\n"
                     "ORDER BY automation_runs.ran_at DESC, automation_runs.id DESC\n"
                     "LIMIT ?",
                     {automationID, limit})) {
      // The task's state word, absent when the task is gone or the word names no state.
      out.push_back(
          {AutomationRunRecord::fromRow(row),
           coding::readColumn<std::optional<TaskState>>(row, "execution_state", kColumnOrDefault)});
    }
    return out;
  });
}

std::vector<AutomationRunRecord> exportAutomationRuns(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<AutomationRunRecord>(db, "SELECT * FROM automation_runs ORDER BY id ASC");
  });
}

}  // namespace tavrel::store
