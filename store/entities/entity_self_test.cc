#include "store/entities/entity_self.h"

#include <gtest/gtest.h>

#include "store/entities/entity_test_support.h"
#include "store/memory/memory_test_support.h"
#include "store/records/entity_json.h"

namespace tavrel::store {
namespace {

using namespace enttest;

int64_t person(TavrelStore& store, const std::string& name, const std::string& aliases = "[]",
               EntityTier tier = EntityTier::entity) {
  return insertOrFindEntity(store, makeEntity(EntityType::person, name, 1000, tier, aliases)).id;
}

int64_t makeSelf(TavrelStore& store, const std::string& name, const std::string& aliases = "[]") {
  const int64_t id = person(store, name, aliases);
  exec(store, "UPDATE entities SET is_self = 1, user_locked = 1 WHERE id = ?", {id});
  return id;
}

std::vector<std::string> aliasesOf(TavrelStore& store, int64_t id) {
  return EntityJSON::strings(entity(store, id)->aliasesJSON);
}

TEST(SelfForms, NamesAliasesAndMailLocalParts) {
  EXPECT_EQ(selfForms("Alexander Smith", {"alex.smith+news@example.com"}),
            (std::vector<std::string>{"alexander smith", "alex smith news example com",
                                      "alex smith news", "alex smith"}));
  const std::set<std::string> forms{"alexander smith"};
  struct Case {
    const char* name;
    bool looks;
  };
  const Case cases[] = {
      {"Alexander Smith", true}, {"Alex", true}, {"Smithy", true}, {"Robert", false}, {"Al", false},
      {"SMITH", true},           {"", false}};
  for (const Case& c : cases) EXPECT_EQ(looksLikeTheSelf(c.name, forms), c.looks) << c.name;
  EXPECT_FALSE(looksLikeTheSelf("alexander smith", {""}));
}

class EntitySelfTest : public ::testing::Test {
 protected:
  std::unique_ptr<TavrelStore> store_ = TavrelStore::inMemory();
  TavrelStore& store() { return *store_; }
};

TEST_F(EntitySelfTest, MergeIntoSelfAddsOnlyTheRemovedNameUnderTheRule) {
  const int64_t self = makeSelf(store(), "Alexander Smith", R"(["Sasha"])");
  struct Case {
    const char* name;
    const char* aliases;
    bool trust;
    bool added;
  };
  const Case cases[] = {
      {"Alex", R"(["Maria Ivanova"])", false, true},  // the other person's name never comes
      {"Robert", "[]", false, false},
      {"Roberto Gomez", "[]", true, true},
      {"main", "[]", true, false},   // junk
      {"Sasha", "[]", true, false},  // already a form
  };
  std::vector<std::string> expected{"Sasha"};
  for (const Case& c : cases) {
    const int64_t dup = person(store(), c.name, c.aliases);
    ASSERT_NE(dup, self);
    mergeIntoSelf(store(), dup, c.trust);
    EXPECT_FALSE(entity(store(), dup)) << c.name;
    if (c.added) expected.push_back(c.name);
    EXPECT_EQ(aliasesOf(store(), self), expected) << c.name;
  }
  EXPECT_EQ(*store().dbQueue().read([&](platform::Database& db) {
    return db.fetchString("SELECT normalized_aliases_json FROM entities WHERE id = ?", {self});
  }),
            R"(["alexander smith","sasha","alex","roberto gomez"])");
  mergeIntoSelf(store(), 99999, true);  // no such entity: nothing
}

TEST_F(EntitySelfTest, MergeSelfDuplicatesFoldsMatchingPeople) {
  EXPECT_EQ(mergeSelfDuplicates(store()), 0);
  const int64_t self = makeSelf(store(), "Alexander Smith", R"(["alex@example.com"])");
  const int64_t byAlias = person(store(), "A. S.", R"(["Alex"])");
  const int64_t lockedByAlias = person(store(), "Sandy", R"(["alex"])");
  exec(store(), "UPDATE entities SET user_locked = 1 WHERE id = ?", {lockedByAlias});
  const int64_t confirmed = person(store(), "Alex Two", R"(["alex"])");
  exec(store(), "UPDATE entities SET page_provenance = 'confirmed' WHERE id = ?", {confirmed});
  const int64_t other = person(store(), "Maria");
  EXPECT_EQ(mergeSelfDuplicates(store()), 1);
  EXPECT_FALSE(entity(store(), byAlias));
  for (int64_t kept : {lockedByAlias, confirmed, other}) EXPECT_TRUE(entity(store(), kept));
  EXPECT_EQ(aliasesOf(store(), self), (std::vector<std::string>{"alex@example.com"}));
}

TEST_F(EntitySelfTest, CleanSelfAliasesAndSameNameSuggestions) {
  EXPECT_EQ(cleanSelfAliases(store(), {}), 0);
  const int64_t self =
      makeSelf(store(), "Alexander Smith", R"(["Alex", "Maria", "main", "Sasha"])");
  EXPECT_EQ(cleanSelfAliases(store(), {"Sasha"}), 2);
  EXPECT_EQ(aliasesOf(store(), self), (std::vector<std::string>{"Alex", "Sasha"}));
  EXPECT_EQ(cleanSelfAliases(store(), {}), 1);  // the canonical name alone
  EXPECT_EQ(cleanSelfAliases(store(), {}), 0);

  const int64_t atlasPerson = person(store(), "Atlas");
  const int64_t atlasTool =
      insertOrFindEntity(store(), makeEntity(EntityType::tool, "Atlas", 1, EntityTier::entity)).id;
  insertOrFindEntity(store(), makeEntity(EntityType::person, "Nova", 1, EntityTier::candidate));
  insertOrFindEntity(store(), makeEntity(EntityType::topic, "Nova", 1, EntityTier::entity));
  EXPECT_EQ(suggestSameNameAcrossTypes(store(), 0.6, 77), 1);
  EXPECT_EQ(*store().dbQueue().read([](platform::Database& db) {
    return db.fetchString("SELECT reason FROM entity_merge_suggestions");
  }),
            "Atlas: a person and a tool with one name");
  EXPECT_EQ(scalar(store(), "SELECT entity_a FROM entity_merge_suggestions"),
            std::min(atlasPerson, atlasTool));
  exec(store(), "UPDATE entity_merge_suggestions SET state = 'rejected'");
  EXPECT_EQ(suggestSameNameAcrossTypes(store(), 0.6, 78), 0);
}

}  // namespace
}  // namespace tavrel::store
