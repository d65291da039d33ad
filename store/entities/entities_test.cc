#include "store/entities/entities.h"

#include <gtest/gtest.h>

#include "store/entities/entity_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using namespace enttest;

class EntitiesTest : public ::testing::Test {
 protected:
  std::unique_ptr<TavrelStore> store_ = TavrelStore::inMemory();
  TavrelStore& store() { return *store_; }
};

TEST_F(EntitiesTest, InsertOrFindWidensAndKeepsTheMoreSpecificType) {
  // A project found again as a tool: widened, keeps its type.
  EntityRecord project = makeEntity(EntityType::project, "Atlas", 2000);
  const int64_t id = insertOrFindEntity(store(), project).id;
  EntityRecord tool = makeEntity(EntityType::tool, "ATLAS!", 1000, EntityTier::entity);
  tool.lastSeenAt = 5000;
  tool.confidence = 0.9;
  EXPECT_EQ(insertOrFindEntity(store(), tool), (EntityInsert{id, false, EntityType::project}));
  auto row = entity(store(), id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->type, EntityType::project);
  EXPECT_EQ(row->firstSeenAt, 1000);
  EXPECT_EQ(row->lastSeenAt, 5000);
  EXPECT_DOUBLE_EQ(row->confidence, 0.9);
  EXPECT_EQ(row->tier, EntityTier::entity);
  EXPECT_EQ(row->canonicalName, "Atlas");  // the name stays

  // A page is never lowered by a candidate sighting.
  promoteEntity(store(), id, EntityTier::page);
  insertOrFindEntity(store(), makeEntity(EntityType::project, "atlas", 1));
  EXPECT_EQ(entity(store(), id)->tier, EntityTier::page);

  // An unlocked topic becomes a project; a locked one stays a topic.
  const int64_t topic = addEntity(store(), EntityType::topic, "Borealis");
  EXPECT_EQ(insertOrFindEntity(store(), makeEntity(EntityType::project, "borealis")),
            (EntityInsert{topic, false, EntityType::project}));
  EXPECT_EQ(entity(store(), topic)->type, EntityType::project);
  const int64_t locked = addEntity(store(), EntityType::topic, "Cygnus");
  exec(store(), "UPDATE entities SET user_locked = 1 WHERE id = ?", {locked});
  EXPECT_EQ(insertOrFindEntity(store(), makeEntity(EntityType::project, "Cygnus")),
            (EntityInsert{locked, false, EntityType::topic}));

  // Persons may share a key with another type, and find each other.
  const int64_t person = addEntity(store(), EntityType::person, "Atlas");
  EXPECT_NE(person, id);
  EXPECT_EQ(insertOrFindEntity(store(), makeEntity(EntityType::person, "atlas")),
            (EntityInsert{person, false, EntityType::person}));

  // A name with an empty key is always inserted, with a NULL key.
  const auto a = insertOrFindEntity(store(), makeEntity(EntityType::topic, "?!"));
  const auto b = insertOrFindEntity(store(), makeEntity(EntityType::topic, "?!"));
  EXPECT_TRUE(a.inserted && b.inserted);
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM entities WHERE normalized_key IS NULL"), 2);
}

TEST_F(EntitiesTest, OverwriteByID) {
  const int64_t mira = addEntity(store(), EntityType::person, "Mira");
  const int64_t noor = addEntity(store(), EntityType::person, "Noor");
  EntityRecord r = *entity(store(), mira);
  r.pageProvenance = Provenance::confirmed;
  r.userLocked = false;
  r.tier = EntityTier::page;
  r.aliasesJSON = R"(["Mira K."])";
  EXPECT_EQ(insertOrFindEntity(store(), r), (EntityInsert{mira, false, EntityType::person}));
  EXPECT_TRUE(entity(store(), mira)->userLocked);  // a confirmed page locks the entity
  EXPECT_EQ(scalar(store(),
                   "SELECT COUNT(*) FROM entities WHERE id = ? AND "
                   "normalized_aliases_json = '[\"mira\",\"mira k\"]'",
                   {mira}),
            1);

  // Renaming onto another entity's key is refused with its id; nothing changes.
  r.canonicalName = "NOOR";
  try {
    insertOrFindEntity(store(), r);
    FAIL() << "no error";
  } catch (const StoreError& e) {
    EXPECT_EQ(e, StoreError::invalidArgument("entity " + std::to_string(noor) +
                                             " already answers to that name; merge them instead"));
  }
  EXPECT_EQ(entity(store(), mira)->canonicalName, "Mira");

  r.id = 999;
  r.canonicalName = "Someone Else";
  EXPECT_THROW(insertOrFindEntity(store(), r), StoreError);
}

TEST_F(EntitiesTest, ListsPromotionAndCounts) {
  const int64_t a = addEntity(store(), EntityType::person, "Mira", 3000, EntityTier::entity);
  const int64_t b = addEntity(store(), EntityType::person, "Noor", 2000, EntityTier::page);
  addEntity(store(), EntityType::tool, "Hammer", 4000);
  auto ids = [](const std::vector<EntityRecord>& rows) {
    std::vector<int64_t> out;
    for (const auto& r : rows) out.push_back(*r.id);
    return out;
  };
  EXPECT_EQ(ids(entities(store(), EntityType::person, 10, EntityTier::entity)),
            (std::vector<int64_t>{a, b}));
  EXPECT_EQ(entities(store(), std::nullopt, 10, EntityTier::candidate).size(), 3u);
  EXPECT_EQ(entities(store(), std::nullopt, 1, EntityTier::candidate).front().canonicalName,
            "Hammer");

  EXPECT_FALSE(promoteEntity(store(), b, EntityTier::entity));  // never lowers
  EXPECT_TRUE(promoteEntity(store(), a, EntityTier::page));
  EXPECT_FALSE(promoteEntity(store(), 999, EntityTier::page));
  EXPECT_EQ(entityCounts(store(), EntityTier::entity),
            (std::map<EntityType, int64_t>{{EntityType::person, 2}}));
}

TEST_F(EntitiesTest, FindByKeyAndCandidatesByTokens) {
  const int64_t mira =
      insertOrFindEntity(store(), makeEntity(EntityType::person, "Mira", 1000,
                                             EntityTier::candidate, R"(["Mira_K"])"))
          .id;
  const int64_t mirabel = addEntity(store(), EntityType::person, "Mirabel");
  const int64_t tool = addEntity(store(), EntityType::tool, "mira");
  exec(store(), "UPDATE entities SET confidence = 0.9 WHERE id = ?", {tool});

  auto ids = [](const std::vector<EntityRecord>& rows) {
    std::vector<int64_t> out;
    for (const auto& r : rows) out.push_back(*r.id);
    return out;
  };
  EXPECT_EQ(ids(findEntities(store(), "mira", std::nullopt)), (std::vector<int64_t>{tool, mira}));
  EXPECT_EQ(ids(findEntities(store(), "mira k", EntityType::person)), std::vector<int64_t>{mira});
  EXPECT_TRUE(findEntities(store(), "", std::nullopt).empty());

  EXPECT_EQ(ids(candidateEntities(store(), {"mira", "mira", "x"}, EntityType::person, 10)),
            (std::vector<int64_t>{mira, mirabel}));
  EXPECT_TRUE(candidateEntities(store(), {"a", "b"}, std::nullopt, 10).empty());
  // LIKE wildcards in a token match only themselves.
  EXPECT_TRUE(candidateEntities(store(), {"m_ra"}, std::nullopt, 10).empty());
  EXPECT_TRUE(candidateEntities(store(), {"%%"}, std::nullopt, 10).empty());
  // A token too long for SQLite's LIKE patterns matches nothing.
  const std::string huge(50'000, 'm');
  EXPECT_TRUE(candidateEntities(store(), {huge}, std::nullopt, 10).empty());
  EXPECT_EQ(ids(candidateEntities(store(), {huge, "mirabel"}, std::nullopt, 10)),
            std::vector<int64_t>{mirabel});
}

TEST_F(EntitiesTest, AddAlias) {
  const int64_t mira = addEntity(store(), EntityType::person, "Mira");
  const int64_t noor = addEntity(store(), EntityType::person, "Noor");
  EXPECT_TRUE(addAlias(store(), mira, "  Mira Kowalski \n"));
  EXPECT_EQ(entity(store(), mira)->aliasesJSON, R"(["Mira Kowalski"])");
  EXPECT_EQ(findEntities(store(), "mira kowalski", std::nullopt).size(), 1u);

  EXPECT_FALSE(addAlias(store(), mira, "MIRA"));      // already its name
  EXPECT_FALSE(addAlias(store(), mira, "the user"));  // junk
  EXPECT_FALSE(addAlias(store(), mira, "noor"));      // owned elsewhere
  EXPECT_FALSE(addAlias(store(), 999, "Noor"));       // owned elsewhere comes first
  EXPECT_THROW(addAlias(store(), 999, "Zed Zedson"), StoreError);
  exec(store(), "UPDATE entities SET user_locked = 1 WHERE id = ?", {noor});
  EXPECT_FALSE(addAlias(store(), noor, "Noor Haddad"));
  EXPECT_EQ(entity(store(), noor)->aliasesJSON, "[]");
}

TEST_F(EntitiesTest, SharedKeyIndexRefusesASecondNonPersonOwner) {
  const int64_t project = addEntity(store(), EntityType::project, "Atlas");
  const int64_t topic = addEntity(store(), EntityType::topic, "Borealis");
  EntityRecord r = *entity(store(), topic);
  r.canonicalName = "Atlas";
  EXPECT_ANY_THROW(insertOrFindEntity(store(), r));
  EXPECT_EQ(entity(store(), topic)->canonicalName, "Borealis");
  EXPECT_EQ(entity(store(), project)->type, EntityType::project);
}

}  // namespace
}  // namespace tavrel::store
