#include <gtest/gtest.h>

#include "platform/civil_days.h"
#include "store/memory/jobs.h"
#include "store/memory/memory_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using namespace memtest;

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
  const int64_t base = 10 * platform::kDayMs;
  exec(*store, "UPDATE jobs SET claimed_at = ? WHERE id = ?", {base - platform::kDayMs, *again});
  EXPECT_TRUE(enqueueJobIfAbsent(*store, JobKind::wikiPage, 7, 0, base));
  exec(*store, "DELETE FROM jobs WHERE state = 'queued'");
  exec(*store, "UPDATE jobs SET claimed_at = ? WHERE id = ?",
       {base - platform::kDayMs + 1, *again});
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

  exec(*store,
       "INSERT INTO entities (id, type, canonical_name, first_seen_at, last_seen_at, "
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

namespace tavrel::store {
namespace {

using namespace memtest;

// A done job of `kind` claimed at `claimedAt` (none: never claimed).
void doneJob(TavrelStore& store, JobKind kind, std::optional<int64_t> claimedAt,
             const char* state = "done") {
  int64_t id = enqueueJob(store, kind, std::nullopt, 0);
  exec(store, "UPDATE jobs SET state = ?, claimed_at = ? WHERE id = ?",
       {std::string(state), platform::dbValue(claimedAt), id});
}

class CompletedJobsPerDay : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    savedTZ_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    store_ = TavrelStore::inMemory();
    // 2026-03-02 03:00 UTC: 1 March in New York. Daylight saving starts there on 8 March.
    doneJob(*store_, JobKind::sessionDigest, 1772420400000);
    // 2026-03-08 06:30 UTC: 01:30 EST, 8 March.
    doneJob(*store_, JobKind::chronicleHour, 1772951400000);
    // 2026-03-09 03:59 UTC: 23:59 EDT, still 8 March.
    doneJob(*store_, JobKind::chronicleDay, 1773028740000);
    doneJob(*store_, JobKind::chronicleHour, 1773028740000);
    // 2026-03-09 04:30 UTC: 00:30 EDT, 9 March (23:30 on the 8th were the offset still EST).
    doneJob(*store_, JobKind::sessionDigest, 1773030600000);
    doneJob(*store_, JobKind::sessionDigest, std::nullopt);
    doneJob(*store_, JobKind::vacuum, 1773030600000, "failed");
    doneJob(*store_, JobKind::vacuum, 1772280000000);  // before `since` below
    int64_t odd = enqueueJob(*store_, JobKind::vacuum, std::nullopt, 0);
    exec(*store_, "UPDATE jobs SET state = 'done', kind = 'mystery', claimed_at = ? WHERE id = ?",
         {int64_t{1773030600000}, odd});
  }
  void TearDown() override {
    if (savedTZ_)
      setenv("TZ", savedTZ_->c_str(), 1);
    else
      unsetenv("TZ");
  }

  std::unique_ptr<TavrelStore> store_;
  std::optional<std::string> savedTZ_;
};

TEST_F(CompletedJobsPerDay, CountsByLocalDayAcrossADaylightSavingChange) {
  const std::vector<CompletedJobsOnDay> want = {
      {"2026-03-09", JobKind::sessionDigest, 1},
      {"2026-03-08", JobKind::chronicleDay, 1},
      {"2026-03-08", JobKind::chronicleHour, 2},
      {"2026-03-01", JobKind::sessionDigest, 1},
  };
  const int64_t since = 1772300000000;
  EXPECT_EQ(completedJobsPerDay(*store_, since, "America/New_York"), want);
  // The host's zone, from $TZ.
  setenv("TZ", "America/New_York", 1);
  EXPECT_EQ(completedJobsPerDay(*store_, since), want);
  setenv("TZ", "UTC", 1);
  EXPECT_EQ(completedJobsPerDay(*store_, since),
            (std::vector<CompletedJobsOnDay>{{"2026-03-09", JobKind::chronicleDay, 1},
                                             {"2026-03-09", JobKind::chronicleHour, 1},
                                             {"2026-03-09", JobKind::sessionDigest, 1},
                                             {"2026-03-08", JobKind::chronicleHour, 1},
                                             {"2026-03-02", JobKind::sessionDigest, 1}}));
  EXPECT_THROW(completedJobsPerDay(*store_, since, "Mars/Olympus"), StoreError);
  EXPECT_TRUE(completedJobsPerDay(*store_, 1773030600001, "Europe/Berlin").empty());
}

}  // namespace
}  // namespace tavrel::store
