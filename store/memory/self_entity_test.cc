#include "store/memory/self_entity.h"

#include <gtest/gtest.h>

#include "store/entities/entity_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using namespace enttest;

std::string aliasKeys(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](platform::Database& db) {
    return db.fetchOne("SELECT normalized_aliases_json FROM entities WHERE id = ?", {id})
        ->getString(0);
  });
}

TEST(SelfEntity, OneSelfEntityAtATimeAndItIsLocked) {
  auto store = TavrelStore::inMemory();
  EXPECT_FALSE(selfEntity(*store));
  int64_t three = addEntity(*store, EntityType::person, "Old Me");
  int64_t seven = addEntity(*store, EntityType::person, "Mira Lind");
  setSelfEntity(*store, three);
  exec(*store, "UPDATE entities SET user_locked = 0 WHERE id = ?", {three});
  setSelfEntity(*store, seven);
  std::optional<EntityRecord> self = selfEntity(*store);
  ASSERT_TRUE(self);
  EXPECT_EQ(self->id, seven);
  EXPECT_TRUE(self->userLocked);
  EXPECT_EQ(scalar(*store, "SELECT is_self FROM entities WHERE id = ?", {three}), 0);
  EXPECT_EQ(scalar(*store, "SELECT user_locked FROM entities WHERE id = ?", {three}), 0);
  // An id that names nothing leaves no self entity.
  setSelfEntity(*store, 9999);
  EXPECT_FALSE(selfEntity(*store));
}

TEST(SelfEntity, AliasesAreAddedByNewKeysOnly) {
  auto store = TavrelStore::inMemory();
  int64_t id = insertOrFindEntity(*store, makeEntity(EntityType::project, "Blue Harbor", 1000,
                                                     EntityTier::candidate, R"(["Harbor"])"))
                   .id;
  addAliasesToLockedEntity(*store, id,
                           {"  harbor \n", "Blue Harbor", "B. Harbor", "", "b harbor!", "@@"});
  std::optional<EntityRecord> e = entity(*store, id);
  EXPECT_EQ(e->aliasesJSON, R"(["Harbor","B. Harbor"])");
  EXPECT_EQ(aliasKeys(*store, id), R"(["blue harbor","harbor","b harbor"])");

  // Aliases that are not JSON count as none and come out as a valid array; an empty list
  // still rewrites the keys.
  exec(*store,
       "UPDATE entities SET aliases_json = 'not json', normalized_aliases_json = 'x' "
       "WHERE id = ?",
       {id});
  addAliasesToLockedEntity(*store, id, {});
  e = entity(*store, id);
  EXPECT_EQ(e->aliasesJSON, "[]");
  EXPECT_EQ(aliasKeys(*store, id), R"(["blue harbor"])");

  exec(*store, "UPDATE entities SET normalized_aliases_json = '[]' WHERE id = ?", {id});
  EXPECT_THROW(
      {
        try {
          addAliasesToLockedEntity(*store, 9999, {"X"});
        } catch (const StoreError& err) {
          EXPECT_EQ(err.kind(), StoreError::Kind::notFound);
          throw;
        }
      },
      StoreError);
  EXPECT_EQ(aliasKeys(*store, id), "[]");
}

}  // namespace
}  // namespace tavrel::store
