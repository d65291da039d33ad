#include "store/backups.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "platform/files.h"
#include "store/ownership/write_lease_test_support.h"
#include "store/store_error_test_support.h"
#include "store/tavrel_store.h"

namespace tavrel::store {
namespace {

using platform::Database;
using testing::ScratchDir;
using testing::storeErrorOf;

// A WAL database with a few rows, some of them only in its "-wal".
struct Source {
  ScratchDir dir;
  std::string path = dir / "tavrel.sqlite";
  platform::DatabaseQueue queue{path, [] {
                                  auto c = TavrelStore::ownedDatabaseConfiguration();
                                  c.prepareDatabase.push_back([](Database& db) {
                                    db.fetchString("PRAGMA journal_mode = WAL");
                                  });
                                  return c;
                                }()};
  Source() {
    queue.write([](Database& db) {
      db.execute("CREATE TABLE t(x)");
      for (int i = 0; i < 5; ++i) db.execute("INSERT INTO t VALUES (?)", {int64_t{i}});
    });
  }
  std::vector<std::string> backups() {
    std::vector<std::string> names;
    std::string folder = dir / "backups";
    if (!platform::isDirectory(folder)) return names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  bool copyFolderLeft(const std::string& folder) {
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      if (e.path().filename().string().rfind(kCopyFolderPrefix, 0) == 0) return true;
    }
    return false;
  }
};

constexpr int64_t kNow = 1765843200123;  // 2025-12-16 00:00:00.123 UTC

TEST(Backup, NameCarriesThePathHashTheUTCTimeAndAUUID) {
  Source s;
  std::string a = backup(s.queue, s.path, 7, kNow);
  std::string b = backup(s.queue, s.path, 7, kNow);
  EXPECT_NE(a, b);
  const std::regex shape(s.dir.path() +
                         "/backups/tavrel-[0-9a-f]{64}-20251216-000000-123-[0-9A-F-]{36}\\.sqlite");
  EXPECT_TRUE(std::regex_match(a, shape)) << a;
  // The hash is of the resolved path: a backup through a link is a backup of the same file.
  std::string link = s.dir / "link.sqlite";
  ASSERT_EQ(::symlink(s.path.c_str(), link.c_str()), 0);
  EXPECT_EQ(backupNamePrefix(link), backupNamePrefix(s.path));
  struct stat st {};
  ASSERT_EQ(::stat((s.dir / "backups").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Backup, PublishedCopyIsSelfContainedAndHoldsTheWALRows) {
  Source s;
  std::string copy = backup(s.queue, s.path, 7, kNow);
  EXPECT_FALSE(platform::fileExists(copy + "-wal"));
  EXPECT_FALSE(platform::fileExists(copy + "-shm"));
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Database db(copy, platform::DatabaseConfiguration{});
  EXPECT_EQ(db.fetchString("PRAGMA journal_mode"), "delete");
  EXPECT_EQ(db.fetchInt64("SELECT COUNT(*) FROM t"), 5);
  EXPECT_FALSE(s.copyFolderLeft(s.dir / "backups"));
}

TEST(Backup, KeepBelowOneOrNoFileRefusedBeforeAnythingIsMade) {
  Source s;
  auto before = testing::folderState(s.dir.path());
  EXPECT_EQ(storeErrorOf([&] { backup(s.queue, s.path, 0, kNow); }),
            StoreError::storageUnavailable(s.path, "at least one recovery copy must be retained"));
  for (const char* path : {"", ":memory:", "file::memory:?cache=shared"}) {
    EXPECT_EQ(storeErrorOf([&] { backup(s.queue, path, 7, kNow); }),
              StoreError::storageUnavailable(path, "not a file; nothing to back up"));
  }
  EXPECT_EQ(testing::folderState(s.dir.path()), before);
}

TEST(Backup, RotationKeepsTheNewestOfThisDatabaseOnly) {
  Source s;
  Source other;  // another database whose backups share the folder
  std::string folder = s.dir / "backups";
  std::vector<std::string> mine;
  for (int i = 0; i < 3; ++i) mine.push_back(backup(s.queue, s.path, 7, kNow + i));
  std::filesystem::create_directories(folder);
  std::string foreignHash = "tavrel-" + std::string(64, 'a') +
                            "-20250101-000000-000-00000000-0000-4000-8000-000000000000.sqlite";
  { std::ofstream(folder + "/" + foreignHash) << "x"; }
  { std::ofstream(folder + "/notes.txt") << "x"; }
  std::string lookalike =
      backupNamePrefix(s.path) + "20200101-000000-000-00000000-0000-4000-8000-000000000001.sqlite";
  ASSERT_EQ(::symlink("/nonexistent", (folder + "/" + lookalike).c_str()), 0);

  std::string newest = backup(s.queue, s.path, 2, kNow + 9);
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    left.insert(e.path().filename().string());
  }
  auto name = [](const std::string& p) { return p.substr(p.rfind('/') + 1); };
  EXPECT_EQ(left, (std::set<std::string>{name(mine[2]), name(newest), foreignHash, "notes.txt",
                                         lookalike}));

  backup(s.queue, s.path, 1, kNow + 10);
  size_t ofThisDatabase = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::string n = e.path().filename().string();
    if (n.rfind(backupNamePrefix(s.path), 0) == 0 && !e.is_symlink()) ++ofThisDatabase;
  }
  EXPECT_EQ(ofThisDatabase, 1u);
}

TEST(Backup, SymlinkedBackupFolderAndHeldLockAreRefused) {
  Source s;
  ScratchDir elsewhere;
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (s.dir / "backups").c_str()), 0);
  EXPECT_EQ(
      storeErrorOf([&] { backup(s.queue, s.path, 7, kNow); }),
      StoreError::storageUnavailable(s.dir / "backups", "backup directory must not be a symlink"));
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
  ::unlink((s.dir / "backups").c_str());

  // The lock is per open file, so a second open in this process stands in for another one.
  RecoveryBackupLock held(s.dir.path());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(storeErrorOf([&] { backup(s.queue, s.path, 7, kNow); }),
            StoreError::storageUnavailable(s.dir / kBackupLockName,
                                           "another backup has not released its lock"));
  EXPECT_GE(testing::secondsSince(start), 4.9);
  EXPECT_FALSE(platform::fileExists(s.dir / "backups"));
}

TEST(RecoveryCopy, RefusesTargetsThatWouldHurtTheSourceOrCannotBePublishedCleanly) {
  Source s;
  std::string link = s.dir / "link.sqlite";
  ASSERT_EQ(::symlink(s.path.c_str(), link.c_str()), 0);
  std::string hard = s.dir / "hard.sqlite";
  ASSERT_EQ(::link(s.path.c_str(), hard.c_str()), 0);
  std::string folderTarget = s.dir / "folder";
  std::filesystem::create_directories(folderTarget);
  std::string existing = s.dir / "existing.sqlite";
  { std::ofstream(existing) << "old"; }
  std::string journaled = s.dir / "fresh.sqlite";
  { std::ofstream(journaled + "-journal") << ""; }

  const struct {
    std::string target;
    bool replace;
    const char* reason;
  } cases[] = {
      {s.path, true, "recovery copy cannot replace its source or sidecars"},
      {link, true, "recovery copy cannot replace its source or sidecars"},
      {s.path + "-wal", true, "recovery copy cannot replace its source or sidecars"},
      {hard, true, "recovery destination aliases its source"},
      {existing, false, "recovery destination is not replaceable"},
      {folderTarget, true, "recovery destination is not replaceable"},
      {journaled, true, "recovery destination has SQLite sidecars"},
  };
  auto before = testing::folderState(s.dir.path());
  for (const auto& c : cases) {
    EXPECT_EQ(storeErrorOf([&] { recoveryCopy(s.queue, s.path, c.target, c.replace); }),
              StoreError::storageUnavailable(c.target, c.reason))
        << c.target;
  }
  EXPECT_EQ(testing::folderState(s.dir.path()), before);
}

TEST(RecoveryCopy, ReplacesWhenAskedAndStopsCleanlyAtAFailingStep) {
  Source s;
  std::string target = s.dir / "copy.sqlite";
  { std::ofstream(target) << "old"; }
  std::vector<RecoveryCopyStep> steps;
  recoveryCopy(s.queue, s.path, target, true,
               [&](RecoveryCopyStep step) { steps.push_back(step); });
  EXPECT_EQ(steps, (std::vector<RecoveryCopyStep>{
                       RecoveryCopyStep::started, RecoveryCopyStep::copied,
                       RecoveryCopyStep::verified, RecoveryCopyStep::synchronized}));
  EXPECT_EQ(
      Database(target, platform::DatabaseConfiguration{}).fetchInt64("SELECT COUNT(*) FROM t"), 5);

  std::string second = s.dir / "second.sqlite";
  struct Stop {};
  for (RecoveryCopyStep at : {RecoveryCopyStep::started, RecoveryCopyStep::copied,
                              RecoveryCopyStep::verified, RecoveryCopyStep::synchronized}) {
    EXPECT_THROW(recoveryCopy(s.queue, s.path, second, false,
                              [&](RecoveryCopyStep step) {
                                if (step == at) throw Stop{};
                              }),
                 Stop);
    EXPECT_FALSE(platform::fileExists(second));
    EXPECT_FALSE(s.copyFolderLeft(s.dir.path()));
  }
}

TEST(RecoveryCopy, StoreQueueFormRefusesAClosedOwnerBeforeTouchingFiles) {
  ScratchDir dir;
  auto store = TavrelStore::open(dir / "tavrel.sqlite");
  store->close();
  auto before = testing::folderState(dir.path());
  EXPECT_EQ(storeErrorOf([&] { backup(store->dbQueue(), store->path(), 7, kNow); }),
            StoreError::storageUnavailable(dir / "tavrel.sqlite", "this database owner is closed"));
  EXPECT_EQ(testing::folderState(dir.path()), before);
}

}  // namespace
}  // namespace tavrel::store
