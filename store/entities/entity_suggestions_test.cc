#include "store/entities/entity_suggestions.h"

#include <gtest/gtest.h>

#include "store/entities/entity_self.h"
#include "store/entities/entity_test_support.h"
#include "store/memory/memory_test_support.h"
#include "store/records/entity_json.h"
#include "store/store_error_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using namespace enttest;

int64_t named(TavrelStore& store, EntityType type, const std::string& name,
              const std::string& aliases = "[]") {
  return insertOrFindEntity(store, makeEntity(type, name, 1000, EntityTier::entity, aliases)).id;
}

class EntitySuggestionsTest : public ::testing::Test {
 protected:
  std::unique_ptr<TavrelStore> store_ = TavrelStore::inMemory();
  TavrelStore& store() { return *store_; }
};

TEST_F(EntitySuggestionsTest, PairsAreStoredOnceInOrderAndListed) {
  const int64_t a = named(store(), EntityType::person, "Ana");
  const int64_t b = named(store(), EntityType::person, "Anna");
  const int64_t c = named(store(), EntityType::person, "Bea");
  EXPECT_EQ(addMergeSuggestion(store(), a, a, 1, std::nullopt, 1), std::nullopt);
  auto first = addMergeSuggestion(store(), b, a, 0.4, "same", 5);
  ASSERT_TRUE(first);
  EXPECT_EQ(addMergeSuggestion(store(), a, b, 0.9, std::nullopt, 6), std::nullopt);
  addMergeSuggestion(store(), a, c, 0.8, std::nullopt, 7);
  auto open = openMergeSuggestions(store(), 10);
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0].entityB, c);  // higher score first
  EXPECT_EQ(open[1], (MergeSuggestion{*first, a, b, 0.4, "same", MergeSuggestionState::open, 5,
                                      std::nullopt}));
  EXPECT_EQ(mergeSuggestions(store(), b, std::nullopt).size(), 1u);
  EXPECT_TRUE(mergeSuggestions(store(), b, MergeSuggestionState::rejected).empty());
  EXPECT_EQ(openSelfMergeSuggestions(store(), 5), std::vector<MergeSuggestion>{});

  // A rejected pair is never suggested again.
  EXPECT_EQ(decideMergeSuggestion(store(), *first, false, 9), std::nullopt);
  EXPECT_EQ(addMergeSuggestion(store(), a, b, 0.9, std::nullopt, 10), std::nullopt);
  EXPECT_EQ(mergeSuggestions(store(), a, MergeSuggestionState::rejected)[0].decidedAt, 9);

  // Lenient reading of odd rows.
  exec(store(), "UPDATE entity_merge_suggestions SET state = 'weird' WHERE id = ?", {*first});
  EXPECT_EQ(mergeSuggestions(store(), b, std::nullopt)[0].state, MergeSuggestionState::open);

  EXPECT_EQ(testing::storeErrorOf([&] { decideMergeSuggestion(store(), 999, true, 1); }).kind(),
            StoreError::Kind::notFound);
}

TEST_F(EntitySuggestionsTest, AcceptingMergesIntoTheSurvivorOrTheSelf) {
  struct Case {
    const char* name;
    std::function<void(int64_t first, int64_t second)> setup;
    bool firstSurvives;
  };
  const Case cases[] = {
      {"all equal: smaller id", [](int64_t, int64_t) {}, true},
      {"confirmed page beats lock",
       [&](int64_t f, int64_t s) {
         exec(store(), "UPDATE entities SET user_locked = 1 WHERE id = ?", {f});
         exec(store(), "UPDATE entities SET page_provenance = 'confirmed' WHERE id = ?", {s});
       },
       false},
      {"higher confidence",
       [&](int64_t, int64_t s) {
         exec(store(), "UPDATE entities SET confidence = 0.9 WHERE id = ?", {s});
       },
       false},
      {"more mentions",
       [&](int64_t, int64_t s) {
         const int64_t snap = addSnapshot(store(), std::nullopt, "x", 1);
         addMention(store(), makeMention(s, snap), std::nullopt);
       },
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const int64_t first = named(store(), EntityType::project, "First " + std::to_string(n));
    const int64_t second = named(store(), EntityType::project, "Second " + std::to_string(n++));
    c.setup(first, second);
    auto id = addMergeSuggestion(store(), first, second, 1, std::nullopt, 1);
    auto kept = decideMergeSuggestion(store(), *id, true, 2);
    EXPECT_EQ(kept, c.firstSurvives ? first : second) << c.name;
    EXPECT_FALSE(entity(store(), c.firstSurvives ? second : first)) << c.name;
  }

  // The self always stays, whatever the rules say; the other side's name is trusted.
  const int64_t self = named(store(), EntityType::person, "Alexander Smith");
  exec(store(), "UPDATE entities SET is_self = 1 WHERE id = ?", {self});
  const int64_t strong = named(store(), EntityType::person, "Robert", R"(["Bob Other"])");
  exec(store(), "UPDATE entities SET page_provenance = 'confirmed', confidence = 1 WHERE id = ?",
       {strong});
  auto id = addMergeSuggestion(store(), self, strong, 1, std::nullopt, 1);
  EXPECT_EQ(openSelfMergeSuggestions(store(), 5).size(), 1u);
  EXPECT_TRUE(openSelfMergeSuggestions(store(), 0).empty());
  EXPECT_EQ(decideMergeSuggestion(store(), *id, true, 3), self);
  EXPECT_EQ(EntityJSON::strings(entity(store(), self)->aliasesJSON),
            std::vector<std::string>{"Robert"});

  // A suggestion goes with its entity.
  const int64_t x = named(store(), EntityType::tool, "Xeno");
  const int64_t y = named(store(), EntityType::tool, "Yak");
  auto gone = addMergeSuggestion(store(), x, y, 1, std::nullopt, 1);
  exec(store(), "DELETE FROM entities WHERE id = ?", {y});
  EXPECT_EQ(testing::storeErrorOf([&] { decideMergeSuggestion(store(), *gone, true, 1); }).kind(),
            StoreError::Kind::notFound);
}

TEST_F(EntitySuggestionsTest, SplitMovesAliasesAndTheirMentions) {
  EXPECT_EQ(testing::storeErrorOf([&] {
              splitEntity(store(), 1, {"?!", ""});
            }).reason(),
            "splitEntity needs at least one alias to detach");
  EXPECT_EQ(testing::storeErrorOf([&] { splitEntity(store(), 77, {"Bo"}); }).kind(),
            StoreError::Kind::notFound);

  const int64_t source =
      named(store(), EntityType::person, "Chris Lee", R"(["Chris", "C. J.", "CJ Park"])");
  const int64_t s1 = addSnapshot(store(), std::nullopt, "cj", 1);
  const int64_t s2 = addSnapshot(store(), std::nullopt, "chris", 2);
  addMention(store(), makeMention(source, s1, std::nullopt, "cj park"), std::nullopt);
  addMention(store(), makeMention(source, s2, std::nullopt, "Chris"), std::nullopt);
  const int64_t receiver = splitEntity(store(), source, {"CJ  PARK", "C. J."});
  auto moved = entity(store(), receiver);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->canonicalName, "C. J.");
  EXPECT_EQ(EntityJSON::strings(moved->aliasesJSON),
            (std::vector<std::string>{"C. J.", "CJ Park"}));
  EXPECT_EQ(EntityJSON::strings(entity(store(), source)->aliasesJSON),
            std::vector<std::string>{"Chris"});
  EXPECT_EQ(scalar(store(), "SELECT entity_id FROM entity_mentions WHERE snapshot_id = ?", {s1}),
            receiver);
  EXPECT_EQ(scalar(store(), "SELECT entity_id FROM entity_mentions WHERE snapshot_id = ?", {s2}),
            source);
  EXPECT_EQ(scalar(store(), "SELECT MIN(mentions_since_build) FROM entities WHERE id IN (?, ?)",
                   {source, receiver}),
            1);

  // Aliases the entity lacks: named as spelled, no aliases.
  const int64_t other = splitEntity(store(), source, {"Dana Q"});
  EXPECT_EQ(entity(store(), other)->canonicalName, "Dana Q");
  EXPECT_EQ(entity(store(), other)->aliasesJSON, "[]");
}

TEST_F(EntitySuggestionsTest, ApplyingAcceptsScoredPairsButNotTheSelfOrThePersonsPages) {
  const int64_t self = named(store(), EntityType::person, "Me Self");
  exec(store(), "UPDATE entities SET is_self = 1 WHERE id = ?", {self});
  const int64_t a = named(store(), EntityType::tool, "Quill");
  const int64_t b = named(store(), EntityType::tool, "Quillpad");
  const int64_t c = named(store(), EntityType::tool, "Ledger");
  const int64_t d = named(store(), EntityType::tool, "Ledgerly");
  const int64_t e = named(store(), EntityType::tool, "Prism");
  const int64_t f = named(store(), EntityType::tool, "Prismatic");
  exec(store(), "UPDATE entities SET page_provenance = 'confirmed' WHERE id = ?", {d});
  addMergeSuggestion(store(), a, b, 0.8, std::nullopt, 1);      // exactly the floor: accepted
  addMergeSuggestion(store(), c, d, 0.9, std::nullopt, 1);      // the person's page: skipped
  addMergeSuggestion(store(), self, e, 0.95, std::nullopt, 1);  // the self: left to the person
  addMergeSuggestion(store(), e, f, 0.79, std::nullopt, 1);     // below the floor
  EXPECT_EQ(applyMergeSuggestions(store(), 0.8, 5, /*dryRun=*/true), 2);
  EXPECT_EQ(openMergeSuggestions(store(), 10).size(), 4u);
  EXPECT_EQ(applyMergeSuggestions(store(), 0.8, 5, /*dryRun=*/false), 1);
  EXPECT_FALSE(entity(store(), b));
  EXPECT_TRUE(entity(store(), c) && entity(store(), d));
}

TEST(EntityMergeAtomicity, DecideSplitAndSelfMergeLeaveNothingBehindOnFailure) {
  memtest::FileStore store;
  const int64_t a = named(*store, EntityType::project, "Atlas", R"(["Atlas V"])");
  const int64_t b = named(*store, EntityType::project, "Atlas Five");
  const int64_t snap = addSnapshot(*store, std::nullopt, "atlas", 1);
  addMention(*store, makeMention(b, snap, std::nullopt, "Atlas V"), std::nullopt);
  auto id = addMergeSuggestion(*store, a, b, 1, std::nullopt, 1);
  const std::string lastDelete =
      "CREATE TEMP TRIGGER fail_last BEFORE DELETE ON main.entities "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END";
  store.expectAtomic(lastDelete, [&] { decideMergeSuggestion(*store, *id, true, 5); });
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE UPDATE OF mentions_since_build ON main.entities "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { splitEntity(*store, a, {"Atlas V"}); });
  const int64_t self = named(*store, EntityType::person, "Me Self");
  exec(*store, "UPDATE entities SET is_self = 1 WHERE id = ?", {self});
  const int64_t dup = named(*store, EntityType::person, "Me");
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE UPDATE OF normalized_aliases_json ON main.entities "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { mergeIntoSelf(*store, dup, true); });
}

}  // namespace
}  // namespace tavrel::store
