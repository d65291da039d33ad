// The sweeps on a real file: which items each selects, the close rows it writes, and that a
// failure on its last close row leaves the file as it was.
#include "store/work/work_sweeps.h"

#include <gtest/gtest.h>

#include "store/work/work_items.h"
#include "store/work/work_state.h"
#include "store/work/work_test_support.h"

namespace tavrel::store {
namespace {

using namespace worktest;

constexpr int64_t kNowWorkSweeps = 400 * kDay;

class Sweeps : public ::testing::Test {
 protected:
  int64_t item(const std::string& key, const std::string& column = "", int64_t value = 0,
               const std::string& state = "queued", const std::string& kind = "manual") {
    const int64_t id = addItem(
        *store_,
        {.key = key, .state = state, .createdAt = kNowWorkSweeps - 31 * kDay, .sourceKind = kind});
    if (!column.empty()) {
      exec(*store_, "UPDATE work_items SET " + column + " = ? WHERE id = ?", {value, id});
    }
    return id;
  }
  std::string state(int64_t id) {
    return *text(*store_, "SELECT state FROM work_items WHERE id = ?", {id});
  }
  FileStore store_;
};

TEST_F(Sweeps, ArchiveTakesOnlyUntouchedUndatedQueuedItems) {
  const int64_t stale = item("manual:stale");
  const int64_t kept[] = {
      item("manual:due", "due_at", kNowWorkSweeps),
      item("manual:day", "scheduled_for", 1),
      item("manual:started", "started_at", 5),
      item("manual:snoozed", "snoozed_until", 5),
      item("manual:waiting", "", 0, "waiting"),
      addItem(*store_, {.key = "manual:recent", .createdAt = kNowWorkSweeps - 29 * kDay})};
  EXPECT_EQ(archiveStaleWorkItems(*store_, 0, kNowWorkSweeps), 0);
  EXPECT_EQ(archiveStaleWorkItems(*store_, -3, kNowWorkSweeps), 0);
  EXPECT_EQ(archiveStaleWorkItems(*store_, 30, kNowWorkSweeps), 1);
  EXPECT_EQ(state(stale), "archived");
  for (int64_t id : kept) EXPECT_NE(state(id), "archived");
  EXPECT_EQ(text(*store_,
                 "SELECT why || '|' || closed_by || '|' || surface || '|' || decided || "
                 "'|' || rule || '|' || from_state || '|' || to_state FROM "
                 "work_completions WHERE work_item_id = ?",
                 {stale}),
            "Untouched for 30 days, with no date, no day and never started.|rules|archive_rule|"
            "closed|archive_rule|queued|archived");
  EXPECT_EQ(scalar(*store_, "SELECT touched_at FROM work_items WHERE id = ?", {stale}),
            kNowWorkSweeps - 31 * kDay);
  EXPECT_TRUE(reopenWorkItem(*store_, stale, WorkCloser::person, std::nullopt, kNowWorkSweeps + 1));
  EXPECT_EQ(state(stale), "queued");
  // A reopen touches: the item is no longer stale, while one untouched since yesterday is.
  // One day says "1 days".
  EXPECT_EQ(archiveStaleWorkItems(*store_, 1, kNowWorkSweeps + kDay), 1);
  EXPECT_EQ(state(stale), "queued");
  EXPECT_EQ(text(*store_, "SELECT why FROM work_completions WHERE work_item_id = ?", {kept[5]}),
            "Untouched for 1 days, with no date, no day and never started.");
}

TEST_F(Sweeps, MirrorClosesItemsWhosePromiseIsDone) {
  const int64_t snap = addSnapshot(*store_, std::nullopt, "x", 5);
  const auto followup = [&](const std::string& key, const std::string& status) {
    return store_->dbQueue().write([&](platform::Database& db) {
      db.execute(
          "INSERT INTO followups (kind, text, status, snapshot_id, created_at, updated_at, "
          "text_key) VALUES ('commitment', ?, ?, ?, 5, 5, ?)",
          {key, status, snap, key});
      return db.lastInsertedRowID();
    });
  };
  const int64_t done = followup("send slides", "done");
  const int64_t doing = addItem(*store_, {.key = "followup:send slides",
                                          .state = "doing",
                                          .sourceID = done,
                                          .sourceKind = "followup"});
  exec(*store_, "UPDATE work_items SET started_at = 7, snoozed_until = 9 WHERE id = ?", {doing});
  const int64_t other = followup("call back", "done");
  const int64_t rekeyed = addItem(
      *store_, {.key = "followup:call back later", .sourceID = other, .sourceKind = "followup"});
  const int64_t open = followup("book room", "open");
  addItem(*store_, {.key = "followup:book room", .sourceID = open, .sourceKind = "followup"});

  EXPECT_EQ(mirrorDoneFollowups(*store_, kNowWorkSweeps), 1);
  WorkItemRecord r = *workItem(*store_, doing);
  EXPECT_EQ(r.state, WorkState::done);
  EXPECT_EQ(r.startedAt, 7);
  EXPECT_EQ(r.snoozedUntil, std::nullopt);
  EXPECT_EQ(r.doneAt, kNowWorkSweeps);
  EXPECT_EQ(text(*store_,
                 "SELECT from_state || '|' || closed_by || '|' || surface || '|' || why "
                 "FROM work_completions WHERE work_item_id = ?",
                 {doing}),
            "doing|person|promised|Marked done where the promise was.");
  EXPECT_EQ(state(rekeyed), "queued");
  EXPECT_EQ(mirrorDoneFollowups(*store_, kNowWorkSweeps), 0);
}

TEST_F(Sweeps, RetractDeletesOnlyUntouchedPastListItems) {
  const auto list = [&](const std::string& key, const std::string& column = "", int64_t value = 0) {
    const int64_t id = item(key, column, value, "queued", "list");
    exec(*store_, "UPDATE work_items SET due_at = ? WHERE id = ?",
         {kNowWorkSweeps - 10 * kDay, id});
    if (!column.empty()) {
      exec(*store_, "UPDATE work_items SET " + column + " = ? WHERE id = ?", {value, id});
    }
    return id;
  };
  const int64_t gone = list("list:gone");
  list("list:touched", "touched_at", kNowWorkSweeps - kDay);
  list("list:retitled", "title_edited", 1);
  list("list:ranked", "day_rank", 0);
  list("list:started", "started_at", 1);
  list("list:undated", "due_at", 0);
  exec(*store_, "UPDATE work_items SET due_at = NULL WHERE key = 'list:undated'");
  list("screen:todo");
  exec(*store_, "UPDATE work_items SET source_kind = 'list' WHERE key = 'screen:todo'");
  list("list:recent", "due_at", kNowWorkSweeps - kDay);
  EXPECT_EQ(retractStaleListItems(*store_, 7 * kDay, kNowWorkSweeps), 1);
  EXPECT_EQ(workItem(*store_, gone), std::nullopt);
  EXPECT_EQ(scalar(*store_, "SELECT COUNT(*) FROM work_items"), 7);
}

TEST_F(Sweeps, AFailedCloseRowUndoesTheWholeSweep) {
  item("manual:a");
  item("manual:b");
  store_.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE INSERT ON main.work_completions "
      "WHEN (SELECT COUNT(*) FROM main.work_completions) = 1 "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { archiveStaleWorkItems(*store_, 30, kNowWorkSweeps); });
}

}  // namespace
}  // namespace tavrel::store
