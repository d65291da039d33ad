#include "store/entities/entity_admission.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "store/entities/entity_test_support.h"
#include "store/store_error_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using namespace enttest;

TEST(EntityWindow, CentresOnTheSurfaceIgnoringCaseAndDiacritics) {
  const std::string left(300, 'a');
  const std::string right(300, 'b');
  const std::string surface = "Zoë Kravitz works on Atlas rocket today";  // 39 characters
  const std::string text = left + "  zoe kravitz WORKS on atlas rocket today\n" + right;
  const std::string w = window(surface, text, 240);
  // (240 - 39) / 2 = 100 on each side, the separating blanks included.
  EXPECT_EQ(platform::graphemeCount(w), 100u + 39u + 100u);
  EXPECT_TRUE(w.starts_with(std::string(99, 'a') + " zoe")) << w;
  EXPECT_TRUE(w.ends_with("today " + std::string(99, 'b'))) << w;

  EXPECT_EQ(window("Atlas", "Atlas\nlaunch   " + right, 20), "Atlas launch");  // 7 after
  EXPECT_EQ(window("Nowhere to be found", "some text", 7), "Nowhere");
  EXPECT_EQ(window("Café", "le café noir", 240), "le café noir");
  EXPECT_EQ(window("longer surface", "a longer surface b", 4), "longer surface");
}

class EntityAdmissionTest : public ::testing::Test {
 protected:
  std::unique_ptr<TavrelStore> store_ = TavrelStore::inMemory();
  TavrelStore& store() { return *store_; }
};

TEST_F(EntityAdmissionTest, MentionStatsCountKeysBySourceClass) {
  const int64_t e = addEntity(store(), EntityType::person, "Ana");
  const int64_t quiet = addEntity(store(), EntityType::person, "Bo");
  const int64_t s1 = addSession(store(), "key-1"), s2 = addSession(store(), "key-2");
  for (int i = 0; i < 3; ++i) {
    addMention(store(),
               makeMention(e, addSnapshot(store(), s1, "ana", 10 + i), s1, "Ana",
                           i == 0 ? std::optional(SourceClass::authored) : std::nullopt),
               std::nullopt);
  }
  addMention(store(),
             makeMention(e, addSnapshot(store(), s2, "ana", 99), s2, "Ana", SourceClass::media),
             std::nullopt);
  EXPECT_TRUE(entityMentionStats(store(), std::vector<int64_t>{}).empty());
  auto stats = entityMentionStats(store(), std::vector<int64_t>{e, quiet, 404});
  EXPECT_EQ(stats.size(), 2u);
  EXPECT_EQ(stats.at(e), (EntityMentionStats{e, 4, 1, 1, 99}));
  EXPECT_EQ(stats.at(quiet), (EntityMentionStats{quiet, 0, 0, 0, std::nullopt}));
  EXPECT_EQ(entityMentionStats(store(), std::nullopt).size(), 2u);

  markEntityAdmitted(store(), {e}, 5);
  auto unjudged = entityMentionStatsUnjudged(store());
  EXPECT_EQ(unjudged.size(), 1u);
  EXPECT_TRUE(unjudged.count(quiet));
}

TEST_F(EntityAdmissionTest, AdmissionOrderEvidenceAndVerdicts) {
  const int64_t a = addEntity(store(), EntityType::person, "Ana");
  const int64_t b = addEntity(store(), EntityType::project, "Atlas", 1000, EntityTier::entity);
  const int64_t c = addEntity(store(), EntityType::tool, "Chisel");
  const int64_t locked = addEntity(store(), EntityType::person, "Dee");
  exec(store(), "UPDATE entities SET user_locked = 1 WHERE id = ?", {locked});
  markEntityAdmitted(store(), {a}, 50);
  markEntityAdmitted(store(), {c}, 10);
  auto ids = [](const std::vector<EntityRecord>& rows) {
    std::vector<int64_t> out;
    for (const auto& r : rows) out.push_back(*r.id);
    return out;
  };
  EXPECT_EQ(ids(entitiesForAdmission(
                store(), {EntityType::person, EntityType::project, EntityType::tool}, 10)),
            (std::vector<int64_t>{b, c, a}));
  EXPECT_TRUE(entitiesForAdmission(store(), {}, 10).empty());
  EXPECT_TRUE(entitiesForAdmission(store(), {EntityType::person}, 0).empty());

  // Evidence: located mentions with a surface, heaviest first.
  const int64_t s = addSession(store(), "k");
  auto mention = [&](const std::string& text, const std::string& surface, double weight,
                     bool located) {
    EntityMentionRecord m =
        makeMention(a, addSnapshot(store(), s, text, 1), s, surface, SourceClass::conversation);
    m.weight = weight;
    m.located = located;
    addMention(store(), m, std::nullopt);
  };
  mention("Lunch with Ana today", "Ana", 1, true);
  mention("Ana again", "Ana", 2, true);
  mention("Ana hidden", "Ana", 9, false);
  mention("No surface", "", 5, true);
  auto evidence = entityEvidence(store(), a, 10);
  ASSERT_EQ(evidence.size(), 2u);
  EXPECT_EQ(evidence[0].window, "Ana again");
  EXPECT_EQ(evidence[1].window, "Lunch with Ana today");
  EXPECT_EQ(evidence[1].sourceClass, SourceClass::conversation);
  EXPECT_EQ(evidence[1].appBundleID, "com.example.mail");

  // Verdicts.
  EXPECT_TRUE(demoteEntity(store(), b));
  EXPECT_FALSE(demoteEntity(store(), b));
  EXPECT_FALSE(demoteEntity(store(), locked));
  EXPECT_EQ(retypeEntity(store(), locked, EntityType::project), locked);
  EXPECT_EQ(entity(store(), locked)->type, EntityType::person);
  EXPECT_EQ(retypeEntity(store(), c, EntityType::org), c);
  EXPECT_EQ(entity(store(), c)->type, EntityType::org);
  // A person retyped into the non-person key space merges into the holder of its key.
  const int64_t personAtlas = addEntity(store(), EntityType::person, "Atlas");
  EXPECT_EQ(retypeEntity(store(), personAtlas, EntityType::project), b);
  EXPECT_FALSE(entity(store(), personAtlas));
  EXPECT_EQ(entity(store(), b)->type, EntityType::project);
  EXPECT_EQ(testing::storeErrorOf([&] { retypeEntity(store(), 404, EntityType::tool); }).kind(),
            StoreError::Kind::notFound);
}

}  // namespace
}  // namespace tavrel::store
