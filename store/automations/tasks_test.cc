#include "store/automations/tasks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "store/memory/memory_test_support.h"
#include "store/store_error_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using memtest::exec;
using memtest::FileStore;
using memtest::scalar;
using testing::storeErrorOf;

TaskRecord makeTask(int64_t createdAt, TaskState state = TaskState::planning) {
  TaskRecord t;
  t.createdAt = createdAt;
  t.source = TaskSource::typed;
  t.utterance = "book the dentist";
  t.state = state;
  t.budgetsJSON = "{\"steps\":20}";
  return t;
}

TaskStepRecord makeStep(int64_t taskID, int64_t ordinal, StepOutcome outcome = StepOutcome::ok) {
  TaskStepRecord s;
  s.taskID = taskID;
  s.ordinal = ordinal;
  s.goal = "open the calendar";
  s.surface = "Calendar";
  s.outcome = outcome;
  s.startedAt = 100 + ordinal;
  return s;
}

std::vector<int64_t> ids(const std::vector<TaskRecord>& list) {
  std::vector<int64_t> out;
  for (const TaskRecord& t : list) out.push_back(t.id);
  return out;
}

class Tasks : public ::testing::Test {
 protected:
  FileStore store_;
  TavrelStore& s() { return *store_; }
};

TEST_F(Tasks, InsertReadsBackEveryField) {
  TaskRecord t = makeTask(10, TaskState::running);
  t.id = 999;  // ignored
  t.startedAt = 11;
  t.mode = TaskMode::guide;
  t.planJSON = "{\"steps\":[]}";
  t.approvedToolkits = {"gmail", "drive/files"};
  t.contextSnapshotIDs = {3, 10};
  t.userMessages = {{"0F8FAD5B-D9CB-469F-A165-70867728950E", "hurry", 12}};
  t.resumeToken = "tok";
  t.stepsUsed = 1;
  t.actionsUsed = 2;
  t.tokensUsed = 3;
  int64_t id = insertTask(s(), t);
  EXPECT_NE(id, 999);
  t.id = id;
  EXPECT_EQ(task(s(), id), t);
  EXPECT_EQ(scalar(s(),
                   "SELECT COUNT(*) FROM tasks WHERE context_snapshot_ids = '[3,10]' AND "
                   "approved_toolkits = '[\"gmail\",\"drive\\/files\"]'"),
            1);
  EXPECT_EQ(task(s(), id + 1), std::nullopt);
}

TEST_F(Tasks, RowsWithUnknownWordsAreNeverReadAndOddColumnsReadLeniently) {
  auto raw = [&](const std::string& source, const std::string& state, const std::string& mode) {
    exec(s(),
         "INSERT INTO tasks (created_at, finished_at, source, utterance, mode, state, "
         "budgets_json, approved_toolkits, context_snapshot_ids, user_messages_json) "
         "VALUES (5, 150, ?, 'u', ?, ?, '{}', NULL, '3,10', '[]')",
         {source, mode, state});
    return scalar(s(), "SELECT MAX(id) FROM tasks");
  };
  int64_t archived = raw("typed", "archived", "do");
  int64_t email = raw("email", "running", "do");
  int64_t perform = raw("voice", "done", "perform");
  int64_t guide = raw("voice", "done", "guide");
  int64_t other = raw("voice", "done", "");

  EXPECT_EQ(task(s(), archived), std::nullopt);
  EXPECT_EQ(task(s(), email), std::nullopt);
  std::vector<int64_t> readable{perform, guide, other};
  EXPECT_EQ(ids(exportTasks(s())), readable);
  EXPECT_EQ(ids(terminalTasks(s(), 0, 1000, 10)), readable);
  EXPECT_EQ(ids(tasks(s(), std::nullopt, 10)), (std::vector<int64_t>{other, guide, perform}));
  EXPECT_TRUE(unfinishedTasks(s()).empty());

  EXPECT_EQ(task(s(), perform)->mode, TaskMode::perform);
  EXPECT_EQ(task(s(), guide)->mode, TaskMode::guide);
  EXPECT_EQ(task(s(), other)->mode, TaskMode::perform);
  TaskRecord t = *task(s(), perform);
  EXPECT_TRUE(t.approvedToolkits.empty());
  EXPECT_TRUE(t.contextSnapshotIDs.empty());
  EXPECT_TRUE(t.userMessages.empty());
}

// The state write's rules, each from a fresh task with started_at 5, finished_at 50, a
// summary, an error and a resume token.
TEST_F(Tasks, StateWriteTable) {
  struct Case {
    TaskState state;
    std::optional<int64_t> at;
    std::optional<std::string> summary, error, token;
    std::optional<int64_t> startedAt, finishedAt;
    std::optional<std::string> wantSummary, wantError, wantToken;
    const char* name;
  };
  const std::vector<Case> cases = {
      {TaskState::done, 70, {}, {}, {}, 5, 70, "s", "e", {}, "terminal with time overwrites"},
      {TaskState::failed, {}, {}, "boom", "t2", 5, 50, "s", "boom", "t2", "terminal no time keeps"},
      {TaskState::cancelled, 80, "gone", {}, {}, 5, 80, "gone", "e", {}, "cancel with summary"},
      {TaskState::running, 90, {}, {}, {}, 5, {}, "s", "e", {}, "start keeps first start"},
      {TaskState::paused, 90, {}, {}, {}, 5, {}, "s", "e", {}, "paused clears only the token"},
      {TaskState::planning, {}, {}, {}, "keep", 5, {}, "s", "e", "keep", "token passed again"},
  };
  for (const Case& c : cases) {
    TaskRecord t = makeTask(1, TaskState::done);
    t.startedAt = 5;
    t.finishedAt = 50;
    t.resultSummary = "s";
    t.error = "e";
    t.resumeToken = "t";
    int64_t id = insertTask(s(), t);
    setTaskState(s(), id, c.state, c.at, c.summary, c.error, c.token);
    TaskRecord got = *task(s(), id);
    EXPECT_EQ(got.state, c.state) << c.name;
    EXPECT_EQ(got.startedAt, c.startedAt) << c.name;
    EXPECT_EQ(got.finishedAt, c.finishedAt) << c.name;
    EXPECT_EQ(got.resultSummary, c.wantSummary) << c.name;
    EXPECT_EQ(got.error, c.wantError) << c.name;
    EXPECT_EQ(got.resumeToken, c.wantToken) << c.name;
  }

  int64_t fresh = insertTask(s(), makeTask(1));
  setTaskState(s(), fresh, TaskState::running, std::nullopt);
  EXPECT_EQ(task(s(), fresh)->startedAt, std::nullopt);
  setTaskState(s(), fresh, TaskState::running, 5);
  setTaskState(s(), fresh, TaskState::running, 9);
  EXPECT_EQ(task(s(), fresh)->startedAt, 5);
  setTaskState(s(), fresh, TaskState::done, std::nullopt);
  EXPECT_EQ(task(s(), fresh)->finishedAt, std::nullopt);
  auto lists = [&](const std::vector<TaskRecord>& list) {
    std::vector<int64_t> all = ids(list);
    return std::find(all.begin(), all.end(), fresh) != all.end();
  };
  EXPECT_FALSE(lists(terminalTasks(s(), INT64_MIN, INT64_MAX, 100)));
  EXPECT_FALSE(lists(unfinishedTasks(s())));
}

// A finished task set running again is unfinished: it must not keep its finish time and be
// listed among the finished.
TEST_F(Tasks, LeavingATerminalStateClearsFinishedAt) {
  int64_t id = insertTask(s(), makeTask(1));
  setTaskState(s(), id, TaskState::done, 50);
  EXPECT_EQ(ids(terminalTasks(s(), 0, 100, 10)), std::vector<int64_t>{id});
  setTaskState(s(), id, TaskState::running, 60);
  EXPECT_EQ(task(s(), id)->finishedAt, std::nullopt);
  EXPECT_TRUE(terminalTasks(s(), 0, 100, 10).empty());
  EXPECT_EQ(ids(unfinishedTasks(s())), std::vector<int64_t>{id});

  finishTask(s(), id, TaskState::failed, 70, std::nullopt, "x", std::nullopt, 1, 2, 3);
  finishTask(s(), id, TaskState::paused, 80, std::nullopt, std::nullopt, "tok", 1, 2, 3);
  EXPECT_EQ(task(s(), id)->finishedAt, std::nullopt);
}

TEST_F(Tasks, ListingPagesNewestFirstWithTheCursor) {
  int64_t a = insertTask(s(), makeTask(900));
  int64_t b = insertTask(s(), makeTask(1000, TaskState::running));
  int64_t c = insertTask(s(), makeTask(1000));
  int64_t d = insertTask(s(), makeTask(1100, TaskState::running));
  EXPECT_EQ(ids(tasks(s(), std::nullopt, 20)), (std::vector<int64_t>{d, c, b, a}));
  EXPECT_EQ(ids(tasks(s(), std::nullopt, 2)), (std::vector<int64_t>{d, c}));
  EXPECT_EQ(ids(tasks(s(), std::nullopt, 20, TaskCursor{1000, c})), (std::vector<int64_t>{b, a}));
  EXPECT_EQ(ids(tasks(s(), TaskState::running, 20)), (std::vector<int64_t>{d, b}));
  EXPECT_EQ(ids(tasks(s(), TaskState::running, 20, TaskCursor{1100, d})), std::vector<int64_t>{b});
  EXPECT_TRUE(tasks(s(), std::nullopt, 0).empty());
  // Oldest first; tasks created in the same millisecond come in no set order.
  std::vector<int64_t> unfinished = ids(unfinishedTasks(s()));
  ASSERT_EQ(unfinished.size(), 4u);
  EXPECT_EQ(unfinished.front(), a);
  EXPECT_EQ(unfinished.back(), d);
}

TEST_F(Tasks, TerminalTasksBoundsAreInclusiveOldestFirst) {
  std::vector<int64_t> id;
  for (int64_t at : {99, 100, 150, 150, 200, 201}) {
    int64_t t = insertTask(s(), makeTask(1));
    setTaskState(s(), t, TaskState::done, at);
    id.push_back(t);
  }
  EXPECT_EQ(ids(terminalTasks(s(), 100, 200, 10)),
            (std::vector<int64_t>{id[1], id[2], id[3], id[4]}));
  EXPECT_EQ(ids(terminalTasks(s(), 100, 200, 2)), (std::vector<int64_t>{id[1], id[2]}));
}

TEST_F(Tasks, NegativeLimitsAreRefusedNamingTheOperation) {
  insertTask(s(), makeTask(1));
  StoreError e = storeErrorOf([&] { tasks(s(), std::nullopt, -1); });
  EXPECT_EQ(e.kind(), StoreError::Kind::invalidArgument);
  EXPECT_NE(e.description().find("tasks"), std::string::npos) << e.description();
  e = storeErrorOf([&] { terminalTasks(s(), 0, 10, -5); });
  EXPECT_EQ(e.kind(), StoreError::Kind::invalidArgument);
  EXPECT_NE(e.description().find("terminalTasks"), std::string::npos) << e.description();
}

TEST_F(Tasks, UpdatesOfAMissingTaskAreNotFoundAndChangeNothing) {
  int64_t id = insertTask(s(), makeTask(1));
  const int64_t missing = id + 100;
  const std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"setTaskState", [&] { setTaskState(s(), missing, TaskState::done, 5); }},
      {"finishTask", [&] { finishTask(s(), missing, TaskState::done, 5, {}, {}, {}, 1, 1, 1); }},
      {"setTaskPlan", [&] { setTaskPlan(s(), missing, "{}", {"x"}); }},
      {"setTaskUsage", [&] { setTaskUsage(s(), missing, 1, 1, 1); }},
      {"appendTaskUserMessage",
       [&] {
         appendTaskUserMessage(s(), {"0F8FAD5B-D9CB-469F-A165-70867728950E", "x", 1}, missing);
       }},
      {"reopenTask", [&] { reopenTask(s(), missing, 5); }},
      {"insertTaskStepWithUsage",
       [&] { insertTaskStepWithUsage(s(), makeStep(missing, 0), 1, 1, 1); }},
  };
  exec(s(), "PRAGMA wal_checkpoint(TRUNCATE)");
  const std::string before = memtest::sqliteDump(store_.path());
  for (const auto& [name, write] : writes) {
    StoreError e = storeErrorOf(write);
    EXPECT_EQ(e.kind(), StoreError::Kind::notFound) << name;
    EXPECT_EQ(e.description(), StoreError::notFound("tasks", missing).description()) << name;
  }
  EXPECT_EQ(memtest::sqliteDump(store_.path()), before);
  deleteTask(s(), missing);  // not an error
  EXPECT_EQ(exportTasks(s()).size(), 1u);
}

TEST_F(Tasks, MultiStatementWritesAreAtomic) {
  int64_t id = insertTask(s(), makeTask(1, TaskState::running));
  // finishTask: the state write fails after the usage update.
  store_.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE UPDATE OF state ON main.tasks "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { finishTask(s(), id, TaskState::done, 9, "ok", {}, {}, 4, 5, 6); });
  // insertTaskStepWithUsage: the usage update fails after the step insert.
  store_.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE UPDATE OF steps_used ON main.tasks "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { insertTaskStepWithUsage(s(), makeStep(id, 0), 1, 1, 1); });

  int64_t step = insertTaskStepWithUsage(s(), makeStep(id, 0), 7, 8, 9);
  TaskRecord t = *task(s(), id);
  EXPECT_EQ((std::tuple{t.stepsUsed, t.actionsUsed, t.tokensUsed}), (std::tuple{7, 8, 9}));
  EXPECT_EQ(taskSteps(s(), id).at(0).id, step);
  finishTask(s(), id, TaskState::done, 9, "ok", {}, {}, 4, 5, 6);
  t = *task(s(), id);
  EXPECT_EQ((std::tuple{t.stepsUsed, t.finishedAt, t.resultSummary}),
            (std::tuple{int64_t{4}, std::optional<int64_t>{9}, std::optional<std::string>{"ok"}}));
}

TEST_F(Tasks, PlanUsageMessagesAndReopen) {
  int64_t id = insertTask(s(), makeTask(1));
  setTaskPlan(s(), id, "{\"p\":1}", {"slack"});
  setTaskUsage(s(), id, 3, 2, 1);
  setTaskUsage(s(), id, 1, 1, 1);  // replaces, never adds
  TaskRecord t = *task(s(), id);
  EXPECT_EQ(t.planJSON, "{\"p\":1}");
  EXPECT_EQ(t.approvedToolkits, std::vector<std::string>{"slack"});
  EXPECT_EQ(t.stepsUsed, 1);
  setTaskPlan(s(), id, std::nullopt, {});
  EXPECT_EQ(task(s(), id)->planJSON, std::nullopt);

  TaskUserMessage m1{"0F8FAD5B-D9CB-469F-A165-70867728950E", "first", 1};
  TaskUserMessage m2{"7C9E6679-7425-40DE-944B-E07FC1F90AE7", "second", 2};
  appendTaskUserMessage(s(), m1, id);
  appendTaskUserMessage(s(), m2, id);
  appendTaskUserMessage(s(), m1, id);  // duplicates are not checked
  EXPECT_EQ(task(s(), id)->userMessages, (std::vector<TaskUserMessage>{m1, m2, m1}));
  exec(s(), "UPDATE tasks SET user_messages_json = 'garbage' WHERE id = ?", {id});
  appendTaskUserMessage(s(), m2, id);
  EXPECT_EQ(task(s(), id)->userMessages, std::vector<TaskUserMessage>{m2});

  setTaskState(s(), id, TaskState::running, 5);
  setTaskState(s(), id, TaskState::failed, 20, "half", "boom", "tok");
  reopenTask(s(), id, 30);
  t = *task(s(), id);
  EXPECT_EQ(t.state, TaskState::running);
  EXPECT_EQ(t.startedAt, 5);
  EXPECT_EQ(t.finishedAt, std::nullopt);
  EXPECT_EQ(t.resultSummary, std::nullopt);
  EXPECT_EQ(t.error, std::nullopt);
  EXPECT_EQ(t.resumeToken, std::nullopt);
  int64_t never = insertTask(s(), makeTask(2, TaskState::cancelled));
  reopenTask(s(), never, 30);
  EXPECT_EQ(task(s(), never)->startedAt, 30);
}

TEST_F(Tasks, StepsListScreenshotsAndGoWithTheirTask) {
  int64_t a = insertTask(s(), makeTask(1));
  int64_t b = insertTask(s(), makeTask(2));
  TaskStepRecord s1 = makeStep(a, 2);
  s1.screenshotPath = "/shots/a2.png";
  s1.id = 777;  // ignored
  int64_t id1 = insertTaskStep(s(), s1);
  TaskStepRecord s0 = makeStep(a, 1, StepOutcome::skipped);
  int64_t id0 = insertTaskStep(s(), s0);
  TaskStepRecord sb = makeStep(b, 0, StepOutcome::denied);
  sb.screenshotPath = "/shots/b0.png";
  sb.planStep = 3;
  sb.evidence = "dialog closed";
  insertTaskStep(s(), sb);
  exec(s(),
       "INSERT INTO task_steps (task_id, ordinal, goal, surface, outcome, started_at) "
       "VALUES (?, 0, 'g', 's', 'retry', 1)",
       {a});
  EXPECT_THROW(insertTaskStep(s(), makeStep(b + 50, 0)), platform::DatabaseError);

  std::vector<TaskStepRecord> steps = taskSteps(s(), a);
  ASSERT_EQ(steps.size(), 2u);
  s0.id = id0;
  s1.id = id1;
  EXPECT_EQ(steps[0], s0);
  EXPECT_EQ(steps[1], s1);
  EXPECT_EQ(steps[0].planStep, std::nullopt);
  EXPECT_EQ(exportTaskSteps(s()).size(), 3u);
  EXPECT_EQ(taskScreenshotPaths(s(), a), std::vector<std::string>{"/shots/a2.png"});
  EXPECT_EQ(taskScreenshotPaths(s()), (std::vector<std::string>{"/shots/a2.png", "/shots/b0.png"}));

  exec(s(), "INSERT INTO task_writebacks (task_id, written_at) VALUES (?, 5), (?, 6)", {b, a});
  EXPECT_EQ(exportTaskWritebacks(s()), (std::vector<TaskWritebackRecord>{{a, 6}, {b, 5}}));
  deleteTask(s(), a);
  EXPECT_EQ(scalar(s(), "SELECT COUNT(*) FROM task_steps WHERE task_id = ?", {a}), 0);
  EXPECT_EQ(exportTaskWritebacks(s()), (std::vector<TaskWritebackRecord>{{b, 5}}));
  EXPECT_EQ(task(s(), a), std::nullopt);
}

}  // namespace
}  // namespace tavrel::store
