#include "store/timeline/export_reads.h"

#include <gtest/gtest.h>

#include "store/automations/automations_test_support.h"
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

TEST(ExportReads, SchedulerTablesAreCreatedAndUnreadableBriefsLeftOut) {
  memtest::FileStore dir;
  auto old = automationstest::storeMigratedTo(dir.path() + ".v5.sqlite", "v5");
  EXPECT_TRUE(exportNudgeState(*old).empty());
  EXPECT_EQ(
      scalar(*old, "SELECT count(*) FROM sqlite_schema WHERE name IN ('briefs', 'nudge_state')"),
      2);

  auto store = TavrelStore::inMemory();
  exec(*store,
       "INSERT INTO briefs (id, kind, generated_at, title, body_md, citations_json) VALUES "
       "(3, 'weekly', 1, 'w', 'b', '[7, 5]'), (1, 'lunar', 1, 'a', 'b', '[1]'), "
       "(2, 'interval', 1, 'i', 'b', '{\"not\": \"a list\"}')");
  auto briefs = exportBriefs(*store);
  ASSERT_EQ(briefs.size(), 2u);
  EXPECT_EQ(briefs[0].id, 2);
  EXPECT_TRUE(briefs[0].citations.empty());
  EXPECT_EQ(briefs[1].citations, (std::vector<int64_t>{7, 5}));

  exec(
      *store,
      "INSERT INTO nudge_state (followup_id, snoozed_until, times) VALUES (9, 5, 2), (4, NULL, 1)");
  auto nudges = exportNudgeState(*store);
  ASSERT_EQ(nudges.size(), 2u);
  EXPECT_EQ(nudges[0].followupID, 4);
  EXPECT_EQ(nudges[1].snoozedUntil, 5);
}

TEST(ExportReads, SchemaVersionWithoutAppliedMigrationsIsUnknown) {
  auto store = TavrelStore::inMemory();
  exec(*store, "DELETE FROM grdb_migrations");
  EXPECT_EQ(schemaVersion(*store), "unknown");
}

}  // namespace
}  // namespace tavrel::store
