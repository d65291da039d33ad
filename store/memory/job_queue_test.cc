#include <gtest/gtest.h>

#include "store/memory/jobs.h"
#include "store/memory/memory_test_support.h"
#include "store/store_error.h"

namespace tavrel::store {
namespace {

using namespace memtest;

constexpr int64_t kDay = 86'400'000;

TEST(JobQueueUpkeep, EnqueueIfAbsentHonoursTargetsAndTheFailureCooldown) {
  auto store = TavrelStore::inMemory();
  int64_t seven = *enqueueJobIfAbsent(*store, JobKind::wikiPage, 7, 100);
  EXPECT_FALSE(enqueueJobIfAbsent(*store, JobKind::wikiPage, 7, 200));
  EXPECT_EQ(pendingJob(*store, JobKind::wikiPage, 7)->id, seven);
  EXPECT_FALSE(pendingJob(*store, JobKind::wikiPage, std::nullopt));
  std::optional<int64_t> none = enqueueJobIfAbsent(*store, JobKind::wikiPage, std::nullopt, 100);
  ASSERT_TRUE(none);
  EXPECT_EQ(pendingJob(*store, JobKind::wikiPage, std::nullopt)->id, none);

  completeJob(*store, seven);
  exec(*store, "DELETE FROM jobs WHERE id = ?", {*none});
  std::optional<int64_t> again = enqueueJobIfAbsent(*store, JobKind::wikiPage, 7, 300);
  ASSERT_TRUE(again);
  failJob(*store, *again, "boom");
  const int64_t base = 10 * kDay;
  exec(*store, "UPDATE jobs SET claimed_at = ? WHERE id = ?", {base - kDay, *again});
  EXPECT_TRUE(enqueueJobIfAbsent(*store, JobKind::wikiPage, 7, 0, base));
  exec(*store, "DELETE FROM jobs WHERE state = 'queued'");
  exec(*store, "UPDATE jobs SET claimed_at = ? WHERE id = ?", {base - kDay + 1, *again});
  EXPECT_FALSE(enqueueJobIfAbsent(*store, JobKind::wikiPage, 7, 0, base));
  // Without `now` the cooldown counts back from runAfter.
  EXPECT_FALSE(enqueueJobIfAbsent(*store, JobKind::wikiPage, 7, base));
  EXPECT_TRUE(enqueueJobIfAbsent(*store, JobKind::wikiPage, 7, base + 1));
}

TEST(JobQueueUpkeep, RequeueDeferAbandonAndCounts) {
  auto store = TavrelStore::inMemory();
  EXPECT_TRUE(jobCounts(*store).empty());
  int64_t failedSession = addSession(*store);
  int64_t doneSession = addSession(*store);
  exec(*store, "UPDATE sessions SET digest_state = 'failed' WHERE id = ?", {failedSession});
  exec(*store, "UPDATE sessions SET digest_state = 'done' WHERE id = ?", {doneSession});
  int64_t a = enqueueJob(*store, JobKind::sessionDigest, failedSession, 0);
  int64_t b = enqueueJob(*store, JobKind::sessionDigest, doneSession, 0);
  int64_t c = enqueueJob(*store, JobKind::wikiPage, 1, 0);
  for (int64_t id : {a, b, c}) {
    nextRunnableJob(*store, 10);
    failJob(*store, id, "x");
  }
  EXPECT_EQ(requeueFailedJobs(*store, JobKind::sessionDigest, 50, 0), 0);
  EXPECT_EQ(requeueFailedJobs(*store, JobKind::sessionDigest, 50, 10), 2);
  EXPECT_EQ(session(*store, failedSession)->digestState, DigestState::pending);
  EXPECT_EQ(session(*store, doneSession)->digestState, DigestState::done);
  std::vector<JobRecord> queued = jobs(*store, JobKind::sessionDigest, JobState::queued, 10);
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].attempts, 0);
  EXPECT_EQ(queued[0].runAfter, 50);
  EXPECT_FALSE(queued[0].claimedAt);
  EXPECT_EQ(jobs(*store, std::nullopt, JobState::failed, 10).size(), 1u);

  std::optional<JobRecord> claimed = nextRunnableJob(*store, 60);
  ASSERT_TRUE(claimed);
  deferJob(*store, *claimed->id, 500, "waiting for the model");
  JobRecord deferred = jobs(*store, JobKind::sessionDigest, std::nullopt, 1)[0];
  EXPECT_EQ(deferred.attempts, 0);
  EXPECT_EQ(deferred.lastError, "waiting for the model");
  deferJob(*store, *claimed->id, 500, "again");
  EXPECT_EQ(jobs(*store, JobKind::sessionDigest, std::nullopt, 1)[0].attempts, 0);
  EXPECT_THROW(deferJob(*store, 9999, 1, "x"), StoreError);

  nextRunnableJob(*store, 1000);
  EXPECT_EQ(requeueAbandonedJobs(*store, 1999, 1000), 0);
  EXPECT_EQ(requeueAbandonedJobs(*store, 2000, 1000), 1);
  EXPECT_EQ(jobCounts(*store),
            (std::map<JobState, int64_t>{{JobState::queued, 2}, {JobState::failed, 1}}));

  exec(*store, "INSERT INTO entities (id, type, canonical_name, first_seen_at, last_seen_at, "
               "mentions_since_build) VALUES (4, 'person', 'Ada', 1, 1, 9)");
  recordFailedPageBuild(*store, 4, 77);
  recordFailedPageBuild(*store, 5, 77);
  EXPECT_EQ(scalar(*store, "SELECT mentions_since_build FROM entities WHERE id = 4"), 0);
  EXPECT_EQ(scalar(*store, "SELECT page_built_at FROM entities WHERE id = 4"), 77);
}

TEST(JobQueueUpkeep, RequeueingIsOneTransaction) {
  FileStore store;
  int64_t s = addSession(*store);
  exec(*store, "UPDATE sessions SET digest_state = 'failed' WHERE id = ?", {s});
  int64_t a = enqueueJob(*store, JobKind::sessionDigest, s, 0);
  int64_t b = enqueueJob(*store, JobKind::wikiPage, 3, 0);
  for (int64_t id : {a, b}) failJob(*store, id, "x");
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE UPDATE OF state ON main.jobs "
      "WHEN OLD.kind = 'wiki_page' BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { requeueFailedJobs(*store, std::nullopt, 5, 10); });
  EXPECT_EQ(requeueFailedJobs(*store, std::nullopt, 5, 10), 2);
}

}  // namespace
}  // namespace tavrel::store
