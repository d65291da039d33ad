#include "store/entities/entity_pages.h"

#include <gtest/gtest.h>

#include "store/entities/entity_links.h"
#include "store/entities/entity_suggestions.h"
#include "store/entities/entity_test_support.h"
#include "store/memory/memory_test_support.h"
#include "store/store_error_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using namespace enttest;

class EntityPagesTest : public ::testing::Test {
 protected:
  std::unique_ptr<TavrelStore> store_ = TavrelStore::inMemory();
  TavrelStore& store() { return *store_; }
  int64_t entityWith(const std::string& name, EntityTier tier, int64_t sinceBuild,
                     std::optional<int64_t> builtAt = std::nullopt, int64_t gate = 0,
                     int64_t seen = 1000) {
    const int64_t id = addEntity(store(), EntityType::project, name, seen, tier);
    exec(store(),
         "UPDATE entities SET mentions_since_build = ?, page_built_at = ?, gate_mentions = ?, "
         "page_md = CASE WHEN ? IS NULL THEN NULL ELSE 'page' END WHERE id = ?",
         {sinceBuild, platform::dbValue(builtAt), gate, platform::dbValue(builtAt), id});
    return id;
  }
  std::vector<int64_t> due(int64_t now) {
    std::vector<int64_t> ids;
    for (const auto& c : pageCandidates(store(), 3, 6, 1000, 100'000, now, 50)) {
      ids.push_back(*c.entity.id);
    }
    return ids;
  }
};

TEST_F(EntityPagesTest, StoringRespectsConfirmedPages) {
  const int64_t id = addEntity(store(), EntityType::person, "Ana");
  EXPECT_TRUE(setEntityPage(store(), id, "# Ana", "Ana leads Atlas", 10));
  EXPECT_TRUE(setEntityPage(store(), id, "# Ana 2", std::nullopt, 20));
  auto row = entity(store(), id);
  EXPECT_EQ(row->tier, EntityTier::page);
  EXPECT_EQ(row->pageMD, "# Ana 2");
  EXPECT_EQ(entitySummaryLine(store(), id), "Ana leads Atlas");
  exec(store(), "UPDATE entities SET page_provenance = 'confirmed' WHERE id = ?", {id});
  EXPECT_FALSE(setEntityPage(store(), id, "overwritten", "x", 30));
  EXPECT_EQ(entity(store(), id)->pageMD, "# Ana 2");
  EXPECT_EQ(entitySummaryLine(store(), id), "Ana leads Atlas");
  EXPECT_EQ(testing::storeErrorOf([&] { setEntityPage(store(), 404, "x", {}, 1); }).kind(),
            StoreError::Kind::notFound);
  EXPECT_EQ(entitySummaryLine(store(), 404), std::nullopt);
}

TEST_F(EntityPagesTest, CandidatesAreDueByCountersAgeAndGate) {
  const int64_t now = 1'000'000;
  const int64_t firstAtFloor = entityWith("First", EntityTier::entity, 3);
  entityWith("Below", EntityTier::entity, 2);
  entityWith("Candidate", EntityTier::candidate, 50);
  entityWith("Fresh page", EntityTier::page, 40, now - 10);
  entityWith("Gated", EntityTier::page, 5, now - 5000, 5);
  const int64_t oldPage = entityWith("Old page", EntityTier::page, 1, now - 200'000);
  const int64_t rebuild = entityWith("Rebuild", EntityTier::page, 6, now - 5000);
  const int64_t confirmed = entityWith("Mine", EntityTier::page, 9, now - 5000);
  exec(store(), "UPDATE entities SET page_provenance = 'confirmed' WHERE id = ?", {confirmed});
  EXPECT_EQ(due(now), (std::vector<int64_t>{rebuild, firstAtFloor, oldPage}));

  // Ties on the counter and on the last sighting: ascending id.
  const int64_t tieA = entityWith("Tie A", EntityTier::entity, 3);
  auto ids = due(now);
  EXPECT_EQ(std::vector<int64_t>(ids.begin() + 1, ids.begin() + 3),
            (std::vector<int64_t>{firstAtFloor, tieA}));

  // The figures a page budget weighs.
  const int64_t other = entityWith("Other", EntityTier::entity, 0);
  const int64_t s1 = addSession(store(), "a"), s2 = addSession(store(), "b");
  EntityMentionRecord m1 = makeMention(rebuild, addSnapshot(store(), s1, "x", 1), s1);
  m1.weight = 0.5;
  addMention(store(), m1, std::nullopt);
  addMention(store(), makeMention(rebuild, addSnapshot(store(), s2, "y", 2), s2), std::nullopt);
  insertTypedLink(store(), other, rebuild, EntityRelation::uses, 1, "uses", {1}, {}, 1, "v", 20);
  upsertLink(store(), rebuild, other, EntityRelation::related, 1, {1}, 20);
  auto figures = pageCandidates(store(), 3, 6, 1000, 100'000, now, 1).at(0);
  EXPECT_EQ(*figures.entity.id, rebuild);
  EXPECT_DOUBLE_EQ(figures.evidenceWeight, 1.5);
  EXPECT_EQ(figures.typedLinks, 1);
  EXPECT_EQ(figures.sessions, 2);

  resetMentionCounter(store(), rebuild);
  EXPECT_EQ(
      scalar(store(), "SELECT mentions_since_build + gate_mentions FROM entities WHERE id = ?",
             {rebuild}),
      0);
  // Without a minimum interval the fresh page is due as well.
  EXPECT_EQ(entitiesNeedingPage(store(), 3, 100'000, now, 10).size(), 4u);
}

TEST_F(EntityPagesTest, LastCompletedJobSkipsUnfinishedAndMatchesAbsentTargets) {
  exec(store(),
       "INSERT INTO jobs (kind, target_id, state, attempts, run_after) VALUES "
       "('wiki_page', 5, 'done', 0, 1), ('wiki_page', 5, 'running', 0, 1), "
       "('wiki_page', NULL, 'failed', 0, 1), ('wiki_page', 5, 'queued', 0, 1)");
  EXPECT_EQ(lastCompletedJob(store(), JobKind::wikiPage, 5)->id, 1);
  EXPECT_EQ(lastCompletedJob(store(), JobKind::wikiPage, std::nullopt)->id, 3);
  EXPECT_EQ(lastCompletedJob(store(), JobKind::vacuum, std::nullopt), std::nullopt);
}

TEST(EntityWikiWipe, PutsLockedEntitiesBackAndIsAtomic) {
  memtest::FileStore store;
  std::vector<int64_t> all;
  for (int i = 0; i < 12; ++i) {
    all.push_back(addEntity(*store, EntityType::project, "Project " + std::string(1, 'A' + i)));
  }
  exec(*store, "UPDATE entities SET user_locked = 1, page_md = 'mine' WHERE id = ?", {all[0]});
  exec(*store, "UPDATE entities SET user_locked = 1 WHERE id = ?", {all[1]});
  const int64_t snap = addSnapshot(*store, std::nullopt, "x", 1);
  addMention(*store, makeMention(all[2], snap), std::nullopt);
  upsertLink(*store, all[2], all[3], EntityRelation::related, 1, {snap}, 20);
  addMergeSuggestion(*store, all[2], all[4], 1, std::nullopt, 1);

  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE INSERT ON main.entities "
      "WHEN NEW.canonical_name = 'Project B' BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { wipeWiki(*store); });

  EXPECT_EQ(wipeWiki(*store), (WikiWipeCounts{12, 1, 1, 1, 2}));
  EXPECT_EQ(*store->dbQueue().read([](platform::Database& db) {
    return db.fetchString(
        "SELECT group_concat(canonical_name || ':' || tier || ':' || user_locked, ',') FROM "
        "(SELECT * FROM entities ORDER BY id)");
  }),
            "Project A:page:1,Project B:entity:1");
}

}  // namespace
}  // namespace tavrel::store
