#include "store/automations/procedures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "store/automations/automation_runs.h"
#include "store/automations/automations.h"
#include "store/automations/tasks.h"
#include "store/memory/memory_test_support.h"
#include "store/store_error_test_support.h"

namespace tavrel::store {
namespace {

using memtest::exec;
using memtest::FileStore;
using memtest::scalar;
using testing::storeErrorOf;

ProcedureRecord proc(std::vector<int64_t> sources, const std::string& steps = "[\"click\"]",
                     int64_t learnedAt = 10) {
  ProcedureRecord p;
  p.surface = "Mail";
  p.goalShape = "archive message";
  p.stepsJSON = steps;
  p.sourceSnapshotIDs = std::move(sources);
  p.learnedAt = learnedAt;
  return p;
}

class Procedures : public ::testing::Test {
 protected:
  void SetUp() override {
    int64_t session = memtest::addSession(s());
    for (int i = 0; i < 6; ++i) snaps_.push_back(memtest::addSnapshot(s(), session, "moment"));
  }
  FileStore store_;
  std::vector<int64_t> snaps_;
  TavrelStore& s() { return *store_; }
};

TEST_F(Procedures, SourcesAreDistinctAscendingAndMustExist) {
  int64_t id = insertProcedure(s(), proc({snaps_[3], snaps_[1], snaps_[3]}));
  EXPECT_EQ(procedure(s(), id)->sourceSnapshotIDs, (std::vector<int64_t>{snaps_[1], snaps_[3]}));
  struct Case {
    std::vector<int64_t> sources;
    const char* reason;
  };
  for (const Case& c :
       {Case{{}, "a procedure needs at least one source snapshot"},
        Case{{snaps_[0], 99999}, "a procedure cited a snapshot that does not exist"}}) {
    for (int promote = 0; promote < 2; ++promote) {
      StoreError e = storeErrorOf([&] {
        promote ? promoteProcedure(s(), proc(c.sources), {id})
                : insertProcedure(s(), proc(c.sources));
      });
      EXPECT_EQ(e.description(), StoreError::invalidArgument(c.reason).description());
    }
  }
  EXPECT_EQ(exportProcedures(s()).size(), 1u);

  // More sources than one statement may bind.
  std::vector<int64_t> many(snaps_.begin(), snaps_.end());
  for (int i = 0; i < 1000; ++i) many.push_back(snaps_[i % snaps_.size()]);
  EXPECT_EQ(procedure(s(), insertProcedure(s(), proc(many)))->sourceSnapshotIDs.size(), 6u);
}

// A moment forgotten by another writer while the procedure is being written is never cited:
// the sources are checked inside the write that inserts.
TEST_F(Procedures, AMomentForgottenMeanwhileIsNeverCited) {
  const int64_t doomed = snaps_[2];
  // Another writer of the same file forgets the moment inside its write, and holds the write
  // until the procedure's writer has started.
  auto second = TavrelStore::open(store_.path());
  std::atomic<bool> deleting{false};
  std::thread other([&] {
    second->dbQueue().write([&](platform::Database& db) {
      db.execute("DELETE FROM snapshots WHERE id = ?", {doomed});
      deleting = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
    });
  });
  while (!deleting) std::this_thread::yield();
  std::string error;
  try {
    insertProcedure(s(), proc({snaps_[0], doomed}));
  } catch (const Error& e) {
    error = e.description();
  }
  other.join();
  EXPECT_EQ(error, StoreError::invalidArgument("a procedure cited a snapshot that does not exist")
                       .description());
  EXPECT_TRUE(exportProcedures(s()).empty());
}

TEST_F(Procedures, PromotionJoinsTheOfferedIdenticalProcedureElseInserts) {
  ProcedureRecord first = proc({snaps_[0]});
  first.attempts = 5;
  first.successes = 2;
  int64_t twelve = insertProcedure(s(), first);
  EXPECT_EQ(promoteProcedure(s(), proc({snaps_[4], snaps_[0]}, "[\"click\"]", 77), {twelve}),
            twelve);
  ProcedureRecord got = *procedure(s(), twelve);
  EXPECT_EQ(got.sourceSnapshotIDs, (std::vector<int64_t>{snaps_[0], snaps_[4]}));
  EXPECT_EQ((std::tuple{got.attempts, got.successes, got.lastUsedAt}),
            (std::tuple{int64_t{5}, int64_t{2}, std::optional<int64_t>{77}}));

  int64_t fresh = promoteProcedure(s(), proc({snaps_[1]}, "[\"click\"]", 88), {});
  EXPECT_NE(fresh, twelve);
  got = *procedure(s(), fresh);
  EXPECT_EQ((std::tuple{got.attempts, got.successes, got.learnedAt, got.lastUsedAt}),
            (std::tuple{int64_t{1}, int64_t{1}, int64_t{88}, std::optional<int64_t>{88}}));
}

TEST_F(Procedures, MatchingCountsAndReads) {
  struct Row {
    const char* surface;
    int64_t attempts, successes;
    bool qualifies;
  };
  const std::vector<Row> rows = {
      {"Mail", 3, 1, true}, {"Mail", 4, 1, false}, {"Mail", 0, 0, true}, {"Notes", 6, 6, true}};
  std::vector<int64_t> ids;
  for (const Row& r : rows) {
    ProcedureRecord p = proc({snaps_[0]}, std::string("[\"") + r.surface + "\"]");
    p.surface = r.surface;
    p.attempts = r.attempts;
    p.successes = r.successes;
    ids.push_back(insertProcedure(s(), p));
  }
  auto matched = [&](std::optional<std::string> surface, int64_t limit) {
    std::vector<int64_t> out;
    for (const auto& p : matchingProcedures(s(), "archive message", surface, limit)) {
      out.push_back(p.id);
    }
    return out;
  };
  EXPECT_EQ(matched(std::nullopt, 10), (std::vector<int64_t>{ids[3], ids[0], ids[2]}));
  EXPECT_EQ(matched(std::string("Mail"), 10), (std::vector<int64_t>{ids[0], ids[2]}));
  EXPECT_EQ(matched(std::string(""), 10), std::vector<int64_t>{});
  EXPECT_TRUE(matched(std::nullopt, 0).empty());
  EXPECT_TRUE(matchingProcedures(s(), "", std::nullopt, 10).empty());

  EXPECT_DOUBLE_EQ(procedure(s(), ids[2])->successRate(), 1.0);
  EXPECT_DOUBLE_EQ(procedure(s(), ids[1])->successRate(), 0.25);

  ProcedureRecord before = *procedure(s(), ids[1]);
  recordProcedureResult(s(), ids[1], false, 500);
  before.lastUsedAt = 500;
  EXPECT_EQ(procedure(s(), ids[1]), before);
  recordProcedureAttempt(s(), ids[1], 600);
  recordProcedureResult(s(), ids[1], true, 601);
  EXPECT_EQ((std::tuple{procedure(s(), ids[1])->attempts, procedure(s(), ids[1])->successes}),
            (std::tuple{int64_t{5}, int64_t{2}}));

  const int64_t missing = 99999;
  for (const auto& write :
       std::vector<std::function<void()>>{[&] { recordProcedureAttempt(s(), missing, 1); },
                                          [&] { recordProcedureResult(s(), missing, true, 1); },
                                          [&] { deleteProcedure(s(), missing); }}) {
    EXPECT_EQ(storeErrorOf(write).description(),
              StoreError::notFound("procedures", missing).description());
  }
  EXPECT_EQ(procedures(s(), 2).size(), 2u);
  EXPECT_EQ(storeErrorOf([&] { procedures(s(), -1); }).kind(), StoreError::Kind::invalidArgument);
  deleteProcedure(s(), ids[0]);
  EXPECT_EQ(exportProcedures(s()).size(), 3u);

  exec(s(), "UPDATE procedures SET source_snapshot_ids = '[]' WHERE id = ?", {ids[1]});
  s().dbQueue().write([&](platform::Database& db) { removeProcedures(db, {snaps_[0]}); });
  std::vector<ProcedureRecord> left = exportProcedures(s());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].sourceSnapshotIDs.empty());
}

TEST_F(Procedures, ControlCapabilitiesTally) {
  recordControlCapability(s(), "com.apple.mail", "AXButton", "press", true, 5);
  recordControlCapability(s(), "com.apple.mail", "AXButton", "press", false, 9);
  recordControlCapability(s(), "com.apple.notes", "AXTextArea", "type", true, 7);
  EXPECT_EQ(
      controlCapabilities(s(), std::string("com.apple.mail")),
      (std::vector<ControlCapabilityRecord>{{"com.apple.mail", "AXButton", "press", 2, 1, 9}}));
  EXPECT_EQ(controlCapabilities(s(), std::nullopt).size(), 2u);
}

TEST_F(Procedures, AutomationRunsWithTheirTasksState) {
  AutomationRecord a;
  a.name = "digest";
  a.whereRun = "local";
  a.triggerKind = "schedule";
  a.instruction = "i";
  a.budgetsJSON = "{}";
  a.deliveryKind = "notify";
  int64_t automationID = upsertAutomation(s(), a);
  TaskRecord t;
  t.source = TaskSource::automation;
  t.utterance = "u";
  t.budgetsJSON = "{}";
  t.state = TaskState::failed;
  int64_t failedTask = insertTask(s(), t);
  int64_t goneTask = insertTask(s(), t);
  auto run = [&](std::optional<int64_t> task, int64_t at) {
    return insertAutomationRun(s(), {0, automationID, task, at, "ok", std::nullopt, std::nullopt});
  };
  int64_t r1 = run(failedTask, 10);
  int64_t r2 = run(goneTask, 20);
  int64_t r3 = run(std::nullopt, 20);
  deleteTask(s(), goneTask);
  std::vector<AutomationRunExecution> ex = automationRunExecutions(s(), automationID, 10);
  ASSERT_EQ(ex.size(), 3u);
  EXPECT_EQ((std::vector<int64_t>{ex[0].id(), ex[1].id(), ex[2].id()}),
            (std::vector<int64_t>{r3, r2, r1}));
  EXPECT_EQ(ex[1].run.taskID, std::nullopt);
  EXPECT_EQ(ex[1].taskState, std::nullopt);
  EXPECT_FALSE(ex[1].executionFailed());
  EXPECT_TRUE(ex[2].executionFailed());
  EXPECT_EQ(automationRuns(s(), automationID, 1).at(0).id, r3);
  EXPECT_EQ(automationRuns(s(), std::nullopt, 10).size(), 3u);
  EXPECT_EQ(exportAutomationRuns(s()).front().id, r1);
  EXPECT_EQ(storeErrorOf([&] { automationRuns(s(), std::nullopt, -3); }).kind(),
            StoreError::Kind::invalidArgument);
  EXPECT_THROW(insertAutomationRun(s(), {0, automationID + 1, std::nullopt, 1, "ok", {}, {}}),
               platform::DatabaseError);
}

}  // namespace
}  // namespace tavrel::store
