#include "store/entities/entity_states.h"

#include <gtest/gtest.h>

#include "store/entities/entity_test_support.h"
#include "store/records/entity_json.h"

namespace tavrel::store {
namespace {

using namespace enttest;

class EntityStatesTest : public ::testing::Test {
 protected:
  std::unique_ptr<TavrelStore> store_ = TavrelStore::inMemory();
  TavrelStore& store() { return *store_; }
};

TEST_F(EntityStatesTest, StatesAndCounts) {
  const int64_t a = addEntity(store(), EntityType::project, "Atlas", 1, EntityTier::entity);
  addEntity(store(), EntityType::project, "Borealis", 1, EntityTier::page);
  addEntity(store(), EntityType::project, "Cygnus");
  EXPECT_EQ(entityStateCounts(store()), (std::map<EntityState, int64_t>{{EntityState::live, 3}}));
  setEntityState(store(), a, EntityState::cold);
  EXPECT_EQ(entityState(store(), a), EntityState::cold);
  EXPECT_EQ(entityState(store(), 999), std::nullopt);
  exec(store(), "UPDATE entities SET state = 'odd', tier = 'odd' WHERE canonical_name = 'Cygnus'");
  EXPECT_EQ(entityStateCounts(store()),
            (std::map<EntityState, int64_t>{{EntityState::live, 1}, {EntityState::cold, 1}}));
  EXPECT_EQ(entityTierCounts(store()),
            (std::map<EntityTier, int64_t>{{EntityTier::entity, 1}, {EntityTier::page, 1}}));
  EXPECT_EQ(entityCount(store()), 3);
}

TEST_F(EntityStatesTest, DeletionSparesLockedAndSelfAcrossChunks) {
  EXPECT_EQ(deleteEntities(store(), {}), 0);
  std::vector<int64_t> ids;
  for (int i = 0; i < 1000; ++i) {
    ids.push_back(addEntity(store(), EntityType::topic, "Topic number " + std::to_string(i)));
  }
  exec(store(), "UPDATE entities SET user_locked = 1 WHERE id = ?", {ids[10]});
  exec(store(), "UPDATE entities SET is_self = 1 WHERE id = ?", {ids[900]});
  ids.push_back(424242);
  EXPECT_EQ(deleteEntities(store(), ids), 998);
  EXPECT_EQ(entityCount(store()), 2);
}

TEST_F(EntityStatesTest, JunkNamesAliasesAndConfidences) {
  const int64_t junk = addEntity(store(), EntityType::topic, "main");
  const int64_t lockedJunk = addEntity(store(), EntityType::topic, "develop");
  exec(store(), "UPDATE entities SET user_locked = 1 WHERE id = ?", {lockedJunk});
  const int64_t self =
      insertOrFindEntity(store(), makeEntity(EntityType::person, "Alex Smith", 1,
                                             EntityTier::entity, R"(["Alex", "he"])"))
          .id;
  exec(store(), "UPDATE entities SET is_self = 1 WHERE id = ?", {self});
  const int64_t two =
      insertOrFindEntity(store(), makeEntity(EntityType::project, "Atlas", 1, EntityTier::entity,
                                             R"(["#123", "Atlas V", "me"])"))
          .id;
  EXPECT_EQ(junkNamedEntityIDs(store()), std::vector<int64_t>{junk});
  EXPECT_EQ(stripJunkAliases(store()), 3);
  EXPECT_EQ(EntityJSON::strings(entity(store(), self)->aliasesJSON),
            std::vector<std::string>{"Alex"});
  EXPECT_EQ(EntityJSON::strings(entity(store(), two)->aliasesJSON),
            std::vector<std::string>{"Atlas V"});
  EXPECT_EQ(*store().dbQueue().read([&](platform::Database& db) {
    return db.fetchString("SELECT normalized_aliases_json FROM entities WHERE id = ?", {two});
  }),
            R"(["atlas","atlas v"])");
  EXPECT_EQ(stripJunkAliases(store()), 0);

  EXPECT_EQ(setEntityConfidences(store(), {}), 0);
  EXPECT_EQ(setEntityConfidences(store(), {{two, 0.505}}), 0);
  EXPECT_EQ(setEntityConfidences(store(), {{two, 0.52}, {lockedJunk, 0.9}}), 1);
  EXPECT_DOUBLE_EQ(entity(store(), two)->confidence, 0.52);
}

}  // namespace
}  // namespace tavrel::store
