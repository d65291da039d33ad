#include "store/automations/tasks.h"

#include "platform/record_coding.h"
#include "platform/record_statements.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

namespace {

constexpr const char* kTasks = "tasks";

// Replaces the usage counters; notFound unless exactly one row changed.
void writeUsage(Database& db, int64_t id, int64_t steps, int64_t actions, int64_t tokens) {
  db.execute("UPDATE tasks SET steps_used = ?, actions_used = ?, tokens_used = ? WHERE id = ?",
             {steps, actions, tokens, id});
  if (db.changesCount() != 1) throw StoreError::notFound(kTasks, id);
}

}  // namespace

void checkLimit(int64_t limit, std::string_view operation) {
  if (limit < 0) {
    throw StoreError::invalidArgument(std::string(operation) + ": limit must not be negative");
  }
}

std::optional<TaskRecord> task(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecord<TaskRecord>(db, "SELECT * FROM tasks WHERE id = ?", {id});
  });
}

std::vector<TaskRecord> tasks(TavrelStore& store, std::optional<TaskState> state, int64_t limit,
                              std::optional<TaskCursor> before) {
  checkLimit(limit, "tasks");
  std::vector<std::string> filters;
  StatementArguments args;
  if (state) {
    filters.push_back("state = ?");
    args.append(std::string(enumText(*state)));
  }
  if (before) {
    filters.push_back("(created_at < ? OR (created_at = ? AND id < ?))");
    args.append(before->createdAt);
    args.append(before->createdAt);
    args.append(before->id);
  }
  std::string where;
  for (size_t i = 0; i < filters.size(); ++i) {
    where += (i == 0 ? "WHERE " : " AND ") + filters[i];
  }
  args.append(limit);
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<TaskRecord>(
        db, "SELECT * FROM tasks " + where + " ORDER BY created_at DESC, id DESC LIMIT ?", args);
  });
}

std::vector<TaskRecord> terminalTasks(TavrelStore& store, int64_t from, int64_t to, int64_t limit) {
  checkLimit(limit, "terminalTasks");
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<TaskRecord>(
        db,
        "SELECT * FROM tasks\n"
        "WHERE finished_at IS NOT NULL AND finished_at >= ? AND finished_at <= ?\n"
        "ORDER BY finished_at ASC, id ASC LIMIT ?",
        {from, to, limit});
  });
}

std::vector<TaskRecord> unfinishedTasks(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<TaskRecord>(
        db,
        "SELECT * FROM tasks\n"
        "WHERE state IN ('planning', 'awaiting_approval', 'running', 'paused')\n"
        "ORDER BY created_at ASC");
  });
}

std::vector<TaskStepRecord> taskSteps(TavrelStore& store, int64_t taskID) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<TaskStepRecord>(
        db, "SELECT * FROM task_steps WHERE task_id = ? ORDER BY ordinal ASC, id ASC", {taskID});
  });
}

std::vector<std::string> taskScreenshotPaths(TavrelStore& store, std::optional<int64_t> taskID) {
  return store.dbQueue().read([&](Database& db) {
    std::string sql = "SELECT screenshot_path FROM task_steps\nWHERE screenshot_path IS NOT NULL ";
    StatementArguments args;
    if (taskID) {
      sql += "AND task_id = ?";
      args.append(*taskID);
    }
    sql += "\nORDER BY id ASC";
    std::vector<std::string> out;
    for (const platform::Row& row : db.fetchAll(sql, args)) out.push_back(row.getString(0));
    return out;
  });
}

std::vector<TaskRecord> exportTasks(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<TaskRecord>(db, "SELECT * FROM tasks ORDER BY id ASC");
  });
}

std::vector<TaskStepRecord> exportTaskSteps(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<TaskStepRecord>(db, "SELECT * FROM task_steps ORDER BY id ASC");
  });
}

std::vector<TaskWritebackRecord> exportTaskWritebacks(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<TaskWritebackRecord>(
        db, "SELECT task_id, written_at FROM task_writebacks ORDER BY task_id ASC");
  });
}

int64_t insertTask(TavrelStore& store, const TaskRecord& t) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO tasks (created_at, started_at, finished_at, source, automation_id, "
        "utterance, mode, plan_json, state, budgets_json, approved_toolkits, "
        "context_snapshot_ids, user_messages_json, result_summary, error, resume_token, "
        "steps_used, actions_used, tokens_used)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {t.createdAt, platform::dbValue(t.startedAt), platform::dbValue(t.finishedAt),
         std::string(enumText(t.source)), platform::dbValue(t.automationID), t.utterance,
         std::string(enumText(t.mode)), platform::dbValue(t.planJSON),
         std::string(enumText(t.state)), t.budgetsJSON,
         coding::memberColumnValue(&TaskRecord::approvedToolkits, t.approvedToolkits),
         coding::memberColumnValue(&TaskRecord::contextSnapshotIDs, t.contextSnapshotIDs),
         coding::memberColumnValue(&TaskRecord::userMessages, t.userMessages),
         platform::dbValue(t.resultSummary), platform::dbValue(t.error),
         platform::dbValue(t.resumeToken), t.stepsUsed, t.actionsUsed, t.tokensUsed});
    return db.lastInsertedRowID();
  });
}

// The state write. Assignments in a fixed order: the state; started_at (first start kept)
// or finished_at by the new state and the time; the summary and error when given; the
// resume token always. Leaving a terminal state clears finished_at, so that no unfinished
// task keeps a finish time and is listed by `terminalTasks`.
void setTaskState(Database& db, int64_t id, TaskState state, std::optional<int64_t> at,
                  const std::optional<std::string>& summary,
                  const std::optional<std::string>& error,
                  const std::optional<std::string>& resumeToken) {
  std::string sets = "state = ?";
  StatementArguments args;
  args.append(std::string(enumText(state)));
  if (at && state == TaskState::running) {
    sets += ", started_at = COALESCE(started_at, ?)";
    args.append(*at);
  }
  if (isTerminal(state)) {
    if (at) {
      sets += ", finished_at = ?";
      args.append(*at);
    }
  } else {
    sets += ", finished_at = NULL";
  }
  if (summary) {
    sets += ", result_summary = ?";
    args.append(*summary);
  }
  if (error) {
    sets += ", error = ?";
    args.append(*error);
  }
  sets += ", resume_token = ?";
  args.append(platform::dbValue(resumeToken));
  args.append(id);
  db.execute("UPDATE tasks SET " + sets + " WHERE id = ?", args);
  if (db.changesCount() != 1) throw StoreError::notFound(kTasks, id);
}

void setTaskState(TavrelStore& store, int64_t id, TaskState state, std::optional<int64_t> at,
                  const std::optional<std::string>& summary,
                  const std::optional<std::string>& error,
                  const std::optional<std::string>& resumeToken) {
  store.dbQueue().write(
      [&](Database& db) { setTaskState(db, id, state, at, summary, error, resumeToken); });
}

void finishTask(TavrelStore& store, int64_t id, TaskState state, std::optional<int64_t> at,
                const std::optional<std::string>& summary, const std::optional<std::string>& error,
                const std::optional<std::string>& resumeToken, int64_t steps, int64_t actions,
                int64_t tokens) {
  store.dbQueue().write([&](Database& db) {
    writeUsage(db, id, steps, actions, tokens);
    setTaskState(db, id, state, at, summary, error, resumeToken);
  });
}

void setTaskPlan(TavrelStore& store, int64_t id, const std::optional<std::string>& planJSON,
                 const std::vector<std::string>& approvedToolkits) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE tasks SET plan_json = ?, approved_toolkits = ? WHERE id = ?",
               {platform::dbValue(planJSON),
                coding::memberColumnValue(&TaskRecord::approvedToolkits, approvedToolkits), id});
    if (db.changesCount() != 1) throw StoreError::notFound(kTasks, id);
  });
}

void setTaskUsage(TavrelStore& store, int64_t id, int64_t steps, int64_t actions, int64_t tokens) {
  store.dbQueue().write([&](Database& db) { writeUsage(db, id, steps, actions, tokens); });
}

void appendTaskUserMessage(TavrelStore& store, const TaskUserMessage& message, int64_t taskID) {
  store.dbQueue().write([&](Database& db) {
    std::optional<platform::Row> row =
        db.fetchOne("SELECT user_messages_json FROM tasks WHERE id = ?", {taskID});
    if (!row) throw StoreError::notFound(kTasks, taskID);
    std::vector<TaskUserMessage> messages =
        coding::readMemberColumn(&TaskRecord::userMessages, *row);
    messages.push_back(message);
    db.execute("UPDATE tasks SET user_messages_json = ? WHERE id = ?",
               {coding::memberColumnValue(&TaskRecord::userMessages, messages), taskID});
  });
}

void reopenTask(TavrelStore& store, int64_t id, int64_t at) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE tasks\n"
        "SET state = ?, finished_at = NULL, result_summary = NULL,\n"
        "    error = NULL, resume_token = NULL,\n"
        "    started_at = COALESCE(started_at, ?)\n"
        "WHERE id = ?",
        {std::string(enumText(TaskState::running)), at, id});
    if (db.changesCount() != 1) throw StoreError::notFound(kTasks, id);
  });
}

void deleteTask(TavrelStore& store, int64_t id) {
  store.dbQueue().write([&](Database& db) { db.execute("DELETE FROM tasks WHERE id = ?", {id}); });
}

int64_t insertTaskStep(Database& db, const TaskStepRecord& s) {
  db.execute(
      "INSERT INTO task_steps (task_id, ordinal, plan_step, goal, surface, backend, "
      "action_json, outcome, evidence, error, duration_ms, screenshot_path, started_at)\n"
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {s.taskID, s.ordinal, platform::dbValue(s.planStep), s.goal, s.surface,
       platform::dbValue(s.backend), platform::dbValue(s.actionJSON),
       std::string(enumText(s.outcome)), platform::dbValue(s.evidence), platform::dbValue(s.error),
       s.durationMs, platform::dbValue(s.screenshotPath), s.startedAt});
  return db.lastInsertedRowID();
}

int64_t insertTaskStep(TavrelStore& store, const TaskStepRecord& step) {
  return store.dbQueue().write([&](Database& db) { return insertTaskStep(db, step); });
}

int64_t insertTaskStepWithUsage(TavrelStore& store, const TaskStepRecord& step, int64_t steps,
                                int64_t actions, int64_t tokens) {
  return store.dbQueue().write([&](Database& db) {
    if (!db.fetchOne("SELECT 1 FROM tasks WHERE id = ?", {step.taskID})) {
      throw StoreError::notFound(kTasks, step.taskID);
    }
    int64_t id = insertTaskStep(db, step);
    writeUsage(db, step.taskID, steps, actions, tokens);
    return id;
  });
}

}  // namespace tavrel::store
