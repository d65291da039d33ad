#include "store/memory/jobs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/record_coding.h"
#include "platform/record_statements.h"
#include "store/store_errors.h"
#include "store/tavrel_store.h"

namespace tavrel::store {
namespace {

class JobQueue : public ::testing::Test {
 protected:
  void SetUp() override { store_ = TavrelStore::inMemory(); }

  JobRecord stored(int64_t id) {
    return *store_->dbQueue().read([&](platform::Database& db) {
      return fetchRecord<JobRecord>(db, "SELECT * FROM jobs WHERE id = ?", {id});
    });
  }

  std::unique_ptr<TavrelStore> store_;
};

TEST_F(JobQueue, EnqueueInsertsAQueuedRowAndNeverDeduplicates) {
  int64_t a = enqueueJob(*store_, JobKind::wikiPage, 42, 100);
  int64_t b = enqueueJob(*store_, JobKind::wikiPage, 42, 100);
  EXPECT_NE(a, b);
  for (int64_t id : {a, b}) {
    JobRecord job = stored(id);
    EXPECT_EQ(job.kind, JobKind::wikiPage);
    EXPECT_EQ(job.targetID, 42);
    EXPECT_EQ(job.state, JobState::queued);
    EXPECT_EQ(job.attempts, 0);
    EXPECT_EQ(job.runAfter, 100);
    EXPECT_FALSE(job.lastError);
    EXPECT_FALSE(job.claimedAt);
  }
  EXPECT_FALSE(stored(enqueueJob(*store_, JobKind::vacuum, std::nullopt, 0)).targetID);
}

TEST_F(JobQueue, ClaimsEarliestDueJobThenOlderIdAndOnlyOnce) {
  int64_t id1 = enqueueJob(*store_, JobKind::sessionDigest, 1, 10);
  int64_t id2 = enqueueJob(*store_, JobKind::sessionDigest, 2, 5);
  int64_t id3 = enqueueJob(*store_, JobKind::sessionDigest, 3, 5);

  std::optional<JobRecord> first = nextRunnableJob(*store_, 7);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, id2);
  EXPECT_EQ(first->state, JobState::running);
  EXPECT_EQ(first->attempts, 1);
  EXPECT_EQ(first->claimedAt, 7);
  EXPECT_EQ(first->runAfter, 5);
  EXPECT_EQ(first->targetID, 2);
  EXPECT_EQ(stored(id2), *first);

  EXPECT_EQ(nextRunnableJob(*store_, 7)->id, id3);
  EXPECT_FALSE(nextRunnableJob(*store_, 7));  // id1 is not due before 10
  EXPECT_EQ(stored(id1).state, JobState::queued);

  // Due exactly at `now` is runnable; a running job is never handed out again.
  EXPECT_EQ(nextRunnableJob(*store_, 10)->id, id1);
  EXPECT_FALSE(nextRunnableJob(*store_, 1'000'000));
}

TEST_F(JobQueue, RetriedJobKeepsItsErrorAndCountsEveryClaim) {
  int64_t id = enqueueJob(*store_, JobKind::chronicleDay, 9, 0);
  ASSERT_TRUE(nextRunnableJob(*store_, 1));

  failJob(*store_, id, "gateway timed out", 500);
  JobRecord queued = stored(id);
  EXPECT_EQ(queued.state, JobState::queued);
  EXPECT_EQ(queued.runAfter, 500);
  EXPECT_EQ(queued.lastError, "gateway timed out");
  EXPECT_EQ(queued.attempts, 1);

  EXPECT_FALSE(nextRunnableJob(*store_, 499));
  std::optional<JobRecord> again = nextRunnableJob(*store_, 500);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->attempts, 2);
  EXPECT_EQ(again->lastError, "gateway timed out");
  EXPECT_EQ(again->claimedAt, 500);

  completeJob(*store_, id);
  JobRecord done = stored(id);
  EXPECT_EQ(done.state, JobState::done);
  EXPECT_FALSE(done.lastError);
  EXPECT_EQ(done.attempts, 2);
}

TEST_F(JobQueue, FailingForGoodLeavesTheJobOutOfEveryClaim) {
  int64_t id = enqueueJob(*store_, JobKind::entityRebuild, 3, 0);
  failJob(*store_, id, "bad input");  // settles a job in whatever state it is
  JobRecord failed = stored(id);
  EXPECT_EQ(failed.state, JobState::failed);
  EXPECT_EQ(failed.lastError, "bad input");
  EXPECT_EQ(failed.attempts, 0);
  EXPECT_FALSE(nextRunnableJob(*store_, INT64_MAX));
}

TEST_F(JobQueue, SettlingAMissingJobIsNotFound) {
  const std::vector<std::function<void()>> calls = {
      [&] { completeJob(*store_, 77); },
      [&] { failJob(*store_, 77, "x"); },
      [&] { failJob(*store_, 77, "x", 5); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "expected notFound";
    } catch (const StoreError& e) {
      EXPECT_EQ(e, StoreError::notFound("jobs", 77));
    }
  }
}

// Two owners of one database file, each claiming from its own threads: every job is handed
// out exactly once.
TEST(JobQueueOnFile, ConcurrentClaimersAcrossHandlesNeverShareAJob) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tavrel-jobs-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const std::filesystem::path dir = tmpl;
  const std::string path = (dir / "tavrel.sqlite").string();
  {
    auto a = TavrelStore::open(path);
    auto b = TavrelStore::open(path);
    constexpr int kJobs = 60;
    for (int i = 0; i < kJobs; ++i) enqueueJob(*a, JobKind::sessionDigest, i, 0);

    std::mutex mu;
    std::vector<int64_t> claimed;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      TavrelStore& owner = t % 2 ? *a : *b;
      threads.emplace_back([&] {
        while (auto job = nextRunnableJob(owner, 1)) {
          std::lock_guard lock(mu);
          claimed.push_back(*job->id);
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(claimed.size(), size_t{kJobs});
    EXPECT_EQ(std::set<int64_t>(claimed.begin(), claimed.end()).size(), size_t{kJobs});
    a->close();
    b->close();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavrel::store
