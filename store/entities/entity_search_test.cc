#include "store/entities/entity_search.h"

#include <gtest/gtest.h>

#include "store/entities/entity_test_support.h"

namespace tavrel::store {
namespace {

using namespace enttest;

TEST(EntitySearchRank, WeighsMentionsAndPeople) {
  struct Case {
    double bm25;
    int64_t mentions;
    EntityType type;
    double expected;
  };
  const Case cases[] = {
      {-2.0, 0, EntityType::project, -2.0},
      {-2.0, 0, EntityType::person, -3.0},
      {-2.0, 1, EntityType::project, -3.386294},
      {-2.0, -5, EntityType::project, -2.0},  // a negative count is 0
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(searchRank(c.bm25, c.mentions, c.type), c.expected, 1e-6);
  }
}

class EntitySearchTest : public ::testing::Test {
 protected:
  std::unique_ptr<TavrelStore> store_ = TavrelStore::inMemory();
  TavrelStore& store() { return *store_; }
  std::vector<int64_t> ids(const std::string& query, int64_t limit = 10) {
    std::vector<int64_t> out;
    for (const auto& h : searchEntities(store(), query, limit)) out.push_back(h.entityID);
    return out;
  }
};

TEST_F(EntitySearchTest, MatchesEveryWordOfAdmittedEntitiesOnRealFullText) {
  const int64_t atlas =
      addEntity(store(), EntityType::project, "Atlas Rocket", 10, EntityTier::entity);
  const int64_t atlasTool = addEntity(store(), EntityType::tool, "Atlas CLI", 20, EntityTier::page);
  addEntity(store(), EntityType::topic, "Atlas Rocket Club", 30, EntityTier::candidate);
  exec(store(), "UPDATE entities SET page_md = ?, summary_line = 'The CLI' WHERE id = ?",
       {"A command line tool that launches the quarterly reports. [snap:3]", atlasTool});

  EXPECT_TRUE(searchEntities(store(), "?! ...", 10).empty());
  EXPECT_EQ(ids("atlas rocket"), std::vector<int64_t>{atlas});  // both words; no candidate
  auto hits = searchEntities(store(), "quarterly", 10);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].entityID, atlasTool);
  EXPECT_EQ(hits[0].summaryLine, "The CLI");
  EXPECT_NE(hits[0].excerpt.find("«quarterly»"), std::string::npos) << hits[0].excerpt;
  EXPECT_LT(hits[0].rank, 0);
}

TEST_F(EntitySearchTest, RanksByMentionsPeopleAndThenRecency) {
  const int64_t session = addSession(store(), "s");
  // Same text, so the same bm25: the mentioned project and the person beat the quiet one.
  const int64_t quiet =
      addEntity(store(), EntityType::project, "Nova Labs", 50, EntityTier::entity);
  const int64_t busy = addEntity(store(), EntityType::org, "Nova Corp", 10, EntityTier::entity);
  const int64_t person = addEntity(store(), EntityType::person, "Nova Kim", 10, EntityTier::entity);
  for (int i = 0; i < 3; ++i) {
    addMention(store(), makeMention(busy, addSnapshot(store(), session, "n", 100 + i)),
               std::nullopt);
  }
  // busy: 1 + ln 4 = 2.386; person: 1.5; quiet: 1.
  EXPECT_EQ(ids("nova"), (std::vector<int64_t>{busy, person, quiet}));
  EXPECT_EQ(ids("nova", 1), std::vector<int64_t>{busy});

  // Equal rank: seen last first, then the smaller id.
  const int64_t one = addEntity(store(), EntityType::tool, "Orbit One", 5, EntityTier::entity);
  const int64_t two = addEntity(store(), EntityType::topic, "Orbit Two", 9, EntityTier::entity);
  const int64_t six = addEntity(store(), EntityType::project, "Orbit Six", 9, EntityTier::entity);
  EXPECT_EQ(ids("orbit"), (std::vector<int64_t>{two, six, one}));
}

}  // namespace
}  // namespace tavrel::store
