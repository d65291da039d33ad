#include "store/entities/identity_facts.h"

#include <gtest/gtest.h>

#include "store/memory/memory_test_support.h"
#include "store/store_error_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

IdentityFactRecord fact(IdentityCategory category, const std::string& text, double confidence,
                        Provenance provenance = Provenance::inferred, bool locked = false,
                        int64_t at = 1) {
  return {.category = category,
          .fact = text,
          .provenance = provenance,
          .confidence = confidence,
          .userLocked = locked,
          .updatedAt = at};
}

class IdentityFactsTest : public ::testing::Test {
 protected:
  std::unique_ptr<TavrelStore> store_ = TavrelStore::inMemory();
  TavrelStore& store() { return *store_; }
  double confidenceOf(int64_t id) {
    return store().dbQueue().read([&](platform::Database& db) {
      return db.fetchOne("SELECT confidence FROM identity_facts WHERE id = ?", {id})
          ->getDouble("confidence");
    });
  }
};

TEST_F(IdentityFactsTest, UpsertMergesTheSameFactAndProtectsLockedOnes) {
  auto id = upsertIdentityFact(store(), fact(IdentityCategory::role, "Staff engineer", 0.7));
  ASSERT_TRUE(id);
  EXPECT_EQ(upsertIdentityFact(store(), fact(IdentityCategory::role, "STAFF Engineer!", 0.6)), id);
  EXPECT_EQ(identityFacts(store(), 0, IdentityCategory::role, 10).at(0).fact, "STAFF Engineer!");
  EXPECT_NE(upsertIdentityFact(store(), fact(IdentityCategory::goal, "Staff engineer", 0.7)), id);

  lockIdentityFact(store(), *id, "Staff engineer at Atlas", 5);
  EXPECT_EQ(
      upsertIdentityFact(store(), fact(IdentityCategory::role, "staff engineer at atlas", 0.2)),
      std::nullopt);
  auto locked = identityFacts(store(), 0, IdentityCategory::role, 10).at(0);
  EXPECT_EQ(locked.fact, "Staff engineer at Atlas");
  EXPECT_EQ(locked.provenance, Provenance::confirmed);
  EXPECT_TRUE(locked.userLocked);
  EXPECT_DOUBLE_EQ(locked.confidence, 1.0);

  // With a locked fact in the category, new unconfirmed, unlocked facts are held at 0.5.
  struct Case {
    const char* text;
    double confidence;
    Provenance provenance;
    bool locked;
    double stored;
  };
  const Case cases[] = {{"Manager", 0.8, Provenance::inferred, false, 0.5},
                        {"Intern", 0.3, Provenance::inferred, false, 0.3},
                        {"Founder", 0.9, Provenance::confirmed, false, 0.9},
                        {"Advisor", 0.9, Provenance::observed, true, 0.9}};
  for (const Case& c : cases) {
    auto row = upsertIdentityFact(
        store(), fact(IdentityCategory::role, c.text, c.confidence, c.provenance, c.locked));
    ASSERT_TRUE(row);
    EXPECT_DOUBLE_EQ(confidenceOf(*row), c.stored) << c.text;
  }
  // No lock in the category: unchanged.
  EXPECT_DOUBLE_EQ(
      confidenceOf(*upsertIdentityFact(store(), fact(IdentityCategory::habit, "Runs", 0.9))), 0.9);
}

TEST_F(IdentityFactsTest, ProfileOrderRetireLockAndDelete) {
  const int64_t inferred =
      *upsertIdentityFact(store(), fact(IdentityCategory::project, "Atlas", 0.95));
  const int64_t confirmed = *upsertIdentityFact(
      store(), fact(IdentityCategory::project, "Borealis", 0.7, Provenance::confirmed));
  upsertIdentityFact(store(), fact(IdentityCategory::project, "Cygnus", 0.5));
  auto profile = identityFacts(store(), 0.6, std::nullopt, 10);
  ASSERT_EQ(profile.size(), 2u);
  EXPECT_EQ(*profile[0].id, confirmed);
  EXPECT_EQ(*profile[1].id, inferred);

  setIdentityFactLocked(store(), inferred, true, 7);
  retireIdentityFact(store(), inferred, 0.1, 8);  // locked: untouched
  EXPECT_DOUBLE_EQ(confidenceOf(inferred), 0.95);
  setIdentityFactLocked(store(), inferred, false, 9);
  retireIdentityFact(store(), inferred, 0.1, 10);
  EXPECT_DOUBLE_EQ(confidenceOf(inferred), 0.1);
  retireIdentityFact(store(), 999, 0.1, 10);  // no error

  deleteIdentityFact(store(), inferred);
  for (auto op : std::vector<std::function<void()>>{
           [&] { deleteIdentityFact(store(), inferred); },
           [&] { lockIdentityFact(store(), inferred, "x", 1); },
           [&] { setIdentityFactLocked(store(), inferred, true, 1); }}) {
    EXPECT_EQ(testing::storeErrorOf(op).kind(), StoreError::Kind::notFound);
  }
}

}  // namespace
}  // namespace tavrel::store
