#include "store/memory/followup_sweep.h"

#include <gtest/gtest.h>

#include "store/memory/followups.h"
#include "store/memory/memory_test_support.h"

namespace tavrel::store {
namespace {

using namespace memtest;

class FollowupSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = TavrelStore::inMemory();
    session_ = addSession(*store_);
    snap_ = addSnapshot(*store_, session_, "Send the deck to Ana");
    reply_ = addSnapshot(*store_, session_, "Deck attached, Ana", 2000);
  }

  int64_t followup(const std::string& text, int64_t at = 1000) {
    return stickFollowup(*store_, makeFollowup(text, snap_, at)).id;
  }

  // A task promoted from the follow-up, in `state`.
  int64_t task(int64_t followupID, const std::string& state) {
    std::string key = scalarText("SELECT text_key FROM followups WHERE id = ?", followupID);
    exec(*store_,
         "INSERT INTO work_items (key, source_kind, source_id, title, state, created_at, "
         "updated_at, touched_at) VALUES (?, 'followup', ?, 't', ?, 1, 1, 1)",
         {"followup:" + key, followupID, state});
    return scalar(*store_, "SELECT MAX(id) FROM work_items");
  }

  void undone(int64_t workItemID, std::optional<std::string> by, int64_t at) {
    exec(*store_,
         "INSERT INTO work_completions (work_item_id, confidence, rule, why, decided, outcome, "
         "at, outcome_at, undone_by) VALUES (?, 1, 'r', 'w', 'auto', 'undone', ?, ?, ?)",
         {workItemID, at, at, platform::dbValue(by)});
  }

  std::string scalarText(const std::string& sql, int64_t id) {
    return store_->dbQueue().read([&](platform::Database& db) {
      return db.fetchOne(sql, {id})->getOptionalString(0).value_or("<null>");
    });
  }
  std::string status(int64_t id) {
    return scalarText("SELECT status FROM followups WHERE id = ?", id);
  }
  int64_t filed(int64_t workItemID) {
    return scalar(*store_,
                  "SELECT COUNT(*) FROM work_completions WHERE work_item_id = ? "
                  "AND decided = 'pending'",
                  {workItemID});
  }

  WorkEvidenceDraft evidence(int64_t workItemID, int64_t snapshotID,
                             WorkEvidenceClass c = WorkEvidenceClass::laterMessage) {
    return WorkEvidenceDraft{.workItemID = workItemID,
                             .evidenceClass = c,
                             .evidenceRef = "resolution:fulfilled:" + std::to_string(snapshotID),
                             .snapshotID = snapshotID,
                             .rule = "reply",
                             .why = "sent",
                             .at = 50};
  }

  std::unique_ptr<TavrelStore> store_;
  int64_t session_ = 0, snap_ = 0, reply_ = 0;
};

TEST_F(FollowupSweep, RowsAreTheOpenSetNewestFirstWithoutUnknownKinds) {
  int64_t a = followup("Call Ana", 10);
  int64_t b = followup("Book the flight", 20);
  int64_t c = followup("Pay rent", 20);
  int64_t done = followup("Old thing", 30);
  setFollowupStatus(*store_, done, FollowupStatus::done, 31);
  setFollowupStatus(*store_, a, FollowupStatus::possiblyDone, 11);
  exec(*store_, "UPDATE followups SET kind = 'whim' WHERE id = ?", {b});
  exec(*store_, "UPDATE followups SET provenance = 'odd' WHERE id = ?", {c});

  std::vector<FollowupSweepRow> rows = followupsForSweep(*store_, 10);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, c);
  EXPECT_EQ(rows[0].sessionID, session_);
  EXPECT_EQ(rows[0].provenance, Provenance::inferred);
  EXPECT_EQ(rows[1].id, a);
  // The unknown kind still used up its place under the limit.
  EXPECT_EQ(followupsForSweep(*store_, 2).size(), 1u);
  EXPECT_TRUE(followupsForSweep(*store_, 0).empty());
  EXPECT_TRUE(followupsForSweep(*store_, -1).empty());
}

TEST_F(FollowupSweep, PlainDismissalSparesConfirmedAndEarlierDismissedRowsAndCountsByReason) {
  int64_t a = followup("One"), b = followup("Two"), c = followup("Three");
  int64_t mine = followup("Mine"), before = followup("Before"), closed = followup("Closed");
  exec(*store_, "UPDATE followups SET provenance = 'confirmed' WHERE id = ?", {mine});
  setFollowupStatus(*store_, before, FollowupStatus::dismissed, 5, "noise");
  setFollowupStatus(*store_, before, FollowupStatus::open, 6);  // keeps its reason
  setFollowupStatus(*store_, closed, FollowupStatus::done, 6);

  auto counts = dismissFollowupsByRuleCountingReasons(*store_,
                                                      {{a, "a"},
                                                       {b, "a"},
                                                       {c, "b"},
                                                       {a, "b"},
                                                       {mine, "c"},
                                                       {before, "c"},
                                                       {closed, "c"},
                                                       {9999, "c"}},
                                                      70);
  EXPECT_EQ(counts, (std::map<std::string, int64_t>{{"a", 2}, {"b", 1}}));
  EXPECT_EQ(dismissReason(*store_, a), "rule:a");
  EXPECT_EQ(dismissReason(*store_, c), "rule:b");
  EXPECT_EQ(dismissReason(*store_, before), "noise");
  EXPECT_EQ(dismissReason(*store_, mine), std::nullopt);
  EXPECT_EQ(dismissReason(*store_, 9999), std::nullopt);
  EXPECT_EQ(status(mine), "open");
  EXPECT_EQ(status(before), "open");
  EXPECT_EQ(status(closed), "done");
  EXPECT_EQ(scalar(*store_, "SELECT updated_at FROM followups WHERE id = ?", {b}), 70);

  int64_t d = followup("Four"), e = followup("Five"), f = followup("Six");
  EXPECT_EQ(dismissFollowupsByRule(*store_, {{d, "a"}, {e, "a"}, {f, "b"}}, 80), 3);
  EXPECT_TRUE(dismissFollowupsByRuleCountingReasons(*store_, {}, 1).empty());
}

TEST_F(FollowupSweep, TaskAndEvidenceGates) {
  struct Case {
    const char* name;
    bool laterState;
    std::optional<std::string> taskState;  // none: no task
    // Evidence: 0 none, 1 naming the task, 2 naming another item, 3 reply_sent class,
    // 4 a deleted snapshot, 5 a snapshot id other than the reference's.
    int evidence;
    bool dismissed;
    bool recorded;
  };
  const Case cases[] = {
      {"doing, no evidence", true, "doing", 0, false, false},
      {"doing, evidence on the task", true, "doing", 1, true, true},
      {"doing, evidence on another item", true, "doing", 2, false, false},
      {"done, evidence", true, "done", 1, true, false},
      {"no task", true, std::nullopt, 0, true, false},
      {"no later state, evidence passes", false, "doing", 1, true, false},
      {"no later state, reply_sent", false, "doing", 3, false, false},
      {"deleted snapshot", true, "doing", 4, false, false},
      {"snapshot differs from reference", true, "doing", 5, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t id = followup("Case number " + std::to_string(++n));
    int64_t item = c.taskState ? task(id, *c.taskState) : 0;
    exec(*store_,
         "INSERT INTO work_items (key, source_kind, title, created_at, updated_at, touched_at) "
         "VALUES (?, 'manual', 'other', 1, 1, 1)",
         {"other:" + std::to_string(n)});
    int64_t other = scalar(*store_, "SELECT MAX(id) FROM work_items");
    int64_t gone = addSnapshot(*store_, session_, "gone " + std::to_string(n));
    exec(*store_, "DELETE FROM snapshots WHERE id = ?", {gone});

    FollowupVerdict v{.followupID = id, .reason = "replied", .laterState = c.laterState};
    switch (c.evidence) {
      case 1:
        v.evidence = evidence(item, reply_);
        break;
      case 2:
        v.evidence = evidence(other, reply_);
        break;
      case 3:
        v.evidence = evidence(item, reply_, WorkEvidenceClass::replySent);
        break;
      case 4:
        v.evidence = evidence(item, gone);
        break;
      case 5:
        v.evidence = evidence(item, reply_);
        v.evidence->snapshotID = snap_;
        break;
      default:
        break;
    }
    auto counts = dismissFollowupsByRuleFilingEvidence(*store_, {v}, 90);
    EXPECT_EQ(status(id), c.dismissed ? "dismissed" : "open");
    EXPECT_EQ(counts.count("replied"), c.dismissed ? 1u : 0u);
    if (item) {
      EXPECT_EQ(filed(item), c.recorded ? 1 : 0);
    }
    EXPECT_EQ(filed(other), 0);
  }
}

TEST_F(FollowupSweep, ATaskThePersonReopenedBlocksVerdictsThatDependOnIt) {
  for (std::optional<std::string> by :
       {std::optional<std::string>{}, std::optional<std::string>{"person"}}) {
    int64_t id = followup("Reopened " + by.value_or("null"));
    int64_t item = task(id, "done");
    undone(item, by, 40);
    EXPECT_EQ(tasksOfOpenFollowups(*store_).at(id).reopenedAt, 40);
    EXPECT_TRUE(dismissFollowupsByRuleFilingEvidence(
                    *store_, {{.followupID = id, .reason = "r", .laterState = true}}, 90)
                    .empty());
    EXPECT_EQ(status(id), "open");
  }
  int64_t id = followup("Reopened by the product");
  int64_t item = task(id, "done");
  undone(item, "tavrel", 40);
  EXPECT_EQ(tasksOfOpenFollowups(*store_).at(id).reopenedAt, std::nullopt);
  dismissFollowupsByRuleFilingEvidence(*store_,
                                       {{.followupID = id, .reason = "r", .laterState = true}}, 90);
  EXPECT_EQ(status(id), "dismissed");
}

TEST_F(FollowupSweep, TasksOfOpenFollowupsMatchByKeyAndKnownState) {
  int64_t a = followup("Alpha task"), b = followup("Beta task"), c = followup("Gamma task");
  int64_t ta = task(a, "waiting");
  task(b, "limbo");
  exec(*store_,
       "INSERT INTO work_items (key, source_kind, source_id, title, created_at, updated_at, "
       "touched_at) VALUES ('followup:something else', 'followup', ?, 't', 1, 1, 1)",
       {c});
  auto tasks = tasksOfOpenFollowups(*store_);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks.at(a), (FollowupTask{a, ta, WorkState::waiting, std::nullopt}));
  EXPECT_TRUE(tasks.at(a).isOnTheList());
  setFollowupStatus(*store_, a, FollowupStatus::done, 2);
  EXPECT_TRUE(tasksOfOpenFollowups(*store_).empty());
}

TEST_F(FollowupSweep, EvidenceAlreadyOnTheTaskIsNotFiledAgain) {
  int64_t id = followup("Send the deck");
  int64_t item = task(id, "doing");
  WorkEvidenceDraft e = evidence(item, reply_);
  ASSERT_TRUE(recordEvidence(*store_, e));
  auto counts = dismissFollowupsByRuleFilingEvidence(
      *store_, {{.followupID = id, .reason = "r", .laterState = true, .evidence = e}}, 90);
  EXPECT_EQ(counts.at("r"), 1);
  EXPECT_EQ(status(id), "dismissed");
  EXPECT_EQ(filed(item), 1);
}

TEST(ResolutionReference, NamesItsSnapshot) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"resolution:answered:42", 42},
      {"resolution::42", 42},
      {"resolution:answered:+42", 42},
      {"resolution:answered:-7", -7},
      {"resolution:answered:9223372036854775807", INT64_MAX},
      {"resolution:answered:9223372036854775808", std::nullopt},
      {"resolution:answered:42:1", std::nullopt},
      {"resolution:answered:", std::nullopt},
      {"resolution:answered:4x", std::nullopt},
      {"resolution:answered: 42", std::nullopt},
      {"resolution:42", std::nullopt},
      {"snapshot:42", std::nullopt},
      {"Resolution:answered:42", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(snapshotNamedByResolution(text), want) << text;
}

TEST(FollowupSweepAtomicity, ARefusedFilingUndoesTheWholeBatch) {
  FileStore store;
  int64_t session = addSession(*store);
  int64_t snap = addSnapshot(*store, session, "Send the deck");
  int64_t reply = addSnapshot(*store, session, "Deck sent", 2000);
  int64_t first = stickFollowup(*store, makeFollowup("Plain one", snap)).id;
  int64_t id = stickFollowup(*store, makeFollowup("Send the deck", snap)).id;
  exec(*store,
       "INSERT INTO work_items (key, source_kind, source_id, title, state, created_at, "
       "updated_at, touched_at) SELECT 'followup:' || text_key, 'followup', id, 't', 'doing', 1, "
       "1, 1 FROM followups WHERE id = ?",
       {id});
  int64_t item = scalar(*store, "SELECT MAX(id) FROM work_items");
  WorkEvidenceDraft e{.workItemID = item,
                      .evidenceClass = WorkEvidenceClass::laterMessage,
                      .evidenceRef = "resolution:fulfilled:" + std::to_string(reply),
                      .snapshotID = reply,
                      .rule = "reply",
                      .why = "sent",
                      .at = 50};
  std::vector<FollowupVerdict> verdicts = {
      {.followupID = first, .reason = "stale"},
      {.followupID = id, .reason = "replied", .laterState = true, .evidence = e}};
  // The batch's last statement is the filing of the evidence.
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE INSERT ON main.work_completions "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { dismissFollowupsByRuleFilingEvidence(*store, verdicts, 90); });
  EXPECT_EQ(dismissFollowupsByRuleFilingEvidence(*store, verdicts, 90),
            (std::map<std::string, int64_t>{{"replied", 1}, {"stale", 1}}));
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM work_completions WHERE work_item_id = ?", {item}),
            1);
}

}  // namespace
}  // namespace tavrel::store
