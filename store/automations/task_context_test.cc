#include "store/automations/task_context.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "store/automations/tasks.h"
#include "store/entities/entities.h"
#include "store/entities/entity_mentions.h"
#include "store/memory/facts.h"
#include "store/memory/followups.h"
#include "store/memory/memory_test_support.h"
#include "store/records/fact_key.h"

namespace tavrel::store {
namespace {

using memtest::exec;
using memtest::FileStore;
using memtest::scalar;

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

std::vector<FollowupRow> openFollowups(TavrelStore& s) {
  std::vector<FollowupRow> rows = followups(s, FollowupStatus::open, 100);
  std::reverse(rows.begin(), rows.end());  // oldest first
  return rows;
}

TEST(TaskWriteBack, UndoneItemsBecomeFollowupsOnceAtTheFirstLivingMoment) {
  FileStore store;
  TavrelStore& s = *store;
  int64_t session = memtest::addSession(s);
  int64_t four = memtest::addSnapshot(s, session, "four");
  int64_t old = memtest::addSnapshot(s, session, "an existing one");
  FollowupRecord existing = memtest::makeFollowup("Book the room", old, 100);
  existing.owner = "me";
  insertFollowup(s, existing);
  exec(s, "INSERT INTO followup_refusals (text_key, refused_at) VALUES (?, 1)",
       {FactKey::make("Call the bank")});
  int64_t task = addTask(s, {four + 100, four});  // the first moment has no row

  std::vector<std::string> notDone = {"Book the room", "  ", "  Send the deck \n", "call the bank!",
                                      "Draft the memo"};
  for (int i = 6; i <= 15; ++i) notDone.push_back("item " + std::to_string(i));
  ASSERT_TRUE(writeTaskBack(s, task, notDone, 900));

  std::vector<FollowupRow> rows = openFollowups(s);
  std::vector<std::string> texts;
  for (const FollowupRow& f : rows) texts.push_back(f.text);
  // Blanks take one of the 12 places, refused keys are held back, entries 13 to 15 are never
  // looked at, and the existing "Book the room" gets a second row of its own.
  EXPECT_EQ(texts, (std::vector<std::string>{"Book the room", "Book the room", "  Send the deck \n",
                                             "Draft the memo", "item 6", "item 7", "item 8",
                                             "item 9", "item 10", "item 11", "item 12"}));
  for (size_t i = 1; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].text);
    EXPECT_EQ(rows[i].snapshotID, four);
    EXPECT_EQ(rows[i].kind, FollowupKind::todo);
    EXPECT_EQ(rows[i].owner, "me");
    EXPECT_EQ(rows[i].createdAt, 900);
    EXPECT_EQ(rows[i].updatedAt, 900);
    EXPECT_EQ(rows[i].seenCount, 1);
    EXPECT_EQ(rows[i].provenance, Provenance::inferred);
    EXPECT_EQ(rows[i].textKey, FactKey::make(rows[i].text));
  }
  EXPECT_EQ(scalar(s, "SELECT written_at FROM task_writebacks WHERE task_id = ?", {task}), 900);

  // Done once: a second call writes nothing, whatever it is given.
  EXPECT_FALSE(writeTaskBack(s, task, {"Something new"}, 950));
  EXPECT_EQ(openFollowups(s).size(), rows.size());
}

TEST(TaskWriteBack, TasksWithoutLivingContextOnlyLeaveTheMarker) {
  FileStore store;
  TavrelStore& s = *store;
  int64_t session = memtest::addSession(s);
  int64_t gone = memtest::addSnapshot(s, session, "erased later");
  int64_t erased = addTask(s, {gone});
  exec(s, "DELETE FROM snapshots WHERE id = ?", {gone});
  int64_t bare = addTask(s, {});
  int64_t unreadable = addTask(s, {});
  exec(s, "UPDATE tasks SET state = 'teleported' WHERE id = ?", {unreadable});

  struct Case {
    int64_t task;
    bool first;
  };
  for (const Case& c : std::vector<Case>{{erased, true}, {bare, true}, {unreadable, false}}) {
    SCOPED_TRACE(c.task);
    EXPECT_EQ(writeTaskBack(s, c.task, {"Pay rent"}, 10), c.first);
    EXPECT_FALSE(writeTaskBack(s, c.task, {"Pay rent"}, 11));
  }
  EXPECT_EQ(scalar(s, "SELECT COUNT(*) FROM task_writebacks"), 3);
  EXPECT_EQ(scalar(s, "SELECT COUNT(*) FROM followups"), 0);
}

TEST(TaskWriteBack, UnknownTaskFailsAndLeavesNoMarker) {
  FileStore store;
  TavrelStore& s = *store;
  EXPECT_THROW(writeTaskBack(s, 4242, {"Pay rent"}, 10), Error);
  EXPECT_EQ(scalar(s, "SELECT COUNT(*) FROM task_writebacks"), 0);
  EXPECT_EQ(scalar(s, "SELECT COUNT(*) FROM followups"), 0);
}

TEST(TaskWriteBack, AFailedFollowupRollsTheMarkerBack) {
  FileStore store;
  TavrelStore& s = *store;
  int64_t session = memtest::addSession(s);
  int64_t task = addTask(s, {memtest::addSnapshot(s, session, "context")});
  exec(s,
       "CREATE TRIGGER no_followups BEFORE INSERT ON followups "
       "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  EXPECT_THROW(writeTaskBack(s, task, {"Pay rent"}, 10), Error);
  EXPECT_EQ(scalar(s, "SELECT COUNT(*) FROM task_writebacks"), 0);
  exec(s, "DROP TRIGGER no_followups");
  EXPECT_TRUE(writeTaskBack(s, task, {"Pay rent"}, 20));
  EXPECT_EQ(openFollowups(s).size(), 1u);
}

}  // namespace
}  // namespace tavrel::store
