#include "store/labels/decision_counters.h"

#include <gtest/gtest.h>

#include "store/memory/jobs.h"
#include "store/memory/memory_test_support.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::store {
namespace {

using namespace memtest;

TEST(DecisionCounters, SessionKindWritesOnlyAChange) {
  auto store = TavrelStore::inMemory();
  int64_t s = addSession(*store);
  setSessionKind(*store, s, SessionKind::agent);
  EXPECT_EQ(session(*store, s)->kind, SessionKind::agent);
  // The same kind again changes no row (a trigger would see an update).
  exec(*store, "CREATE TEMP TRIGGER t BEFORE UPDATE ON sessions BEGIN "
               "SELECT RAISE(ABORT, 'written'); END");
  setSessionKind(*store, s, SessionKind::agent);
  setSessionKind(*store, s + 100, SessionKind::screen);
}

TEST(DecisionCounters, MentionCountersAndCompletedJobs) {
  auto store = TavrelStore::inMemory();
  exec(*store, "INSERT INTO entities (id, type, canonical_name, first_seen_at, last_seen_at, "
               "mentions_since_build) VALUES (3, 'person', 'Ada', 1, 1, 5)");
  EXPECT_EQ(entityMentionCounters(*store, 3), (EntityMentionCounters{5, 0}));
  setGateMentions(*store, 3, 5);
  EXPECT_EQ(entityMentionCounters(*store, 3), (EntityMentionCounters{5, 5}));
  exec(*store, "DELETE FROM entities WHERE id = 3");
  EXPECT_FALSE(entityMentionCounters(*store, 3));

  int64_t atSince = enqueueJob(*store, JobKind::wikiPage, 1, 0);
  int64_t before = enqueueJob(*store, JobKind::wikiPage, 2, 0);
  int64_t unclaimed = enqueueJob(*store, JobKind::wikiPage, 3, 0);
  int64_t failed = enqueueJob(*store, JobKind::wikiPage, 4, 0);
  int64_t other = enqueueJob(*store, JobKind::vacuum, 5, 0);
  exec(*store, "UPDATE jobs SET state = 'done', claimed_at = 100 WHERE id IN (?, ?)",
       {atSince, other});
  exec(*store, "UPDATE jobs SET state = 'done', claimed_at = 99 WHERE id = ?", {before});
  exec(*store, "UPDATE jobs SET state = 'done' WHERE id = ?", {unclaimed});
  exec(*store, "UPDATE jobs SET state = 'failed', claimed_at = 150 WHERE id = ?", {failed});
  EXPECT_EQ(completedJobCount(*store, JobKind::wikiPage, 100), 1);
  EXPECT_EQ(completedJobCount(*store, JobKind::wikiPage, 0), 2);
}

}  // namespace
}  // namespace tavrel::store
