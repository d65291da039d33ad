#include "store/entities/entity_links.h"

#include <gtest/gtest.h>

#include "store/entities/entity_test_support.h"
#include "store/records/entity_json.h"
#include "store/store_error_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using namespace enttest;

class EntityLinksTest : public ::testing::Test {
 protected:
  std::unique_ptr<TavrelStore> store_ = TavrelStore::inMemory();
  TavrelStore& store() { return *store_; }
  std::optional<EntityLinkRecord> link(int64_t from, int64_t to, EntityRelation relation) {
    for (const auto& l : links(store(), from, 100)) {
      if (l.fromID == from && l.toID == to && l.relation == relation) return l;
    }
    return std::nullopt;
  }
};

TEST_F(EntityLinksTest, UpsertAccumulatesWeightAndCapsEvidence) {
  const int64_t a = addEntity(store(), EntityType::person, "Ana");
  const int64_t b = addEntity(store(), EntityType::project, "Atlas");
  upsertLink(store(), a, a, EntityRelation::related, 1, {1}, 2);  // ignored
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM entity_links"), 0);
  upsertLink(store(), a, b, EntityRelation::related, 0.5, {1, 2}, 2);
  upsertLink(store(), a, b, EntityRelation::related, 1, {2, 3, 3}, 2);
  auto l = link(a, b, EntityRelation::related);
  ASSERT_TRUE(l);
  EXPECT_DOUBLE_EQ(l->weight, 1.5);
  EXPECT_EQ(l->evidence, "[2,3]");
  EXPECT_THROW(upsertLink(store(), a, 999, EntityRelation::related, 1, {}, 2), std::exception);
}

TEST_F(EntityLinksTest, TypedInsertRefusesWithReasonsAndOwnsTheLatestWords) {
  const int64_t a = addEntity(store(), EntityType::person, "Ana");
  const int64_t b = addEntity(store(), EntityType::project, "Atlas");
  struct Refusal {
    int64_t from, to;
    EntityRelation relation;
    std::string words;
    std::vector<int64_t> evidence;
    std::string reason;
  };
  const Refusal refusals[] = {
      {a, a, EntityRelation::worksOn, "x", {1}, "an entity cannot be related to itself"},
      {a,
       b,
       EntityRelation::related,
       "x",
       {1},
       "related is not a claim; store a typed relation or none"},
      {a, b, EntityRelation::worksOn, " \n ", {1}, "a typed link needs the span it was read in"},
      {a, b, EntityRelation::worksOn, "x", {}, "a typed link needs a snapshot to cite"},
  };
  for (const Refusal& r : refusals) {
    StoreError e = testing::storeErrorOf([&] {
      insertTypedLink(store(), r.from, r.to, r.relation, 1, r.words, r.evidence, 5, 0.5, "v", 20);
    });
    EXPECT_EQ(e.kind(), StoreError::Kind::invalidArgument);
    EXPECT_EQ(e.reason(), r.reason);
  }
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM entity_links"), 0);

  insertTypedLink(store(), a, b, EntityRelation::worksOn, 1, "  Ana works on Atlas ", {4}, 7, 1.7,
                  "entities/2", 20);
  auto l = link(a, b, EntityRelation::worksOn);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->evidenceText, "Ana works on Atlas");
  EXPECT_EQ(l->sessionID, 7);
  EXPECT_DOUBLE_EQ(l->confidence, 1.0);
  insertTypedLink(store(), a, b, EntityRelation::worksOn, 2, "Ana on Atlas", {5}, std::nullopt,
                  -0.2, "entities/3", 20);
  l = link(a, b, EntityRelation::worksOn);
  EXPECT_EQ(l->sessionID, std::nullopt);
  EXPECT_DOUBLE_EQ(l->confidence, 0.0);
  EXPECT_DOUBLE_EQ(l->weight, 3);
  EXPECT_EQ(l->evidence, "[4,5]");
  EXPECT_EQ(l->extractorVersion, "entities/3");
}

TEST_F(EntityLinksTest, UpgradeAbsorbsUntypedLinksBothWays) {
  const int64_t a = addEntity(store(), EntityType::person, "Ana");
  const int64_t b = addEntity(store(), EntityType::project, "Atlas");
  std::vector<int64_t> many;
  for (int64_t i = 100; i < 125; ++i) many.push_back(i);
  upsertLink(store(), a, b, EntityRelation::related, 2, many, 30);
  upsertLink(store(), b, a, EntityRelation::related, 3, {7}, 30);
  EXPECT_TRUE(upgradeLink(store(), a, b, EntityRelation::worksOn, {1}));
  EXPECT_FALSE(link(a, b, EntityRelation::related));
  EXPECT_FALSE(link(b, a, EntityRelation::related));
  auto typed = link(a, b, EntityRelation::worksOn);
  ASSERT_TRUE(typed);
  EXPECT_DOUBLE_EQ(typed->weight, 5);
  // The given id first, then the absorbed ones; the last 20 kept.
  EXPECT_EQ(EntityJSON::ids(typed->evidence).size(), 20u);
  EXPECT_EQ(EntityJSON::ids(typed->evidence).back(), 7);
  // Nothing to absorb: still one more.
  EXPECT_FALSE(upgradeLink(store(), a, b, EntityRelation::worksOn, {}));
  EXPECT_DOUBLE_EQ(link(a, b, EntityRelation::worksOn)->weight, 6);
  EXPECT_FALSE(upgradeLink(store(), a, a, EntityRelation::worksOn, {}));
  EXPECT_FALSE(upgradeLink(store(), a, b, EntityRelation::related, {}));
}

TEST_F(EntityLinksTest, GraphShowsAdmittedEntitiesAndLinksBetweenThem) {
  EXPECT_EQ(graph(store(), std::nullopt, 0, 10, 10), EntityGraph{});
  const int64_t session = addSession(store(), "s");
  const int64_t old = addSnapshot(store(), session, "old", 1000);
  const int64_t recent = addSnapshot(store(), session, "new", 9000);
  const int64_t a = addEntity(store(), EntityType::person, "Ana", 1, EntityTier::entity);
  const int64_t b = addEntity(store(), EntityType::project, "Atlas", 1, EntityTier::page);
  const int64_t c = addEntity(store(), EntityType::tool, "Chisel", 1, EntityTier::candidate);
  addMention(store(), makeMention(a, old, session), std::nullopt);
  addMention(store(), makeMention(b, old, session), std::nullopt);
  addMention(store(), makeMention(b, recent, session), std::nullopt);
  upsertLink(store(), a, b, EntityRelation::related, 2, {old}, 20);
  upsertLink(store(), a, c, EntityRelation::related, 5, {old}, 20);  // c is no node
  upsertLink(store(), b, a, EntityRelation::uses, 0.5, {old}, 20);   // under the weight floor

  EntityGraph g = graph(store(), std::nullopt, 1, 10, 10);
  EXPECT_EQ(g.nodes, (std::vector<EntityNode>{{b, "Atlas", EntityType::project, 2},
                                              {a, "Ana", EntityType::person, 1}}));
  EXPECT_EQ(g.edges, (std::vector<EntityEdge>{{a, b, EntityRelation::related, 2, {old}}}));
  // Since a time: only entities with a mention from then on.
  EntityGraph recentGraph = graph(store(), 5000, 0, 10, 10);
  EXPECT_EQ(recentGraph.nodes, (std::vector<EntityNode>{{b, "Atlas", EntityType::project, 1}}));
  EXPECT_TRUE(recentGraph.edges.empty());
}

}  // namespace
}  // namespace tavrel::store
