#include "store/memory/followup_review.h"

#include <gtest/gtest.h>

#include "platform/civil_days.h"
#include "store/memory/facts.h"
#include "store/memory/followups.h"
#include "store/memory/memory_test_support.h"

namespace tavrel::store {
namespace {

using namespace memtest;

class FollowupReview : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = TavrelStore::inMemory();
    snap_ = addSnapshot(*store_, addSession(*store_), "x");
  }
  // A row inserted as is (sticking would fold same-key rows).
  int64_t row(const std::string& key, int64_t createdAt, const std::string& extra = "") {
    exec(*store_,
         "INSERT INTO followups (kind, text, status, snapshot_id, created_at, updated_at, "
         "text_key, owner) VALUES ('question', ?, 'open', ?, ?, ?, ?, 'me')",
         {key, snap_, createdAt, createdAt, key});
    int64_t id = scalar(*store_, "SELECT MAX(id) FROM followups");
    if (!extra.empty()) exec(*store_, "UPDATE followups SET " + extra + " WHERE id = ?", {id});
    return id;
  }
  std::string status(int64_t id) {
    return *store_->dbQueue().read([&](platform::Database& db) {
      return db.fetchString(
          "SELECT status || ':' || COALESCE(dismiss_reason, '') FROM followups "
          "WHERE id = ?",
          {id});
    });
  }
  std::unique_ptr<TavrelStore> store_;
  int64_t snap_ = 0;
};

TEST_F(FollowupReview, DuplicatesKeepTheConfirmedOrOldestRow) {
  const int64_t now = 100 * platform::kDayMs;
  int64_t a = row("pay rent", now - 300, "seen_count = 2");
  int64_t b = row("pay rent", now - 200, "seen_count = 3");
  int64_t c = row("pay rent", now - 100, "provenance = 'confirmed'");
  int64_t d1 = row("all mine", now, "provenance = 'confirmed'");
  row("all mine", now, "provenance = 'confirmed'");
  EXPECT_EQ(duplicateOpenFollowupCount(*store_), 3);
  FollowupReviewOutcome out =
      reviewFollowups(*store_, now, MemoryReviewPolicy::defaultPolicy(), false);
  EXPECT_EQ(out, (FollowupReviewOutcome{0, 0, 0, 2, 1}));
  EXPECT_EQ(out.dismissed(), 2);
  EXPECT_EQ(status(a), "dismissed:duplicate");
  EXPECT_EQ(status(b), "dismissed:duplicate");
  EXPECT_EQ(status(c), "open:");
  EXPECT_EQ(status(d1), "open:");
  EXPECT_EQ(scalar(*store_, "SELECT seen_count FROM followups WHERE id = ?", {c}), 6);
}

TEST_F(FollowupReview, StaleAgedAndCooledRules) {
  const int64_t now = 100 * platform::kDayMs;
  int64_t stale = row("old todo", now - 8 * platform::kDayMs, "kind = 'todo', owner = 'unknown'");
  int64_t seenTwice =
      row("seen twice", now - 8 * platform::kDayMs, "kind = 'todo', owner = NULL, seen_count = 2");
  int64_t owned = row("owned", now - 8 * platform::kDayMs, "kind = 'todo'");
  int64_t edge =
      row("edge", 0,
          "status = 'possibly_done', updated_at = " + std::to_string(now - 14 * platform::kDayMs));
  int64_t aged = row(
      "aged", 0,
      "status = 'possibly_done', updated_at = " + std::to_string(now - 14 * platform::kDayMs - 1));
  int64_t coldFact = insertFact(*store_, makeFact("k", {}, FactState::cold), {});
  int64_t warmFact = insertFact(*store_, makeFact("w", {}, FactState::warm), {});
  int64_t cooled = row("cooled dup", 10, "fact_id = " + std::to_string(coldFact));
  row("cooled dup", 5);
  int64_t kept = row("warm one", 10, "fact_id = " + std::to_string(warmFact));

  FollowupReviewOutcome dry =
      reviewFollowups(*store_, now, MemoryReviewPolicy::defaultPolicy(), true);
  EXPECT_EQ(dry, (FollowupReviewOutcome{1, 1, 1, 1, 1}));
  FollowupReviewOutcome real =
      reviewFollowups(*store_, now, MemoryReviewPolicy::defaultPolicy(), false);
  EXPECT_EQ(real, (FollowupReviewOutcome{1, 1, 1, 0, 1}));
  EXPECT_EQ(status(stale), "dismissed:stale");
  EXPECT_EQ(status(seenTwice), "open:");
  EXPECT_EQ(status(owned), "open:");
  EXPECT_EQ(status(edge), "possibly_done:");
  EXPECT_EQ(status(aged), "dismissed:aged");
  EXPECT_EQ(status(cooled), "dismissed:cooled");
  EXPECT_EQ(status(kept), "open:");
}

}  // namespace
}  // namespace tavrel::store
