#include "store/timeline/export_reads.h"

#include <gtest/gtest.h>

#include "store/entities/entity_links.h"
#include "store/entities/entity_test_support.h"

namespace tavrel::store {
namespace {

using namespace enttest;

TEST(ExportReads, PagesByIdAndWholeTablesInTheirOrder) {
  auto store = TavrelStore::inMemory();
  EXPECT_TRUE(exportPage(*store, 0, 0).empty());
  for (int i = 0; i < 12; ++i) addSnapshot(*store, std::nullopt, "m" + std::to_string(i), i);
  std::vector<size_t> sizes;
  int64_t cursor = 0;
  for (;;) {
    auto page = exportPage(*store, cursor, 5);
    if (page.empty()) break;
    sizes.push_back(page.size());
    cursor = *page.back().id;
    if (sizes.size() == 1) exec(*store, "DELETE FROM snapshots WHERE id = 6");  // between pages
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{5, 5, 1}));

  EXPECT_EQ(schemaVersion(*store), "v57-work-person-rank");

  const int64_t a = addEntity(*store, EntityType::person, "Ana");
  const int64_t b = addEntity(*store, EntityType::project, "Atlas");
  upsertLink(*store, a, b, EntityRelation::worksOn, 1, {1}, 20);
  upsertLink(*store, a, b, EntityRelation::discussedWith, 1, {1}, 20);
  auto links = exportEntityLinks(*store);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].relation, EntityRelation::discussedWith);
  EXPECT_EQ(exportEntities(*store).size(), 2u);

  exec(*store,
       "INSERT INTO entity_merge_suggestions (entity_a, entity_b, score, state, created_at) "
       "VALUES (?, ?, 0.25, 'unheard-of', 4)",
       {a, b});
  auto suggestions = exportMergeSuggestions(*store);
  ASSERT_EQ(suggestions.size(), 1u);
  EXPECT_EQ(suggestions[0].score, 0.25);
  EXPECT_EQ(suggestions[0].state, MergeSuggestionState::open);
}

TEST(ExportReads, SchemaVersionWithoutAppliedMigrationsIsUnknown) {
  auto store = TavrelStore::inMemory();
  exec(*store, "DELETE FROM grdb_migrations");
  EXPECT_EQ(schemaVersion(*store), "unknown");
}

}  // namespace
}  // namespace tavrel::store
