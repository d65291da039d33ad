#include "store/automations/task_context.h"

#include <gtest/gtest.h>

#include "store/automations/tasks.h"
#include "store/entities/entities.h"
#include "store/entities/entity_mentions.h"
#include "store/memory/memory_test_support.h"

namespace tavrel::store {
namespace {

using memtest::FileStore;

int64_t addEntity(TavrelStore& s, const std::string& name, EntityType type, EntityTier tier) {
  EntityRecord e;
  e.type = type;
  e.canonicalName = name;
  e.aliasesJSON = "[]";
  e.firstSeenAt = 1;
  e.lastSeenAt = 1;
  e.tier = tier;
  return upsertEntity(s, e);
}

int64_t addTask(TavrelStore& s, std::vector<int64_t> context) {
  TaskRecord t;
  t.source = TaskSource::typed;
  t.utterance = "prepare the review";
  t.budgetsJSON = "{}";
  t.contextSnapshotIDs = std::move(context);
  return insertTask(s, t);
}

TEST(TaskContextEntities, MentionsWholeNamesInContextMomentsOnce) {
  FileStore store;
  TavrelStore& s = *store;
  int64_t session = memtest::addSession(s);
  int64_t team = memtest::addSnapshot(s, session, "Met the Atlas team.", 5000);
  int64_t plural = memtest::addSnapshot(s, session, "Atlases everywhere", 6000);
  int64_t zoe = memtest::addSnapshot(s, session, "lunch with zoe", 7000);
  int64_t atlas = addEntity(s, "Atlas", EntityType::project, EntityTier::entity);
  int64_t zoeID = addEntity(s, "Zoë", EntityType::person, EntityTier::page);
  addEntity(s, "Lunch", EntityType::topic, EntityTier::candidate);  // below the tier

  int64_t task = addTask(s, {zoe, 999999, team, plural});
  EXPECT_EQ(observeEntitiesInTaskContext(s, task), 2);
  EXPECT_EQ(mentionSnapshotIDs(s, atlas, 10), std::vector<int64_t>{team});
  std::vector<EntityMentionRecord> m = mentions(s, zoeID, 10);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].snapshotID, zoe);
  EXPECT_EQ(m[0].surface, "Zoë");
  EXPECT_DOUBLE_EQ(m[0].weight, 0.6);
  EXPECT_EQ(m[0].sourceClass, SourceClass::work);
  EXPECT_EQ(m[0].sessionID, session);

  EXPECT_EQ(observeEntitiesInTaskContext(s, task), 0);  // nothing new
  EXPECT_EQ(observeEntitiesInTaskContext(s, task + 100), 0);
  EXPECT_EQ(observeEntitiesInTaskContext(s, addTask(s, {})), 0);
}

}  // namespace
}  // namespace tavrel::store
