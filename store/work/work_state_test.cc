// State moves, closes with their ledger rows, reopens and the person's word, on a real file.
#include "store/work/work_state.h"

#include <gtest/gtest.h>

#include "store/work/work_completions.h"
#include "store/work/work_test_support.h"

namespace tavrel::store {
namespace {

using namespace worktest;

class WorkStates : public ::testing::Test {
 protected:
  int64_t item(const std::string& state = "queued", const std::string& key = "manual:report") {
    return addItem(*store_, {.key = key, .state = state});
  }
  // A follow-up and the item promoted from it.
  std::pair<int64_t, int64_t> promoted(const std::string& textKey,
                                       const std::string& status = "open") {
    const int64_t snap = addSnapshot(*store_, std::nullopt, "x", 500);
    const int64_t followup = store_->dbQueue().write([&](platform::Database& db) {
      db.execute(
          "INSERT INTO followups (kind, text, status, snapshot_id, created_at, updated_at, "
          "text_key) VALUES ('commitment', ?, ?, ?, 500, 500, ?)",
          {textKey, status, snap, textKey});
      return db.lastInsertedRowID();
    });
    const int64_t id = addItem(
        *store_, {.key = "followup:" + textKey, .sourceID = followup, .sourceKind = "followup"});
    return {followup, id};
  }
  WorkItemRecord read(int64_t id) {
    return store_->dbQueue().read([&](platform::Database& db) {
      return WorkItemRecord::fromRow(*db.fetchOne("SELECT * FROM work_items WHERE id = ?", {id}));
    });
  }
  std::vector<WorkCompletionRecord> ledger(int64_t id) {
    return store_->dbQueue().read([&](platform::Database& db) {
      std::vector<WorkCompletionRecord> out;
      for (const auto& row :
           db.fetchAll("SELECT * FROM work_completions WHERE work_item_id = ? ORDER BY id", {id})) {
        out.push_back(WorkCompletionRecord::fromRow(row));
      }
      return out;
    });
  }
  std::string followupStatus(int64_t id) {
    return *text(*store_,
                 "SELECT status || '/' || IFNULL(dismiss_reason, '') FROM followups "
                 "WHERE id = ?",
                 {id});
  }
  WorkCloseRequest request(int64_t id, WorkCloser by, std::optional<int64_t> evidenceAt,
                           int64_t at) {
    WorkCloseRequest r;
    r.workItemID = id;
    r.to = WorkState::done;
    r.closedBy = by;
    r.evidenceAt = evidenceAt;
    r.why = "Seen done.";
    r.at = at;
    return r;
  }

  FileStore store_;
};

TEST_F(WorkStates, CompletingWritesOneUnattributedCloseRow) {
  const int64_t id = item();
  exec(*store_, "UPDATE work_items SET due_at = 9000, snoozed_until = 8000 WHERE id = ?", {id});
  completeWorkItem(*store_, id, 5'000);
  WorkItemRecord r = read(id);
  EXPECT_EQ(r.state, WorkState::done);
  EXPECT_EQ(r.doneAt, 5'000);
  EXPECT_EQ(r.snoozedUntil, std::nullopt);
  EXPECT_EQ(r.touchedAt, 5'000);
  std::vector<WorkCompletionRecord> rows = ledger(id);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].decided, "closed");
  EXPECT_EQ(rows[0].closedBy, "unattributed");
  EXPECT_EQ(rows[0].rule, "unattributed");
  EXPECT_EQ(rows[0].why, "Marked done.");
  EXPECT_EQ(rows[0].fromState, "queued");
  EXPECT_EQ(rows[0].toState, "done");
  EXPECT_EQ(rows[0].confidence, 0);
  EXPECT_EQ(rows[0].surface, std::nullopt);
}

TEST_F(WorkStates, StartingKeepsTheFirstStartAndWakesASnoozedItem) {
  const int64_t id = item();
  snoozeWorkItem(*store_, id, 9'000, 1'500);
  EXPECT_EQ(read(id).state, WorkState::queued);
  EXPECT_EQ(read(id).snoozedUntil, 9'000);
  setWorkState(*store_, id, WorkState::doing, 2'000);
  setWorkState(*store_, id, WorkState::waiting, 2'500);
  setWorkState(*store_, id, WorkState::doing, 3'000);
  WorkItemRecord r = read(id);
  EXPECT_EQ(r.startedAt, 2'000);
  EXPECT_EQ(r.snoozedUntil, std::nullopt);
  EXPECT_EQ(r.touchedAt, 3'000);
  EXPECT_TRUE(ledger(id).empty());
  snoozeWorkItem(*store_, id, 9'000, 3'500);
  unsnoozeWorkItem(*store_, id, 4'000);
  EXPECT_EQ(read(id).snoozedUntil, std::nullopt);
  EXPECT_EQ(read(id).state, WorkState::doing);
}

TEST_F(WorkStates, ReopeningAfterADropReturnsToThePreviousStateAndReopensTheFollowup) {
  auto [followup, id] = promoted("send slides");
  setWorkState(*store_, id, WorkState::waiting, 1'500);
  dropWorkItem(*store_, id, 2'000);
  EXPECT_EQ(followupStatus(followup), "dismissed/dropped");
  EXPECT_TRUE(reopenWorkItem(*store_, id, WorkCloser::person, WorkSurface::chat, 3'000));
  EXPECT_EQ(read(id).state, WorkState::waiting);
  EXPECT_EQ(followupStatus(followup), "open/");
  std::vector<WorkCompletionRecord> rows = ledger(id);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].outcome, "undone");
  EXPECT_EQ(rows[0].outcomeAt, 3'000);
  EXPECT_EQ(rows[0].undoneBy, "person");
  EXPECT_EQ(rows[0].undoneSurface, "chat");
  EXPECT_FALSE(reopenWorkItem(*store_, id, WorkCloser::person, WorkSurface::chat, 4'000));
}

TEST_F(WorkStates, FollowupsFollowTheirTaskByCloser) {
  struct Case {
    const char* name;
    WorkCloser by;
    std::string before;  // the follow-up's status and reason
    std::string after;
  };
  const std::vector<Case> cases = {
      {"product guesses", WorkCloser::tavrel, "open", "possibly_done/"},
      {"tool is sure", WorkCloser::tool, "open", "done/"},
      {"already done stays", WorkCloser::tavrel, "done", "done/"},
      {"dismissed stays", WorkCloser::person, "dismissed", "dismissed/"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [followup, id] = promoted("task " + std::to_string(++n), c.before);
    WorkCloseResult result = closeWorkItem(*store_, request(id, c.by, std::nullopt, 2'000));
    ASSERT_TRUE(result.isClosed());
    EXPECT_EQ(followupStatus(followup), c.after);
    EXPECT_EQ(ledger(id)[0].decided, c.by == WorkCloser::tavrel ? "auto" : "closed");
    EXPECT_EQ(ledger(id)[0].closedBy, std::string(enumText(c.by)));
  }
}

TEST_F(WorkStates, ThePersonsWordRefusesMachineClosesOnOlderEvidence) {
  const int64_t id = item();
  // The person rejected a proposal at 10:00.
  exec(*store_,
       "INSERT INTO work_completions (work_item_id, confidence, rule, why, decided, at, outcome, "
       "outcome_at) VALUES (?, 0.9, 'verb', 'w', 'asked', 100, 'rejected', ?)",
       {id, 10 * kHour});
  struct Case {
    WorkCloser by;
    std::optional<int64_t> evidenceAt;
    WorkCloseResult::Kind expected;
  };
  const std::vector<Case> cases = {
      {WorkCloser::tool, 9 * kHour, WorkCloseResult::Kind::refusedByPersonsWord},
      {WorkCloser::tool, 10 * kHour, WorkCloseResult::Kind::refusedByPersonsWord},
      {WorkCloser::rules, std::nullopt, WorkCloseResult::Kind::refusedByPersonsWord},
      {WorkCloser::tavrel, 9 * kHour, WorkCloseResult::Kind::refusedByPersonsWord},
      {WorkCloser::person, std::nullopt, WorkCloseResult::Kind::closed},
      {WorkCloser::unattributed, 1, WorkCloseResult::Kind::closed},
      {WorkCloser::tool, 10 * kHour + 5 * 60'000, WorkCloseResult::Kind::closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(enumText(c.by)));
    WorkCloseResult result = closeWorkItem(*store_, request(id, c.by, c.evidenceAt, 11 * kHour));
    EXPECT_EQ(result.kind, c.expected);
    if (result.isClosed()) {
      EXPECT_TRUE(reopenWorkItem(*store_, id, WorkCloser::tool, std::nullopt, 11 * kHour));
    } else {
      EXPECT_EQ(read(id).state, WorkState::queued);
    }
  }
  // setWorkState never reports the refusal: the item stays open.
  setWorkState(*store_, id, WorkState::done, 12 * kHour, WorkCloser::tool, WorkSurface::mcp);
  EXPECT_EQ(read(id).state, WorkState::queued);
  EXPECT_EQ(lastPersonWord(*store_, id), 10 * kHour);
}

TEST_F(WorkStates, ClosedAndMissingItemsAreResultsNotErrors) {
  const int64_t dropped = item("dropped");
  EXPECT_EQ(closeWorkItem(*store_, request(dropped, WorkCloser::person, std::nullopt, 1)),
            WorkCloseResult::alreadyClosed());
  EXPECT_TRUE(ledger(dropped).empty());
  EXPECT_EQ(closeWorkItem(*store_, request(9'999, WorkCloser::person, std::nullopt, 1)),
            WorkCloseResult::notFound());
  setWorkState(*store_, 9'999, WorkState::done, 1);
  retitleWorkItem(*store_, 9'999, "x", 1);
  EXPECT_EQ(scalar(*store_, "SELECT COUNT(*) FROM work_completions"), 0);
}

TEST_F(WorkStates, SettlingAnotherItemsEvidenceRollsTheCloseBack) {
  const int64_t a = item("queued", "manual:a");
  const int64_t b = item("queued", "manual:b");
  std::optional<int64_t> evidence =
      recordEvidence(*store_, {.workItemID = a,
                               .evidenceClass = WorkEvidenceClass::replySent,
                               .evidenceRef = "mail:1",
                               .rule = "r",
                               .why = "w",
                               .at = 10});
  ASSERT_TRUE(evidence);
  WorkCloseRequest r = request(b, WorkCloser::tool, std::nullopt, 20);
  r.completionID = evidence;
  try {
    closeWorkItem(*store_, r);
    ADD_FAILURE() << "closed";
  } catch (const WorkCloseRefusal& e) {
    EXPECT_EQ(e, WorkCloseRefusal::settlesNoUndecidedRowOfThisTask(*evidence, b));
  }
  EXPECT_EQ(read(b).state, WorkState::queued);
  // Settling the item's own evidence completes that row instead of adding one.
  r.workItemID = a;
  r.probability = 0.8;
  EXPECT_EQ(closeWorkItem(*store_, r), WorkCloseResult::closed(*evidence));
  std::vector<WorkCompletionRecord> rows = ledger(a);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].decided, "closed");
  EXPECT_EQ(rows[0].rule, "r");
  EXPECT_EQ(rows[0].at, 10);
  EXPECT_EQ(rows[0].evidenceClass, "reply_sent");
  EXPECT_EQ(rows[0].probability, 0.8);
  EXPECT_EQ(rows[0].toState, "done");
  // A row already settled cannot be settled twice.
  setWorkState(*store_, a, WorkState::queued, 30);
  EXPECT_THROW(closeWorkItem(*store_, r), WorkCloseRefusal);
}

TEST_F(WorkStates, MovingBetweenClosedStatesWritesNoRowAndReopenFindsTheFirstClose) {
  const int64_t id = item("waiting");
  completeWorkItem(*store_, id, 1'000);
  setWorkState(*store_, id, WorkState::archived, 2'000);
  EXPECT_EQ(read(id).doneAt, std::nullopt);
  EXPECT_EQ(ledger(id).size(), 1u);
  EXPECT_TRUE(reopenWorkItem(*store_, id, WorkCloser::person, std::nullopt, 3'000));
  EXPECT_EQ(read(id).state, WorkState::waiting);
}

TEST_F(WorkStates, RestoringAnArchivedItemIsThePersonsWord) {
  const int64_t id = item();
  setWorkState(*store_, id, WorkState::archived, 1'000, WorkCloser::rules,
               WorkSurface::archiveRule);
  restoreWorkItem(*store_, id, 2'000);
  std::vector<WorkCompletionRecord> rows = ledger(id);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].undoneBy, "person");
  EXPECT_EQ(rows[0].surface, "archive_rule");
  EXPECT_EQ(closeWorkItem(*store_, request(id, WorkCloser::tavrel, 2'000, 3'000)),
            WorkCloseResult::refusedByPersonsWord());
}

TEST_F(WorkStates, RetitleTrimsAndMarksTheTitleEdited) {
  const int64_t id = item();
  retitleWorkItem(*store_, id, "   ", 2'000);
  EXPECT_EQ(read(id).touchedAt, 1'000);
  retitleWorkItem(*store_, id, "  Send the deck\n", 2'000);
  WorkItemRecord r = read(id);
  EXPECT_EQ(r.title, "Send the deck");
  EXPECT_TRUE(r.titleEdited);
  EXPECT_EQ(r.key, "manual:report");
  EXPECT_EQ(r.touchedAt, 2'000);
}

TEST_F(WorkStates, ACloseWhoseLedgerRowFailsLeavesTheFileAsItWas) {
  int64_t id = promoted("atomic close").second;
  store_.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE INSERT ON main.work_completions "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { completeWorkItem(*store_, id, 2'000); });
  completeWorkItem(*store_, id, 2'000);
  store_.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE UPDATE OF outcome ON main.work_completions "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { reopenWorkItem(*store_, id, WorkCloser::person, std::nullopt, 3'000); });
}

}  // namespace
}  // namespace tavrel::store
