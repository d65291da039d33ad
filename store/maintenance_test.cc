#include "store/maintenance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files.h"
#include "store/ownership/write_lease_test_support.h"
#include "store/store_error_test_support.h"

namespace tavrel::store {
namespace {

using platform::Database;
using testing::LeaseHolderProcess;
using testing::ScratchDir;
using testing::storeErrorOf;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

void addSessionAndSnapshot(TavrelStore& store, int64_t at, bool open) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO sessions (started_at, ended_at, app_bundle_id, key) VALUES (?, ?, 'a', 'k')",
        {at, open ? platform::DatabaseValue{} : platform::DatabaseValue{at + 1}});
    db.execute(
        "INSERT INTO snapshots (session_id, captured_at, last_seen_at, duration_ms, app_bundle_id, "
        "app_name, text, text_hash) VALUES (?, ?, ?, 0, 'a', 'A', 'text', 'h')",
        {db.lastInsertedRowID(), at, at});
  });
}

TEST(Maintenance, HealthyStoreChecksCountsAndSizes) {
  auto store = TavrelStore::inMemory();
  EXPECT_EQ(quickCheck(*store), "ok");
  EXPECT_EQ(counts(*store), (StoreCounts{0, 0}));
  addSessionAndSnapshot(*store, 1000, false);
  addSessionAndSnapshot(*store, 2000, true);
  EXPECT_EQ(counts(*store), (StoreCounts{2, 2}));
  int64_t pages = store->dbQueue().read([](Database& db) {
    return *db.fetchInt64("PRAGMA page_count") * *db.fetchInt64("PRAGMA page_size");
  });
  EXPECT_EQ(pageBytes(*store), pages);
  EXPECT_EQ(databaseSizeBytes(*store), pages);
}

TEST(Maintenance, QuickCheckReportsAtMostEightProblems) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  {
    auto store = TavrelStore::open(db);
    store->dbQueue().write([](Database& db) {
      db.execute("CREATE TABLE damaged (x TEXT)");
      for (int i = 0; i < 12; ++i) db.execute("INSERT INTO damaged VALUES (NULL)");
    });
    checkpoint(*store);
    store->close();
  }
  // Declare the column NOT NULL behind SQLite's back: twelve rows now break the declaration.
  {
    Database raw(db, platform::DatabaseConfiguration{});
    raw.execute("PRAGMA writable_schema = ON");
    raw.execute(
        "UPDATE sqlite_schema SET sql = 'CREATE TABLE damaged (x TEXT NOT NULL)' "
        "WHERE name = 'damaged'");
  }
  auto store = TavrelStore::openReadOnly(db);
  std::string report = quickCheck(*store);
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 7) << report;
}

TEST(Maintenance, CheckpointAndVacuumOfAFileStore) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  auto store = TavrelStore::open(db);
  addSessionAndSnapshot(*store, 1000, false);
  EXPECT_GE(checkpoint(*store), 0);
  EXPECT_EQ(checkpoint(*store), checkpoint(*store));  // nothing new to copy
  ASSERT_EQ(::chmod(db.c_str(), 0644), 0);
  vacuum(*store);
  EXPECT_EQ(modeOf(db), 0600u);
  EXPECT_EQ(counts(*store), (StoreCounts{1, 1}));
  struct stat wal {};
  ASSERT_EQ(::stat((db + "-wal").c_str(), &wal), 0);
  EXPECT_EQ(databaseSizeBytes(*store), pageBytes(*store) + wal.st_size);
}

TEST(Maintenance, WritesWaitForTheLeaseAndAClosedOwnerTouchesNothing) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  auto store = TavrelStore::open(db);
  {
    LeaseHolderProcess holder({"hold", db, "--timeout", "20"});
    ASSERT_EQ(holder.readLine(), "held");
    ASSERT_EQ(::chmod(db.c_str(), 0644), 0);
    EXPECT_EQ(storeErrorOf([&] { vacuum(*store); }),
              StoreError::storageUnavailable(db, lease_reason::kBusy));
    EXPECT_EQ(modeOf(db), 0644u);
    holder.stop();
  }
  store->close();
  auto before = testing::folderState(dir.path());
  EXPECT_EQ(storeErrorOf([&] { vacuum(*store); }),
            StoreError::storageUnavailable(db, "this database owner is closed"));
  EXPECT_EQ(testing::folderState(dir.path()), before);
}

TEST(Maintenance, AutomationDeliveriesCountFinishedRunsFromTheInstantOn) {
  auto store = TavrelStore::inMemory();
  store->dbQueue().write([](Database& db) {
    db.execute(
        "INSERT INTO automations (id, name, where_run, trigger_kind, instruction, budgets_json, "
        "delivery_kind, created_at, updated_at) VALUES (1, 'n', 'local', 'manual', 'i', '{}', "
        "'none', 0, 0)");
  });
  const std::pair<int64_t, const char*> runs[] = {{999, "ok"},       {1000, "ok"},
                                                  {1000, "failed"},  {1500, "running"},
                                                  {2000, "skipped"}, {3000, "failed"}};
  for (const auto& run : runs) {
    const auto& at = run.first;
    const auto& status = run.second;
    store->dbQueue().write([&](Database& db) {
      db.execute("INSERT INTO automation_runs (automation_id, ran_at, status) VALUES (1, ?, ?)",
                 {at, std::string(status)});
    });
  }
  EXPECT_EQ(automationDeliveryCount(*store, 1000), 3);
  EXPECT_EQ(automationDeliveryCount(*store, 3001), 0);
}

}  // namespace
}  // namespace tavrel::store
