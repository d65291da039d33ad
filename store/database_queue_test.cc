#include "store/database_queue.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/files.h"
#include "store/ownership/write_lease_test_support.h"
#include "store/store_error_test_support.h"
#include "store/store_write_lease.h"

namespace tavrel::store {
namespace {

using platform::Database;
using platform::DatabaseQueue;
using testing::LeaseHolderProcess;
using testing::ScratchDir;
using testing::storeErrorOf;

// A leased queue over a database with one table `t(x)`.
std::shared_ptr<StoreDatabaseQueue> leasedQueue(const std::string& path,
                                                std::function<void()> closeFault = nullptr) {
  auto lease = std::make_shared<StoreWriteLease>(path);
  auto raw =
      std::make_unique<DatabaseQueue>(lease->canonicalPath(), platform::DatabaseConfiguration{});
  raw->write([](Database& db) { db.execute("CREATE TABLE IF NOT EXISTS t(x INTEGER)"); });
  lease->bindOpenedDatabase();
  auto handle = std::make_shared<StoreDatabaseHandle>(std::move(raw), lease, std::move(closeFault));
  return std::make_shared<StoreDatabaseQueue>(handle);
}

std::shared_ptr<StoreDatabaseQueue> memoryQueue(std::function<void()> closeFault = nullptr) {
  auto raw = std::make_unique<DatabaseQueue>(":memory:", platform::DatabaseConfiguration{});
  raw->write([](Database& db) { db.execute("CREATE TABLE t(x INTEGER)"); });
  return std::make_shared<StoreDatabaseQueue>(
      std::make_shared<StoreDatabaseHandle>(std::move(raw), nullptr, std::move(closeFault)));
}

int64_t rowCount(StoreDatabaseQueue& q) {
  return q.read([](Database& db) { return *db.fetchInt64("SELECT COUNT(*) FROM t"); });
}

TEST(StoreErrorValue, EqualityComparesCaseAndEveryPayload) {
  EXPECT_EQ(StoreError::notFound("jobs", 7), StoreError::notFound("jobs", 7));
  EXPECT_FALSE(StoreError::notFound("jobs", 7) == StoreError::notFound("jobs", 8));
  EXPECT_FALSE(StoreError::notFound("jobs", 7) == StoreError::missingID("jobs"));
  EXPECT_EQ(StoreError::schemaBehind({"a", "b"}), StoreError::schemaBehind({"a", "b"}));
  EXPECT_FALSE(StoreError::schemaBehind({"a", "b"}) == StoreError::schemaBehind({"b", "a"}));
  EXPECT_FALSE(StoreError::storageUnavailable("/p", "r") ==
               StoreError::storageUnavailable("/q", "r"));
}

TEST(StoreErrorValue, RendersCaseNameAndLabelledPayload) {
  const std::pair<StoreError, std::string> cases[] = {
      {StoreError::storageUnavailable("/d/tavrel.sqlite", "this database owner is closed"),
       "storageUnavailable(path: \"/d/tavrel.sqlite\", reason: \"this database owner is closed\")"},
      {StoreError::notFound("jobs", -7), "notFound(table: \"jobs\", id: -7)"},
      {StoreError::builtinExclusion(3), "builtinExclusion(id: 3)"},
      {StoreError::missingID("sessions"), "missingID(table: \"sessions\")"},
      {StoreError::invalidArgument("say \"hi\""), "invalidArgument(reason: \"say \\\"hi\\\"\")"},
      {StoreError::schemaBehind({"v56-work-merged", "v57-work-person-rank"}),
       "schemaBehind(pending: [\"v56-work-merged\", \"v57-work-person-rank\"])"},
      {StoreError::schemaBehind({}), "schemaBehind(pending: [])"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.description(), text);
    EXPECT_EQ(std::string(error.what()), text);
  }
  EXPECT_EQ(StoreError::missingID("x").typeName(), "StoreError");
}

TEST(StoreDatabaseQueue, ClosedOrRetiredOwnerRefusesEveryDoorWithoutRunningTheBody) {
  ScratchDir dir;
  for (bool closeIt : {false, true}) {
    auto q = leasedQueue(dir / (closeIt ? "c.sqlite" : "r.sqlite"));
    if (closeIt) {
      q->handle()->close(1.0);
    } else {
      EXPECT_TRUE(q->handle()->retire());
    }
    const auto expected = StoreError::storageUnavailable(q->handle()->path(), kOwnerClosed);
    bool ran = false;
    EXPECT_EQ(storeErrorOf([&] { q->read([&](Database&) { ran = true; }); }), expected);
    EXPECT_EQ(storeErrorOf([&] { q->write([&](Database&) { ran = true; }); }), expected);
    EXPECT_EQ(storeErrorOf([&] { q->writeWithoutTransaction([&](Database&) { ran = true; }); }),
              expected);
    EXPECT_EQ(storeErrorOf([&] { q->withExclusive([&](DatabaseQueue&) { ran = true; }); }),
              expected);
    EXPECT_FALSE(ran);
  }
}

TEST(StoreDatabaseQueue, ReadWaitingBehindAWriteFailsOnceTheOwnerIsRetired) {
  auto q = memoryQueue();
  std::promise<void> writing;
  std::promise<void> finish;
  auto writer = std::async(std::launch::async, [&] {
    q->write([&](Database& db) {
      db.execute("INSERT INTO t(x) VALUES (1)");
      writing.set_value();
      finish.get_future().wait();
    });
  });
  writing.get_future().wait();
  std::atomic<bool> ran{false};
  auto reader = std::async(std::launch::async, [&] {
    return storeErrorOf([&] { q->read([&](Database&) { ran = true; }); });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the read is queued
  q->handle()->retire();
  finish.set_value();
  writer.get();
  EXPECT_EQ(reader.get(), StoreError::storageUnavailable(":memory:", kOwnerClosed));
  EXPECT_FALSE(ran);
}

TEST(StoreDatabaseQueue, WriteThatThrowsRollsBackAndRethrowsTheBodysError) {
  ScratchDir dir;
  auto q = leasedQueue(dir / "db.sqlite");
  struct BodyError {};
  EXPECT_THROW(q->write([](Database& db) {
    db.execute("INSERT INTO t(x) VALUES (1)");
    throw BodyError{};
  }),
               BodyError);
  EXPECT_EQ(rowCount(*q), 0);
  // The lease was released: another write gets it at once.
  EXPECT_EQ(q->write([](Database& db) {
    db.execute("INSERT INTO t(x) VALUES (2)");
    return db.changesCount();
  }),
            1);
  EXPECT_EQ(rowCount(*q), 1);
}

TEST(StoreDatabaseQueue, ReadBodyCannotWrite) {
  auto q = memoryQueue();
  try {
    q->read([](Database& db) { db.execute("INSERT INTO t(x) VALUES (1)"); });
    FAIL() << "the read wrote";
  } catch (const platform::DatabaseError& e) {
    EXPECT_EQ(e.resultCode(), SQLITE_READONLY);
  }
  EXPECT_EQ(rowCount(*q), 0);
}

TEST(StoreDatabaseQueue, InMemoryStoreWritesWithoutALockFile) {
  ScratchDir dir;
  auto before = testing::folderState(dir.path());
  auto q = memoryQueue();
  q->write([](Database& db) { db.execute("INSERT INTO t(x) VALUES (1)"); });
  q->writeWithoutTransaction([](Database& db) { db.execute("INSERT INTO t(x) VALUES (2)"); });
  EXPECT_EQ(q->withExclusive([](DatabaseQueue& raw) {
    return raw.read([](Database& db) { return *db.fetchInt64("SELECT SUM(x) FROM t"); });
  }),
            3);
  EXPECT_FALSE(q->handle()->isWritable());
  EXPECT_EQ(testing::folderState(dir.path()), before);
}

TEST(StoreDatabaseQueue, WriteWaitsForAnotherProcesssLeaseWhileReadsGoOn) {
  ScratchDir dir;
  std::string db = dir / "db.sqlite";
  auto q = leasedQueue(db);
  LeaseHolderProcess holder({"hold", db, "--timeout", "20"});
  ASSERT_EQ(holder.readLine(), "held");

  auto start = std::chrono::steady_clock::now();
  std::atomic<bool> ran{false};
  auto writer = std::async(std::launch::async, [&] {
    return storeErrorOf([&] { q->write([&](Database&) { ran = true; }); });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(rowCount(*q), 0);  // reads are not blocked by the waiting writer
  StoreError error = writer.get();
  double waited = testing::secondsSince(start);
  EXPECT_EQ(error, StoreError::storageUnavailable(q->handle()->path(), lease_reason::kBusy));
  EXPECT_GE(waited, 4.9);
  EXPECT_FALSE(ran);
  holder.stop();
  EXPECT_EQ(holder.wait(), 0);
}

TEST(StoreDatabaseHandle, ConcurrentCloseFailsAtOnceWhileTheFirstGoesOn) {
  std::promise<void> inFault;
  std::promise<void> release;
  auto released = release.get_future().share();
  auto q = memoryQueue([&] {
    inFault.set_value();
    released.wait();
  });
  auto first = std::async(std::launch::async, [&] { q->handle()->close(0); });
  inFault.get_future().wait();
  EXPECT_EQ(storeErrorOf([&] { q->handle()->close(0); }),
            StoreError::storageUnavailable(":memory:", kCloseAlreadyRunning));
  release.set_value();
  first.get();
  EXPECT_TRUE(q->handle()->isClosed());
  q->handle()->close(0);  // closed already: nothing to do
}

TEST(StoreDatabaseHandle, FailedCloseKeepsTheHandleOpenAndCanBeRetried) {
  int attempts = 0;
  auto q = memoryQueue([&] {
    if (++attempts == 1) throw StoreError::invalidArgument("injected");
  });
  EXPECT_EQ(storeErrorOf([&] { q->handle()->close(0); }), StoreError::invalidArgument("injected"));
  EXPECT_FALSE(q->handle()->isClosed());
  EXPECT_EQ(rowCount(*q), 0);  // still usable: a failed close does not retire
  q->handle()->close(0);
  EXPECT_TRUE(q->handle()->isClosed());
  EXPECT_TRUE(q->handle()->raw().isClosed());
}

TEST(StoreDatabaseHandle, CloseOfARemovedDatabaseGoesWithoutTheLeaseOnlyWhenBothFilesAreGone) {
  ScratchDir dir;
  std::string db = dir / "db.sqlite";
  auto q = leasedQueue(db);
  LeaseHolderProcess holder({"hold", db, "--timeout", "20"});
  ASSERT_EQ(holder.readLine(), "held");

  // Only the database file gone: the close still needs the lease, which is held elsewhere.
  ASSERT_EQ(::unlink(db.c_str()), 0);
  EXPECT_EQ(storeErrorOf([&] { q->handle()->close(0); }),
            StoreError::storageUnavailable(q->handle()->path(), lease_reason::kBusy));
  EXPECT_FALSE(q->handle()->isClosed());

  // The lock file gone too: nobody can be writing this file, so the connection closes.
  ASSERT_EQ(::unlink((db + kWriteLockSuffix).c_str()), 0);
  q->handle()->close(0);
  EXPECT_TRUE(q->handle()->isClosed());
  holder.stop();
  holder.wait();
}

TEST(StoreDatabaseHandle, ParkedPermitIsReleasedOnlyAfterTheConnectionClosed) {
  ScratchDir dir;
  std::string db = dir / "db.sqlite";
  int attempts = 0;
  auto q = leasedQueue(db, [&] {
    if (++attempts == 1) throw StoreError::invalidArgument("injected");
  });
  q->handle()->parkPermit(q->handle()->lease()->acquire(1.0));
  // The parked permit is the lease: closing must not ask for it (which would wait for itself).
  EXPECT_THROW(q->handle()->close(0), StoreError);
  auto other = std::make_shared<StoreWriteLease>(db);
  EXPECT_THROW(other->acquire(0), StoreError);  // still parked after the failed attempt
  q->handle()->close(0);
  EXPECT_TRUE(q->handle()->isClosed());
  EXPECT_NO_THROW(other->acquire(0));
}

TEST(StoreDatabaseHandle, AnswersAsARetiringHandle) {
  ScratchDir dir;
  std::string link = dir / "link.sqlite";
  std::string real = dir / "real.sqlite";
  auto q = leasedQueue(real);
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  auto viaLink = leasedQueue(link);
  EXPECT_EQ(viaLink->handle()->path(), real);
  EXPECT_EQ(viaLink->handle()->ownershipPaths(), std::vector<std::string>{real});
  EXPECT_TRUE(viaLink->handle()->isWritable());
  EXPECT_NE(viaLink->handle()->id(), q->handle()->id());
  EXPECT_TRUE(viaLink->handle()->retire());
  viaLink->handle()->close(1.0);
  EXPECT_FALSE(viaLink->handle()->retire());
}

}  // namespace
}  // namespace tavrel::store
