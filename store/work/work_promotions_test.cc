// Follow-up promotions on a migrated file: found again by key, alias, merge pointer and work
// identity; absorbing; retraction of untouched promotions.
#include "store/work/work_promotions.h"

#include <gtest/gtest.h>

#include "store/merges/work_merge.h"
#include "store/snapshots/snapshots.h"
#include "store/work/work_keys.h"
#include "store/work/work_state.h"
#include "store/work/work_test_support.h"

namespace tavrel::store {
namespace {

using namespace worktest;

constexpr int64_t kT = 1'000 * kHour;

class Promotions : public ::testing::Test {
 protected:
  void SetUp() override { session_ = addSession(*store_); }

  // A promise read in `app` at `at`: its moment, its follow-up and the promotion record.
  WorkItemRecord promise(const std::string& title, const std::string& textKey,
                         std::optional<int64_t> counterpart, const std::string& app, int64_t at,
                         std::optional<int64_t> dueAt = std::nullopt) {
    const int64_t snap = insertSnapshot(*store_, SnapshotRecord::make({.sessionID = session_,
                                                                       .capturedAt = at,
                                                                       .appBundleID = app,
                                                                       .appName = app,
                                                                       .text = title}));
    snapshots_[textKey] = snap;
    WorkItemRecord r = record("followup:" + textKey, title, at, WorkSourceKind::followup);
    r.sourceID = addFollowupRow(*store_, title, textKey, snap);
    r.counterpartEntityID = counterpart;
    r.dueAt = dueAt;
    if (dueAt) r.duePrecision = "day";
    return r;
  }
  WorkUpsert promote(const WorkItemRecord& r) { return promoteFollowups(*store_, {r}).at(0); }
  int64_t items() { return scalar(*store_, "SELECT COUNT(*) FROM work_items"); }
  int64_t contextRows(int64_t item, int64_t snap) {
    return scalar(*store_,
                  "SELECT COUNT(*) FROM work_item_context WHERE work_item_id = ? AND "
                  "snapshot_id = ? AND rule = 'promise'",
                  {item, snap});
  }

  FileStore store_;
  int64_t session_ = 0;
  std::map<std::string, int64_t> snapshots_;
};

TEST_F(Promotions, KeyCreatesOnceAndRefreshesThereafter) {
  WorkItemRecord r = promise("Send the signed contract", "send contract", 1, "mail", kT);
  const WorkUpsert first = promote(r);
  EXPECT_TRUE(first.inserted);
  r.title = "Send the signed contract today";
  r.updatedAt = kT + 5;
  EXPECT_EQ(promote(r), (WorkUpsert{first.id, false}));
  EXPECT_EQ(workItem(*store_, first.id)->title, "Send the signed contract today");
  EXPECT_EQ(items(), 1);
  EXPECT_EQ(workItemIDForFollowup(*store_, *r.sourceID), first.id);
  EXPECT_EQ(workItemIDForFollowup(*store_, 999), std::nullopt);
}

TEST_F(Promotions, ReadInAMailAndAgainInAChatIsOneItemFoundAgainByItsAlias) {
  const WorkItemRecord mail =
      promise("Send Dana the signed contract", "mail words", 7, "com.example.mail", kT);
  const int64_t id = promote(mail).id;
  // The chat's digest words it the same but keys it apart.
  WorkItemRecord chat = promise("Send Dana the signed contract!", "chat words", 7,
                                "com.example.chat", kT + 2 * kHour, kT + 30 * kHour);
  chat.updatedAt = kT + 2 * kHour;
  EXPECT_EQ(promote(chat), (WorkUpsert{id, false}));
  EXPECT_EQ(items(), 1);
  EXPECT_EQ(workItem(*store_, id)->dueAt, kT + 30 * kHour);  // the gap is filled
  EXPECT_EQ(contextRows(id, snapshots_["chat words"]), 1);
  const std::vector<WorkItemKey> keys = exportWorkItemKeys(*store_);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].key, "followup:chat words");
  EXPECT_EQ(keys[0].workItemID, id);
  EXPECT_EQ(keys[0].rule, "same_words");
  EXPECT_EQ(keys[0].app, "com.example.chat");
  EXPECT_EQ(keys[0].followupID, chat.sourceID);
  // The next digest of the chat reaches the same item through the alias.
  chat.updatedAt = kT + 9 * kHour;
  EXPECT_EQ(promote(chat), (WorkUpsert{id, false}));
  EXPECT_EQ(items(), 1);
  EXPECT_EQ(workItemIDResolving(*store_, "followup:chat words"), id);
}

TEST_F(Promotions, CloseTitleForTheSameCounterpartWithinThreeDays) {
  const int64_t lower = promote(promise("Review signed contract draft", "a", 5, "x", kT)).id;
  promote(promise("Review signed contract draft now", "b2", 6, "x", kT));  // another party
  struct Case {
    const char* key;
    int64_t at;
    bool joins;
  } cases[] = {
      {"c", kT + WorkIdentity::windowMs, true},  // 3 days to the millisecond
      {"e", kT - WorkIdentity::windowMs, true},
      {"d", kT + WorkIdentity::windowMs + 1, false},  // a millisecond more
  };
  for (const Case& c : cases) {
    // Other words (no same-words match), three of four tokens shared.
    WorkItemRecord r = promise("Review signed contract", c.key, 5, "y", c.at);
    const WorkUpsert u = promote(r);
    EXPECT_EQ(u.inserted, !c.joins) << c.key;
    if (c.joins) {
      EXPECT_EQ(u.id, lower) << c.key;
      EXPECT_EQ(scalar(*store_,
                       "SELECT COUNT(*) FROM work_item_keys WHERE key = ? AND rule = "
                       "'same_task'",
                       {r.key}),
                1);
    }
  }
}

TEST_F(Promotions, MailKeysJoinBySameTaskButNeverBySameWords) {
  const int64_t first =
      promote(promise("Pay the plumber invoice", "pay", std::nullopt, "com.example.mail", kT)).id;
  WorkItemRecord mail = record("mail:acct:42", "Pay the plumber invoice", kT + 1);
  store_->dbQueue().write([&](platform::Database& db) { EXPECT_FALSE(sameWordsTask(db, mail)); });
  const int64_t other = promote(promise("Pay the plumber invoice", "pay2", 3, "m", kT)).id;
  mail.counterpartEntityID = 3;
  store_->dbQueue().write([&](platform::Database& db) {
    const std::optional<WorkMatch> m = identify(db, mail);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, other);
    EXPECT_EQ(m->rule, "same_task");
  });
  (void)first;
}

TEST_F(Promotions, AClosedMatchAbsorbsNothing) {
  const int64_t done = promote(promise("Book the venue for friday", "v1", 4, "m", kT)).id;
  completeWorkItem(*store_, done, kT + 1);
  WorkItemRecord again = promise("Book the venue for Friday", "v2", 4, "m", kT + 2, kT + 50);
  EXPECT_EQ(promote(again), (WorkUpsert{done, false}));
  EXPECT_EQ(workItem(*store_, done)->state, WorkState::done);
  EXPECT_EQ(workItem(*store_, done)->dueAt, std::nullopt);
  EXPECT_EQ(scalar(*store_, "SELECT COUNT(*) FROM work_item_keys"), 0);
  EXPECT_EQ(contextRows(done, snapshots_["v2"]), 0);
}

TEST_F(Promotions, EqualScoresGoToTheLowerIdAndConfirmedWordsWin) {
  const int64_t a = promote(promise("Draft quarterly budget plan", "q1", 9, "m", kT)).id;
  promote(promise("Draft quarterly budget memo", "q2", 9, "m", kT));
  // {draft, quarterly, budget, deck}: 3 of 5 against both, below the floor; add a token.
  WorkItemRecord r = promise("Draft the quarterly budget", "q3", 9, "n", kT + 1);
  store_->dbQueue().write([&](platform::Database& db) {
    // {draft, the, quarterly, budget} vs {draft, quarterly, budget, plan|memo}: 3 of 5 each.
    EXPECT_FALSE(identify(db, r));
  });
  r.title = "Draft quarterly budget";  // 3 of 4 against both
  store_->dbQueue().write([&](platform::Database& db) { EXPECT_EQ(identify(db, r)->id, a); });

  // A confirmed follow-up's own words and due time replace the record's.
  WorkItemRecord confirmed = promise("call the bank", "bank", std::nullopt, "m", kT);
  exec(*store_,
       "UPDATE followups SET provenance = 'confirmed', text = 'Call the bank about the loan', "
       "due_at = 77, due_precision = 'minute' WHERE id = ?",
       {*confirmed.sourceID});
  const WorkItemRecord stored = *workItem(*store_, promote(confirmed).id);
  EXPECT_EQ(stored.title, "Call the bank about the loan");
  EXPECT_EQ(stored.dueAt, 77);
  EXPECT_EQ(stored.duePrecision, "minute");
  EXPECT_EQ(stored.sourceID, confirmed.sourceID);
}

TEST_F(Promotions, MergedItemsHandTheirPromiseToTheSurvivor) {
  WorkItemRecord dupRecord = promise("Renew the passport photos", "p1", 2, "m", kT);
  const int64_t dup = promote(dupRecord).id;
  const int64_t survivor = addItem(*store_, {.key = "manual:passport", .createdAt = kT});
  exec(*store_, "UPDATE work_items SET state = 'archived', merged_into = ? WHERE id = ?",
       {survivor, dup});
  dupRecord.updatedAt = kT + 7;
  EXPECT_EQ(promote(dupRecord), (WorkUpsert{survivor, false}));
  EXPECT_EQ(contextRows(survivor, snapshots_["p1"]), 1);
  EXPECT_EQ(workItemMergedInto(*store_, dup), survivor);
  EXPECT_EQ(workItemMergedInto(*store_, survivor), std::nullopt);
  ASSERT_EQ(workItemsMerged(*store_, survivor).size(), 1u);
  EXPECT_EQ(workItemsMerged(*store_, survivor)[0].id, dup);
  // Deleting the survivor clears the pointer: the item is no longer a merged item.
  exec(*store_, "DELETE FROM work_items WHERE id = ?", {survivor});
  EXPECT_EQ(workItemMergedInto(*store_, dup), std::nullopt);
}

TEST_F(Promotions, MergePointersStopAtLoopsAndAfterFourHops) {
  std::vector<int64_t> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(addItem(*store_, {.key = "k" + std::to_string(i)}));
  auto point = [&](int from, int to) {
    exec(*store_, "UPDATE work_items SET state = 'archived', merged_into = ? WHERE id = ?",
         {ids[to], ids[from]});
  };
  for (int i = 0; i < 5; ++i) point(i, i + 1);  // 0 → 1 → … → 5
  EXPECT_EQ(workItemMergedInto(*store_, ids[0]), ids[4]);
  EXPECT_EQ(workItemMergedInto(*store_, ids[3]), ids[5]);
  point(2, 0);  // 0 → 1 → 2 → 0: the walk stops before it comes back to the start
  EXPECT_EQ(workItemMergedInto(*store_, ids[0]), ids[2]);
}

TEST_F(Promotions, RetractionTakesOnlyUntouchedPromotions) {
  std::vector<std::string> keys;
  for (int i = 0; i < 1000; ++i) {
    keys.push_back("followup:n" + std::to_string(i));
    addItem(*store_, {.key = keys.back(), .sourceKind = "followup"});
  }
  const int64_t edited = addItem(*store_, {.key = "followup:edited", .sourceKind = "followup"});
  exec(*store_, "UPDATE work_items SET title_edited = 1 WHERE id = ?", {edited});
  const int64_t touched = addItem(*store_, {.key = "followup:touched", .sourceKind = "followup"});
  exec(*store_, "UPDATE work_items SET touched_at = touched_at + 1 WHERE id = ?", {touched});
  const int64_t manual = addItem(*store_, {.key = "manual:x"});
  keys.insert(keys.end(), {"followup:edited", "followup:touched", "manual:x"});
  EXPECT_EQ(retractUntouchedPromotions(*store_, keys), 1000);
  EXPECT_EQ(items(), 3);
  (void)manual;

  // Dismissed follow-ups take their untouched promotion with them, by reason.
  struct Case {
    const char* reason;
    bool retracted;
  } cases[] = {
      {"judge", true},           {"rule:duplicate", true},   {"rule:answered_elsewhere", false},
      {"rule:retracted", false}, {"rule:superseded", false}, {"rule:fulfilled", false},
      {"Rule:duplicate", false}, {"dropped", false}};
  for (const Case& c : cases) {
    WorkItemRecord r =
        promise("Water the garden plants", std::string("g ") + c.reason, std::nullopt, "m", kT);
    exec(*store_, "DELETE FROM work_items WHERE source_kind = 'followup' AND key != ?",
         {std::string("followup:edited")});
    const int64_t id = promote(r).id;
    exec(*store_, "UPDATE followups SET status = 'dismissed', dismiss_reason = ? WHERE id = ?",
         {std::string(c.reason), *r.sourceID});
    EXPECT_EQ(retractUntouchedPromotions(*store_, {}), c.retracted ? 1 : 0) << c.reason;
    EXPECT_EQ(workItem(*store_, id).has_value(), !c.retracted) << c.reason;
  }
}

}  // namespace
}  // namespace tavrel::store
