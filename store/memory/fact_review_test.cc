#include "store/memory/fact_review.h"

#include <gtest/gtest.h>

#include "platform/civil_days.h"
#include "store/memory/facts.h"
#include "store/memory/memory_test_support.h"

namespace tavrel::store {
namespace {

using namespace memtest;

class FactReview : public ::testing::Test {
 protected:
  void SetUp() override { store_ = TavrelStore::inMemory(); }

  int64_t add(const std::string& key, int64_t createdAt, FactState state = FactState::warm,
              FactKind kind = FactKind::fact) {
    FactRecord f = makeFact(key, std::nullopt, state, createdAt);
    f.kind = kind;
    return insertFact(*store_, f, {});
  }
  FactRecord get(int64_t id) { return fact(*store_, id)->fact; }

  std::unique_ptr<TavrelStore> store_;
};

TEST_F(FactReview, ExactDuplicatesFoldIntoTheOldest) {
  int64_t young = add("buy milk", 200);
  int64_t old = add("buy milk", 100);
  exec(*store_, "UPDATE facts SET seen_count = 4, read_count = 2 WHERE id = ?", {young});
  FactStickOutcome dry = stickFacts(*store_, 999, true);
  FactStickOutcome real = stickFacts(*store_, 999, false);
  EXPECT_EQ(dry.merged, real.merged);
  EXPECT_EQ(real.merged, (std::map<int64_t, std::vector<int64_t>>{{old, {young}}}));
  EXPECT_EQ(real.stuck(), 1);
  EXPECT_EQ(get(old).seenCount, 5);
  EXPECT_EQ(get(old).readCount, 2);
  EXPECT_EQ(get(young).state, FactState::gone);
  EXPECT_EQ(get(young).mergedInto, old);
  EXPECT_EQ(get(young).textKey, "");
  EXPECT_FALSE(get(old).lastReadAt);
  EXPECT_TRUE(stickFacts(*store_, 1000, false).merged.empty());
}

TEST_F(FactReview, PrefixFoldsOnlyAtAWordBoundary) {
  // "tea" and "team" are different things; "tea" and "tea time" are one.
  int64_t tea = add("tea", 100);
  int64_t team = add("team", 50);
  FactStickOutcome none = stickFacts(*store_, 1, false);
  EXPECT_TRUE(none.merged.empty());
  EXPECT_EQ(get(tea).state, FactState::warm);
  EXPECT_EQ(get(team).state, FactState::warm);

  int64_t teaTime = add("tea time", 300, FactState::cold);
  int64_t other = add("tea", 10, FactState::warm, FactKind::decision);
  exec(*store_, "UPDATE facts SET state = 'hot' WHERE id = ?", {tea});
  FactStickOutcome out = stickFacts(*store_, 2, false);
  EXPECT_EQ(out.merged, (std::map<int64_t, std::vector<int64_t>>{{teaTime, {tea}}}));
  EXPECT_EQ(get(teaTime).state, FactState::hot);
  EXPECT_EQ(get(team).state, FactState::warm);
  EXPECT_EQ(get(other).state, FactState::warm);
}

TEST_F(FactReview, ExactAndPrefixFoldsChainToTheLastCoveringKey) {
  // Key order: "tea" (twice), "tea time", "tea time out", "tea timer". Each group folds into
  // the next when that one continues its key after a blank; the chain ends at "tea time out".
  int64_t teaOld = add("tea", 100);
  int64_t teaNew = add("tea", 200, FactState::cold);
  int64_t teaTime = add("tea time", 300);
  int64_t teaTimeOut = add("tea time out", 400, FactState::cold);
  int64_t teaTimer = add("tea timer", 500);
  int64_t decision = add("tea", 50, FactState::warm, FactKind::decision);
  const std::map<int64_t, std::vector<int64_t>> expected{{teaTimeOut, {teaOld, teaNew, teaTime}}};
  EXPECT_EQ(stickFacts(*store_, 999, true).merged, expected);
  EXPECT_EQ(stickFacts(*store_, 999, false).merged, expected);
  for (int64_t id : {teaOld, teaNew, teaTime}) {
    EXPECT_EQ(get(id).state, FactState::gone) << id;
    EXPECT_EQ(get(id).mergedInto, teaTimeOut) << id;
  }
  EXPECT_EQ(get(teaTimeOut).state, FactState::warm);
  EXPECT_EQ(get(teaTimer).state, FactState::warm);
  EXPECT_EQ(get(decision).state, FactState::warm);
}

TEST_F(FactReview, EvidenceAndLinksMoveWithoutDuplicates) {
  int64_t s = addSnapshot(*store_, std::nullopt, "abcdef");
  FactEvidenceRecord e;
  e.snapshotID = s;
  e.textHash = TextHash::sha256("abcdef");
  e.length = 3;
  int64_t keep = insertFact(*store_, makeFact("k", {}, FactState::warm, 1), {e});
  int64_t dup = insertFact(*store_, makeFact("k", {}, FactState::warm, 2), {e, e});
  exec(*store_,
       "INSERT INTO entities (id, type, canonical_name, first_seen_at, last_seen_at) "
       "VALUES (1, 'person', 'A', 1, 1), (2, 'person', 'B', 1, 1)");
  exec(*store_,
       "INSERT INTO fact_links VALUES (?, 1, 'mentions'), (?, 1, 'mentions'), "
       "(?, 2, 'mentions')",
       {keep, dup, dup});
  FactStickOutcome dry = stickFacts(*store_, 5, true);
  EXPECT_EQ(dry.evidenceMoved, 2);
  EXPECT_EQ(dry.linksMoved, 0);
  FactStickOutcome out = stickFacts(*store_, 5, false);
  EXPECT_EQ(out.evidenceMoved, 2);
  EXPECT_EQ(out.linksMoved, 2);
  EXPECT_EQ(fact(*store_, keep)->evidence.size(), 3u);
  EXPECT_EQ(scalar(*store_, "SELECT COUNT(*) FROM fact_links WHERE fact_id = ?", {keep}), 2);
}

TEST_F(FactReview, CoolingByTheDefaultPolicy) {
  const int64_t now = 30 * platform::kDayMs;
  auto at = [&](const std::string& key, FactState st, int64_t seenDay) {
    int64_t id = add(key, 0, st);
    exec(*store_, "UPDATE facts SET last_seen_at = ? WHERE id = ?",
         {seenDay * platform::kDayMs, id});
    return id;
  };
  int64_t cools = at("a", FactState::warm, 22);
  int64_t stays = at("b", FactState::warm, 24);
  int64_t heats = at("c", FactState::warm, 10);
  exec(*store_, "UPDATE facts SET read_count = 3, last_read_at = ? WHERE id = ?",
       {25 * platform::kDayMs, heats});
  int64_t hot = at("d", FactState::hot, 22);
  int64_t edge = at("e", FactState::stale, 0);
  int64_t older = at("f", FactState::refused, 0);
  exec(*store_, "UPDATE facts SET updated_at = ? WHERE id = ?", {16 * platform::kDayMs, edge});
  exec(*store_, "UPDATE facts SET updated_at = ? WHERE id = ?", {16 * platform::kDayMs - 1, older});

  FactCoolOutcome dry = coolFacts(*store_, now, MemoryReviewPolicy::defaultPolicy(), true);
  FactCoolOutcome real = coolFacts(*store_, now, MemoryReviewPolicy::defaultPolicy(), false);
  EXPECT_EQ(dry, real);
  EXPECT_EQ(real, (FactCoolOutcome{1, 2, 0, 1, 0}));
  EXPECT_EQ(get(cools).state, FactState::cold);
  EXPECT_EQ(get(stays).state, FactState::warm);
  EXPECT_EQ(get(heats).state, FactState::hot);
  EXPECT_EQ(get(hot).state, FactState::warm);
  EXPECT_EQ(get(edge).state, FactState::stale);
  EXPECT_EQ(get(older).state, FactState::gone);
}

TEST_F(FactReview, ReadMarksAndBookkeeping) {
  std::vector<int64_t> ids;
  for (int i = 0; i < 401; ++i) ids.push_back(add("k" + std::to_string(i), 1));
  ids.push_back(ids[0]);
  markFactsRead(*store_, ids, 77);
  EXPECT_EQ(get(ids[0]).readCount, 2);  // named in both chunks
  EXPECT_EQ(get(ids[400]).readCount, 1);
  EXPECT_EQ(get(ids[400]).lastReadAt, 77);
  markFactsRead(*store_, {}, 78);

  EXPECT_EQ(factStateCounts(*store_), (std::map<FactState, int64_t>{{FactState::warm, 401}}));
  EXPECT_EQ(factEvidenceCount(*store_), 0);
  MemoryReviewRecord r;
  r.startedAt = 5;
  r.finishedAt = 6;
  r.reportJSON = "{}";
  int64_t a = recordMemoryReview(*store_, r);
  int64_t b = recordMemoryReview(*store_, r);
  std::vector<MemoryReviewRecord> runs = memoryReviews(*store_, 5);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].id, b);
  EXPECT_EQ(runs[1].id, a);
  EXPECT_TRUE(memoryReviews(*store_, 0).empty());
  EXPECT_EQ((FactStickOutcome{{{10, {11, 12}}, {20, {21}}}, 0, 0}).stuck(), 3);
  EXPECT_EQ((FollowupReviewOutcome{0, 0, 0, 0, 5}).dismissed(), 0);
}

}  // namespace
}  // namespace tavrel::store
