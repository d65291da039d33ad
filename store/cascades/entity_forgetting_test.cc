#include "store/cascades/entity_forgetting.h"

#include <gtest/gtest.h>

#include "store/entities/entity_links.h"
#include "store/entities/entity_test_support.h"
#include "store/memory/memory_test_support.h"
#include "store/store_error_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using namespace enttest;

int64_t addNamed(TavrelStore& store, EntityType type, const std::string& name,
                 const std::string& aliasesJSON = "[]") {
  return insertOrFindEntity(store, makeEntity(type, name, 1000, EntityTier::entity, aliasesJSON))
      .id;
}

std::vector<std::pair<std::string, std::string>> keysEntityForgetting(TavrelStore& store) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : exportForgottenEntities(store)) {
    out.emplace_back(std::string(enumText(r.type)), r.normalizedKey);
  }
  return out;
}

class EntityForgettingTest : public ::testing::Test {
 protected:
  std::unique_ptr<TavrelStore> store_ = TavrelStore::inMemory();
  TavrelStore& store() { return *store_; }
};

TEST_F(EntityForgettingTest, RecordsOnlyKeysNoOtherEntityAnswersTo) {
  const int64_t ann = addNamed(store(), EntityType::person, "Ann Lee", R"(["Annie"])");
  addNamed(store(), EntityType::person, "Annabel", R"(["annie"])");
  EXPECT_TRUE(forgetEntity(store(), ann, 100).deleted);
  EXPECT_EQ(keysEntityForgetting(store()),
            (std::vector<std::pair<std::string, std::string>>{{"person", "ann lee"}}));

  // A non-person key lands on any non-person entity with that key; a person's only on persons.
  addNamed(store(), EntityType::topic, "Atlas");
  const int64_t tool = addNamed(store(), EntityType::tool, "Atlas Tool", R"(["Atlas"])");
  EXPECT_TRUE(forgetEntity(store(), tool, 100).deleted);
  EXPECT_EQ(keysEntityForgetting(store()).back(),
            (std::pair<std::string, std::string>{"tool", "atlas tool"}));
  const int64_t person = addNamed(store(), EntityType::person, "Atlas");
  EXPECT_TRUE(forgetEntity(store(), person, 100).deleted);
  EXPECT_EQ(keysEntityForgetting(store()).back(),
            (std::pair<std::string, std::string>{"person", "atlas"}));
  EXPECT_EQ(keysEntityForgetting(store()).size(), 3u);

  // Forgetting again keeps one row per key and type, with the later time.
  for (int64_t at : {300, 50}) {
    forgetEntity(store(), addNamed(store(), EntityType::person, "Atlas"), at);
  }
  EXPECT_EQ(scalar(store(),
                   "SELECT forgotten_at FROM forgotten_entities WHERE type = 'person' "
                   "AND normalized_key = 'atlas'"),
            300);
  EXPECT_EQ(keysEntityForgetting(store()).size(), 3u);

  EXPECT_FALSE(forgetEntity(store(), 9999, 1).deleted);
}

TEST_F(EntityForgettingTest, IsForgottenDependsOnTimeAndOnWhoHoldsTheKey) {
  const int64_t bo = addNamed(store(), EntityType::person, "Bo Chen");
  forgetEntity(store(), bo, 100);
  struct Case {
    int64_t seenAt;
    EntityType type;
    bool forgotten;
  };
  const Case cases[] = {{100, EntityType::person, true},
                        {50, EntityType::person, true},
                        {101, EntityType::person, false},
                        {100, EntityType::project, true}};  // any type's forgetting counts
  for (const Case& c : cases) {
    EXPECT_EQ(isForgotten(store(), {"Bo  Chen!"}, c.type, c.seenAt), c.forgotten)
        << c.seenAt << " " << enumText(c.type);
  }
  EXPECT_FALSE(isForgotten(store(), {}, EntityType::person, 1));
  EXPECT_FALSE(isForgotten(store(), {"?!", ""}, EntityType::person, 1));
  EXPECT_TRUE(forgottenKeys(store(), {"?!"}, 1).empty());

  // A new person taking the key (here as an alias) frees it for persons only.
  addNamed(store(), EntityType::person, "Robert Chen", R"(["Bo Chen"])");
  EXPECT_FALSE(isForgotten(store(), {"Bo Chen"}, EntityType::person, 10));
  EXPECT_TRUE(isForgotten(store(), {"Bo Chen"}, EntityType::project, 10));
  EXPECT_EQ(forgottenKeys(store(), {"Bo Chen", "Other"}, 10), std::set<std::string>{"bo chen"});
  EXPECT_TRUE(forgottenKeys(store(), {"Bo Chen"}, 101).empty());
}

TEST_F(EntityForgettingTest, DetachesRetiresAndRefusesTheSelf) {
  const int64_t session = addSession(store(), "s");
  const int64_t snap = addSnapshot(store(), session, "Cy and Dee", 1000);
  const int64_t cy = addNamed(store(), EntityType::person, "Cy");
  const int64_t dee = addNamed(store(), EntityType::person, "Dee");
  addMention(store(), makeMention(cy, snap, session), std::nullopt);
  upsertLink(store(), dee, cy, EntityRelation::related, 1, {snap}, 20);
  exec(store(), "UPDATE entities SET page_md = 'Dee page', mentions_since_build = 1 WHERE id = ?",
       {dee});
  exec(store(),
       "INSERT INTO followups (kind, text, status, snapshot_id, created_at, updated_at, text_key, "
       "counterpart_entity_id) VALUES ('todo', 'ask Cy', 'open', ?, 1, 1, 'ask cy', ?)",
       {snap, cy});
  exec(store(),
       "INSERT INTO jobs (kind, target_id, state, attempts, run_after) VALUES "
       "('wiki_page', ?, 'queued', 0, 1), ('wiki_page', ?, 'running', 0, 1)",
       {cy, cy});
  exec(store(),
       "INSERT INTO decision_batches (id, role, state_json, created_at) VALUES "
       "(1, 'entity', '{\"a\":1}', 1)");
  exec(store(),
       "INSERT INTO decision_labels (role, question, kind, target_table, target_id, state_json, "
       "question_json, answer_json, served_by, model, created_at, batch_id) VALUES "
       "('entity', 'q', 'noul', 'entities', ?, '{}', '{}', '{}', 'decision', 'm', 1, 1), "
       "('entity', 'q', 'noul', 'entities', ?, '{}', '{}', '{}', 'decision', 'm', 1, 1)",
       {cy, dee});

  const int64_t self = addNamed(store(), EntityType::person, "Me Myself");
  exec(store(), "UPDATE entities SET is_self = 1 WHERE id = ?", {self});
  StoreError e = testing::storeErrorOf([&] { forgetEntity(store(), self, 5); });
  EXPECT_EQ(e.reason(), "the page about you cannot be forgotten");
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM entities WHERE id = ?", {self}), 1);

  EXPECT_TRUE(forgetEntity(store(), cy, 5).deleted);
  EXPECT_EQ(scalar(store(), "SELECT counterpart_entity_id IS NULL FROM followups"), 1);
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM jobs WHERE state = 'queued'"), 0);
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM jobs WHERE state = 'running'"), 1);
  EXPECT_EQ(scalar(store(), "SELECT state = 'stale' AND state_json = '' FROM decision_batches"), 1);
  EXPECT_EQ(scalar(store(), "SELECT target_id FROM decision_labels"), dee);
  EXPECT_EQ(scalar(store(), "SELECT mentions_since_build FROM entities WHERE id = ?", {dee}), 3);
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM entity_mentions"), 0);
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM entity_links"), 0);
}

TEST(EntityForgettingAtomicity, AFailingLastStatementForgetsNothing) {
  memtest::FileStore store;
  const int64_t ann = addNamed(*store, EntityType::person, "Ann", R"(["Annie"])");
  exec(*store,
       "INSERT INTO jobs (kind, target_id, state, attempts, run_after) VALUES "
       "('wiki_page', ?, 'queued', 0, 1)",
       {ann});
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE DELETE ON main.entities "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { forgetEntity(*store, ann, 10); });
  EXPECT_TRUE(forgetEntity(*store, ann, 10).deleted);
}

}  // namespace
}  // namespace tavrel::store
