#include "store/memory/followup_edits.h"

#include <gtest/gtest.h>

#include "platform/record_statements.h"
#include "store/memory/facts.h"
#include "store/memory/followups.h"
#include "store/memory/memory_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using namespace memtest;

class FollowupEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = TavrelStore::inMemory();
    snap_ = addSnapshot(*store_, addSession(*store_), "Pay the rent");
  }

  FollowupRecord stored(int64_t id) {
    return *store_->dbQueue().read([&](platform::Database& db) {
      return fetchRecord<FollowupRecord>(db, "SELECT * FROM followups WHERE id = ?", {id});
    });
  }

  int64_t task(int64_t followupID, const std::string& textKey, const std::string& extra = "") {
    exec(*store_,
         "INSERT INTO work_items (key, source_kind, source_id, title, created_at, updated_at, "
         "touched_at) VALUES (?, 'followup', ?, 't', 1, 1, 1)",
         {"followup:" + textKey, followupID});
    int64_t id = scalar(*store_, "SELECT MAX(id) FROM work_items");
    if (!extra.empty()) exec(*store_, "UPDATE work_items SET " + extra + " WHERE id = ?", {id});
    return id;
  }

  std::unique_ptr<TavrelStore> store_;
  int64_t snap_ = 0;
};

TEST(KeyCovers, OnlyAtAWordBoundary) {
  EXPECT_TRUE(keyCovers("tea", "tea"));
  EXPECT_TRUE(keyCovers("tea", "tea time"));
  EXPECT_FALSE(keyCovers("tea", "team"));
  EXPECT_FALSE(keyCovers("", "tea"));
  EXPECT_FALSE(keyCovers("tea time", "tea"));
}

TEST_F(FollowupEdits, EditConfirmsRetitlesAndDates) {
  int64_t id = stickFollowup(*store_, makeFollowup("Pay rent", snap_)).id;
  setFollowupStatus(*store_, id, FollowupStatus::dismissed, 2, "noise");
  exec(*store_,
       "UPDATE followups SET due_hint = 'soon', due_at = 5, due_precision = 'week' "
       "WHERE id = ?",
       {id});
  int64_t mine = task(id, "pay rent");
  int64_t otherKey = task(id, "pay rent later");
  exec(*store_, "UPDATE work_items SET due_at = 5, due_precision = 'week' WHERE id = ?", {mine});

  EXPECT_THROW(editFollowup(*store_, id, " \n\t", FollowupDueEdit::keep(), 9), StoreError);
  EXPECT_THROW(editFollowup(*store_, 9999, "x", FollowupDueEdit::keep(), 9), StoreError);

  editFollowup(*store_, id, "  Pay the rent on time\n", FollowupDueEdit::keep(), 10);
  FollowupRecord row = stored(id);
  EXPECT_EQ(row.text, "Pay the rent on time");
  EXPECT_EQ(row.textKey, "pay rent");
  EXPECT_EQ(row.provenance, Provenance::confirmed);
  EXPECT_EQ(row.status, FollowupStatus::dismissed);
  EXPECT_EQ(row.dueHint, "soon");
  EXPECT_EQ(scalar(*store_, "SELECT due_at FROM work_items WHERE id = ?", {mine}), 5);
  EXPECT_EQ(scalar(*store_, "SELECT title_edited FROM work_items WHERE id = ?", {mine}), 1);
  EXPECT_EQ(scalar(*store_, "SELECT title_edited FROM work_items WHERE id = ?", {otherKey}), 0);

  editFollowup(*store_, id, "Pay", FollowupDueEdit::set(77, FollowupDuePrecision::day, "Fri"), 11);
  EXPECT_EQ(stored(id).duePrecision, "day");
  EXPECT_EQ(scalar(*store_, "SELECT due_at FROM work_items WHERE id = ?", {mine}), 77);
  editFollowup(*store_, id, "Pay", FollowupDueEdit::clear(), 12);
  EXPECT_FALSE(stored(id).dueAt);
  EXPECT_FALSE(stored(id).dueHint);
  EXPECT_EQ(scalar(*store_, "SELECT due_at IS NULL FROM work_items WHERE id = ?", {mine}), 1);
}

TEST_F(FollowupEdits, DeleteRefusesKeysAndTheCoveredFactWithDuplicates) {
  int64_t factId = insertFact(*store_, makeFact("pay rent monthly"), {});
  FollowupRecord r = makeFollowup("Pay rent", snap_);
  r.factID = factId;
  int64_t id = stickFollowup(*store_, r).id;
  exec(*store_, "UPDATE followups SET text = 'Pay the rent' WHERE id = ?", {id});
  int64_t dup1 = stickFollowup(*store_, makeFollowup("pay rent", snap_)).id;
  EXPECT_EQ(dup1, id);
  // Extra duplicates: two open unconfirmed, one confirmed, one done.
  std::vector<int64_t> extra;
  for (const char* st : {"open", "possibly_done", "open", "done"}) {
    exec(*store_,
         "INSERT INTO followups (kind, text, status, snapshot_id, created_at, updated_at, "
         "text_key, provenance) VALUES ('todo', 'pay rent', ?, ?, 1, 1, 'pay rent', "
         "'inferred')",
         {std::string(st), snap_});
    extra.push_back(scalar(*store_, "SELECT MAX(id) FROM followups"));
  }
  exec(*store_, "UPDATE followups SET provenance = 'confirmed' WHERE id = ?", {extra[2]});
  exec(*store_, "INSERT INTO nudge_state (followup_id, times) VALUES (?, 1)", {id});
  task(id, "pay rent");

  FollowupDeletion d = deleteFollowup(*store_, id, 50);
  EXPECT_EQ(d.followups, 3);
  EXPECT_TRUE(d.factRefused);
  EXPECT_EQ(d.workItems, 1);
  EXPECT_EQ(d.refusedKeys,
            (std::vector<std::string>{"pay rent", "pay rent monthly", "pay the rent"}));
  EXPECT_EQ(fact(*store_, factId)->fact.state, FactState::refused);
  EXPECT_EQ(scalar(*store_, "SELECT COUNT(*) FROM followups"), 2);
  EXPECT_EQ(scalar(*store_, "SELECT COUNT(*) FROM nudge_state"), 0);
  EXPECT_TRUE(stickFollowup(*store_, makeFollowup("pay the rent!", snap_)).refused);
  EXPECT_THROW(deleteFollowup(*store_, id, 51), StoreError);
}

TEST_F(FollowupEdits, DeleteLeavesAFactThatOnlySharesLettersAndDetachesTouchedTasks) {
  int64_t factId = insertFact(*store_, makeFact("teamwork"), {});
  FollowupRecord r = makeFollowup("Team", snap_);
  r.factID = factId;
  r.provenance = Provenance::confirmed;
  int64_t id = stickFollowup(*store_, r).id;
  int64_t started = task(id, "team", "started_at = 5");
  FollowupDeletion d = deleteFollowup(*store_, id, 9);
  EXPECT_FALSE(d.factRefused);
  EXPECT_EQ(d.refusedKeys, std::vector<std::string>{"team"});
  EXPECT_EQ(d.workItems, 0);
  EXPECT_EQ(scalar(*store_, "SELECT source_id IS NULL FROM work_items WHERE id = ?", {started}), 1);
  EXPECT_EQ(fact(*store_, factId)->fact.state, FactState::cold);
}

}  // namespace
}  // namespace tavrel::store
