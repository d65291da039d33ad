#include "store/entities/entity_upkeep.h"

#include <gtest/gtest.h>

#include "platform/civil_days.h"
#include "store/entities/entity_test_support.h"
#include "store/memory/facts.h"

namespace tavrel::store {
namespace {

using namespace enttest;

constexpr int64_t kNowEntityUpkeep = 100 * platform::kDayMs;

class EntityUpkeepTest : public ::testing::Test {
 protected:
  std::unique_ptr<TavrelStore> store_ = TavrelStore::inMemory();
  TavrelStore& store() { return *store_; }

  int64_t daysAgo(int64_t days) { return kNowEntityUpkeep - days * platform::kDayMs; }

  // A fact with one evidence span [offset, offset + length) of `snapshot`.
  int64_t addFact(int64_t snapshot, int64_t offset, int64_t length,
                  FactState state = FactState::warm, int64_t updatedAt = 1000) {
    FactRecord f = memtest::makeFact("k" + std::to_string(counter_++), std::nullopt, state);
    f.updatedAt = updatedAt;
    FactEvidenceRecord ev;
    ev.snapshotID = snapshot;
    ev.textHash = "h";
    ev.offset = offset;
    ev.length = length;
    return insertFact(store(), f, {ev});
  }
  int counter_ = 0;
};

TEST_F(EntityUpkeepTest, StaleCandidates) {
  const int64_t old = addEntity(store(), EntityType::topic, "Old Topic", daysAgo(31));
  addEntity(store(), EntityType::topic, "At Cutoff", daysAgo(30));
  const int64_t locked = addEntity(store(), EntityType::topic, "Locked Topic", daysAgo(40));
  exec(store(), "UPDATE entities SET user_locked = 1 WHERE id = ?", {locked});
  for (int i = 0; i < 2; ++i) {
    addMention(store(), makeMention(old, addSnapshot(store(), std::nullopt, "t")), std::nullopt);
  }
  EXPECT_EQ(staleCandidateIDs(store(), kNowEntityUpkeep, 30, 2), std::vector<int64_t>{old});
  EXPECT_TRUE(staleCandidateIDs(store(), kNowEntityUpkeep, 30, 1).empty());
}

TEST_F(EntityUpkeepTest, CoolingAndReviving) {
  const int64_t quiet = addEntity(store(), EntityType::topic, "Quiet", daysAgo(40));
  const int64_t warm = addEntity(store(), EntityType::topic, "Warm One", daysAgo(40));
  const int64_t locked = addEntity(store(), EntityType::topic, "Locked", daysAgo(40));
  exec(store(), "UPDATE entities SET user_locked = 1 WHERE id = ?", {locked});
  const int64_t snap = addSnapshot(store(), std::nullopt, "old text", daysAgo(45));
  const int64_t coldFact = addFact(snap, 0, 3, FactState::cold);
  const int64_t warmFact = addFact(snap, 0, 3, FactState::warm);
  exec(store(), "INSERT INTO fact_links (fact_id, entity_id, relation) VALUES (?, ?, 'mentions')",
       {coldFact, quiet});
  exec(store(), "INSERT INTO fact_links (fact_id, entity_id, relation) VALUES (?, ?, 'mentions')",
       {warmFact, warm});
  const int64_t revived = addEntity(store(), EntityType::topic, "Sleeper", daysAgo(90));
  exec(store(), "UPDATE entities SET state = 'cold' WHERE id = ?", {revived});
  addMention(store(), makeMention(revived, addSnapshot(store(), std::nullopt, "s", daysAgo(30))),
             std::nullopt);  // exactly at the cutoff

  const std::string before = store().dbQueue().read([](platform::Database& db) {
    return *db.fetchString("SELECT group_concat(id || state) FROM entities");
  });
  EXPECT_EQ(coolEntities(store(), kNowEntityUpkeep, 30, true), (CoolingCounts{1, 1}));
  EXPECT_EQ(store().dbQueue().read([](platform::Database& db) {
    return *db.fetchString("SELECT group_concat(id || state) FROM entities");
  }),
            before);
  EXPECT_EQ(coolEntities(store(), kNowEntityUpkeep, 30, false), (CoolingCounts{1, 1}));
  EXPECT_EQ(scalar(store(), "SELECT id FROM entities WHERE state = 'cold'"), quiet);
  EXPECT_EQ(coolEntities(store(), kNowEntityUpkeep, 30, false), (CoolingCounts{0, 0}));
}

TEST_F(EntityUpkeepTest, LinkingFactsToEntities) {
  const int64_t zoe = addEntity(store(), EntityType::person, "Zoë");
  const int64_t acme = addEntity(store(), EntityType::org, "Acme");
  const std::string text = "Met ZOE about the plan. Later: acme.";
  const int64_t snap = addSnapshot(store(), std::nullopt, text);
  addMention(store(), makeMention(zoe, snap, std::nullopt, "Zoë"), std::nullopt);
  addMention(store(), makeMention(acme, snap, std::nullopt, "Acme"), std::nullopt);
  const int64_t inside = addFact(snap, 0, 22);                       // "Met ZOE about the plan"
  const int64_t pastEnd = addFact(snap, 30, 100);                    // runs past the text
  const int64_t refused = addFact(snap, 0, 22, FactState::refused);  // not a live fact

  EXPECT_EQ(linkFactsToEntities(store(), std::nullopt, 20000), 1);
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM fact_links WHERE fact_id = ? AND entity_id = ?",
                   {inside, zoe}),
            1);
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM fact_links WHERE fact_id IN (?, ?)",
                   {pastEnd, refused}),
            0);
  EXPECT_EQ(linkFactsToEntities(store(), std::nullopt, 20000), 0);
  EXPECT_EQ(factLinkCount(store()), 1);

  // `since` leaves older facts alone.
  const int64_t later = addFact(snap, 31, 4, FactState::hot, 5000);  // "acme"
  const int64_t older = addFact(snap, 31, 4, FactState::hot, 10);
  EXPECT_EQ(linkFactsToEntities(store(), 5000, 100), 1);
  EXPECT_EQ(scalar(store(), "SELECT fact_id FROM fact_links WHERE entity_id = ?", {acme}), later);
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM fact_links WHERE fact_id = ?", {older}), 0);
}

TEST_F(EntityUpkeepTest, LinkingMovesPastAFactThatFillsABatch) {
  const int64_t snap = addSnapshot(store(), std::nullopt, "nothing here to see");
  for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta", "Echo"}) {
    const int64_t e = addEntity(store(), EntityType::person, name);
    addMention(store(), makeMention(e, snap, std::nullopt, name), std::nullopt);
  }
  addFact(snap, 0, 7);  // five pairs, none holds
  const int64_t snap2 = addSnapshot(store(), std::nullopt, "Foxtrot");
  const int64_t fox = addEntity(store(), EntityType::person, "Foxtrot");
  addMention(store(), makeMention(fox, snap2, std::nullopt, "Foxtrot"), std::nullopt);
  const int64_t second = addFact(snap2, 0, 7);
  EXPECT_EQ(linkFactsToEntities(store(), std::nullopt, 2), 1);
  EXPECT_EQ(scalar(store(), "SELECT fact_id FROM fact_links"), second);
}

TEST_F(EntityUpkeepTest, PagesBehindTheirFactsAndLinkedFacts) {
  const int64_t page = addEntity(store(), EntityType::project, "Atlas", 1000, EntityTier::page);
  const int64_t candidate = addEntity(store(), EntityType::project, "Borealis");
  const int64_t snap = addSnapshot(store(), std::nullopt, "Atlas and Borealis");
  const int64_t warm = addFact(snap, 0, 5, FactState::warm, 2000);
  const int64_t hot = addFact(snap, 0, 5, FactState::hot, 1500);
  const int64_t cold = addFact(snap, 0, 5, FactState::cold, 3000);
  for (int64_t f : {warm, hot, cold}) {
    exec(store(), "INSERT INTO fact_links VALUES (?, ?, 'mentions')", {f, page});
  }
  exec(store(), "INSERT INTO fact_links VALUES (?, ?, 'mentions')", {warm, candidate});
  EXPECT_EQ(entitiesWithNewWarmFacts(store(), 10), std::vector<int64_t>{page});
  exec(store(), "UPDATE entities SET page_built_at = 2500 WHERE id = ?", {page});
  EXPECT_TRUE(entitiesWithNewWarmFacts(store(), 10).empty());

  auto ids = [](const std::vector<FactWithEvidence>& rows) {
    std::vector<int64_t> out;
    for (const auto& r : rows) out.push_back(*r.fact.id);
    return out;
  };
  EXPECT_EQ(
      ids(factsLinkedTo(store(), page, {FactState::cold, FactState::warm, FactState::hot}, 10)),
      (std::vector<int64_t>{hot, warm, cold}));
  EXPECT_EQ(factsLinkedTo(store(), page, {FactState::hot}, 10).front().evidence.size(), 1u);
  EXPECT_TRUE(factsLinkedTo(store(), page, {}, 10).empty());
}

}  // namespace
}  // namespace tavrel::store
