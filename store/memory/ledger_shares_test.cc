#include "store/memory/ledger_shares.h"

#include <gtest/gtest.h>

#include "store/memory/facts.h"
#include "store/memory/memory_test_support.h"

namespace tavrel::store {
namespace {

using namespace memtest;

constexpr int64_t kMin = 60'000;

TEST(LedgerShares, ClipsRunsToTheWindowAndGroupsByDisplayApp) {
  auto store = TavrelStore::inMemory();
  auto run = [&](int64_t from, int64_t to, std::optional<std::string> name,
                 std::optional<std::string> domain) {
    exec(*store,
         "INSERT INTO time_ledger (started_at, ended_at, app_bundle_id, app_name, domain) "
         "VALUES (?, ?, 'com.apple.Safari', ?, ?)",
         {from, to, platform::dbValue(name), platform::dbValue(domain)});
  };
  const int64_t ten = 600 * kMin;
  run(ten - 10 * kMin, ten + 20 * kMin, "Safari", "example.org");
  run(ten - 60 * kMin, ten, "Safari", "other.org");
  run(ten + 30 * kMin, ten + 30 * kMin + 999, std::nullopt, std::nullopt);
  std::vector<LedgerShare> shares = ledgerShares(*store, ten, ten + 60 * kMin, 10);
  ASSERT_EQ(shares.size(), 2u);
  EXPECT_EQ(shares[0], (LedgerShare{"Safari", "example.org", 1200}));
  EXPECT_EQ(shares[1], (LedgerShare{"com.apple.Safari", std::nullopt, 0}));
}

TEST(LedgerShares, FactsFirstSeenHottestFirst) {
  auto store = TavrelStore::inMemory();
  int64_t warmOld = insertFact(*store, makeFact("a", {}, FactState::warm, 100), {});
  int64_t coldNew = insertFact(*store, makeFact("b", {}, FactState::cold, 150), {});
  int64_t atEnd = insertFact(*store, makeFact("c", {}, FactState::hot, 200), {});
  int64_t merged = insertFact(*store, makeFact("d", {}, FactState::hot, 120), {});
  exec(*store, "UPDATE facts SET merged_into = ? WHERE id = ?", {warmOld, merged});
  std::vector<FactWithEvidence> got = factsFirstSeen(
      *store, 100, 200, {FactState::hot, FactState::warm, FactState::cold}, 10);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].fact.id, warmOld);
  EXPECT_EQ(got[1].fact.id, coldNew);
  EXPECT_TRUE(factsFirstSeen(*store, 0, 1000, {}, 10).empty());
  (void)atEnd;
}

}  // namespace
}  // namespace tavrel::store
