#include "store/opening/opening.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/files.h"
#include "store/backups.h"
#include "store/opening/readonly_opening.h"
#include "store/ownership/write_lease_test_support.h"
#include "store/schema/migrator.h"
#include "store/tavrel_store.h"

namespace tavrel::store {
namespace {

using platform::Database;
using testing::LeaseHolderProcess;
using testing::ScratchDir;

template <typename E, typename F>
E errorOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e;
  }
  ADD_FAILURE() << "expected error not thrown";
  throw std::runtime_error("no error");
}

mode_t modeOfOpening(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A database made by our own migrator, stopped after `last` (all of them when empty).
void makeFixture(const std::string& path, const std::string& last = {}) {
  platform::DatabaseQueue queue(path, readWriteConfiguration());
  queue.inDatabase([&](Database& db) {
    if (last.empty()) {
      storeMigrator().migrate(db);
    } else {
      storeMigrator().migrate(db, last);
    }
  });
  queue.close();
}

std::vector<std::string> recorded(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) { return storeMigrator().appliedIdentifiers(db); });
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

const std::vector<std::string>& allIdentifiers() {
  static const std::vector<std::string> ids = storeMigrator().identifiers();
  return ids;
}

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(StoreOpening, SupportDirectoryIsStandardisedAndNothingIsAppended) {
  {
    ScopedEnv env("TAVREL_SUPPORT_DIR", "/tmp/a/../b/./c/");
    EXPECT_EQ(TavrelStore::supportDirectory(), "/tmp/b/c");
    EXPECT_EQ(TavrelStore::defaultURL(), "/tmp/b/c/tavrel.sqlite");
  }
  ScopedEnv empty("TAVREL_SUPPORT_DIR", "");
  ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(TavrelStore::supportDirectory(), "/home/someone/Library/Application Support/Tavrel");
}

TEST(StoreOpening, FreshFileInMissingFoldersIsMigratedWithoutBackup) {
  ScratchDir dir;
  std::string db = dir / "a/b/tavrel.sqlite";
  auto store = TavrelStore::open(db);
  EXPECT_EQ(store->path(), db);
  EXPECT_EQ(recorded(*store), allIdentifiers());
  EXPECT_EQ(recorded(*store).back(), "v57-work-person-rank");
  EXPECT_FALSE(store->lastBackupBeforeMigration());
  EXPECT_FALSE(platform::fileExists(dir / "a/b/backups"));
  EXPECT_EQ(modeOfOpening(dir / "a"), 0700u);
  EXPECT_EQ(modeOfOpening(dir / "a/b"), 0700u);
  EXPECT_EQ(modeOfOpening(db), 0600u);
  EXPECT_EQ(modeOfOpening(db + "-wal"), 0600u);
  EXPECT_EQ(
      store->dbQueue().read([](Database& db) { return *db.fetchString("PRAGMA journal_mode"); }),
      "wal");
}

TEST(StoreOpening, ExistingFolderKeepsItsPermissionsButTheSupportDirectoryIsTightened) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir((dir / "shared").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "shared").c_str(), 0755), 0);
  TavrelStore::open(dir / "shared/tavrel.sqlite")->close();
  EXPECT_EQ(modeOfOpening(dir / "shared"), 0755u);

  ASSERT_EQ(::mkdir((dir / "support").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "support").c_str(), 0755), 0);
  ScopedEnv env("TAVREL_SUPPORT_DIR", dir / "support");
  TavrelStore::open(TavrelStore::defaultURL())->close();
  EXPECT_EQ(modeOfOpening(dir / "support"), 0700u);
}

TEST(StoreOpening, FileLackingAMigrationIsBackedUpThenMigrated) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  makeFixture(db, "v56-work-merged");
  ASSERT_EQ(::chmod(db.c_str(), 0644), 0);

  auto store = TavrelStore::open(db);
  ASSERT_TRUE(store->lastBackupBeforeMigration());
  const std::string backupPath = *store->lastBackupBeforeMigration();
  EXPECT_EQ(platform::parentDirectory(backupPath), dir / "backups");
  std::string name = backupPath.substr(backupPath.rfind('/') + 1);
  EXPECT_EQ(name.rfind(backupNamePrefix(db), 0), 0u) << name;
  EXPECT_EQ(recorded(*store), allIdentifiers());
  EXPECT_EQ(modeOfOpening(db), 0600u);

  // The backup is a standalone verified copy of the file as it was before migrating.
  EXPECT_EQ(modeOfOpening(backupPath), 0600u);
  EXPECT_FALSE(platform::fileExists(backupPath + "-wal"));
  Database copy(backupPath, platform::DatabaseConfiguration{});
  EXPECT_EQ(copy.fetchString("PRAGMA journal_mode"), "delete");
  EXPECT_EQ(storeMigrator().pendingIdentifiers(copy),
            std::vector<std::string>{"v57-work-person-rank"});
}

TEST(StoreOpening, BackupsBeforeMigrationRotateToSeven) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  makeFixture(db, "v56-work-merged");
  {
    platform::DatabaseQueue queue(db, readWriteConfiguration());
    for (int i = 0; i < 8; ++i) backup(queue, db, 100, 1700000000000 + i);
  }
  auto store = TavrelStore::open(db);
  std::vector<std::string> left = filesIn(dir / "backups");
  EXPECT_EQ(left.size(), 7u);
  const std::string newest = *store->lastBackupBeforeMigration();
  EXPECT_NE(std::find(left.begin(), left.end(), newest.substr(newest.rfind('/') + 1)), left.end());
}

// Bad places for a database: each gives a clear error and changes nothing that was there.
TEST(StoreOpening, UnusablePathsFailClearlyAndChangeNothing) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "folder.sqlite");
  { std::ofstream(dir / "plain") << "x"; }
  std::filesystem::create_directories(dir / "locked.sqlite.tavrel-write.lock");
  std::filesystem::create_directories(dir / "odd");
  makeFixture(dir / "odd/tavrel.sqlite");
  ASSERT_EQ(::mkfifo((dir / "odd/tavrel.sqlite-shm").c_str(), 0600), 0);
  std::string tooLong = dir.path();
  for (int i = 0; i < 25; ++i) tooLong += "/" + std::string(200, 'f');
  auto before = testing::folderState(dir.path());

  EXPECT_EQ(
      errorOf<StoreError>([&] { TavrelStore::open(dir / "folder.sqlite"); }),
      StoreError::storageUnavailable(dir / "folder.sqlite", "is a directory, not a database file"));
  EXPECT_EQ(errorOf<StoreError>([&] { TavrelStore::open(dir / "plain/tavrel.sqlite"); }),
            StoreError::storageUnavailable(dir / "plain", std::strerror(ENOTDIR)));
  EXPECT_EQ(
      errorOf<StoreError>([&] { TavrelStore::open(dir / "locked.sqlite"); }),
      StoreError::storageUnavailable(dir / "locked.sqlite", lease_reason::kAdmissionUnavailable));
  EXPECT_THROW(TavrelStore::openReadOnly(dir / "folder.sqlite"), Error);
  // A sidecar SQLite cannot use, for the writer and the reader alike.
  const StoreError oddSidecar = StoreError::storageUnavailable(
      platform::canonicalPath(dir / "odd/tavrel.sqlite-shm"), "is a FIFO, not a database file");
  EXPECT_EQ(errorOf<StoreError>([&] { TavrelStore::open(dir / "odd/tavrel.sqlite"); }), oddSidecar);
  EXPECT_EQ(errorOf<StoreError>([&] { TavrelStore::openReadOnly(dir / "odd/tavrel.sqlite"); }),
            oddSidecar);
  // Folders made on the way to a path the file system refuses are removed again.
  EXPECT_EQ(errorOf<StoreError>([&] { TavrelStore::open(tooLong + "/tavrel.sqlite"); }).reason(),
            std::strerror(ENAMETOOLONG));
  EXPECT_EQ(testing::folderState(dir.path()), before);
}

// A writer refuses a file with a second name before it makes anything beside it: no lock
// file, no "-wal", no "-shm", whichever name or link it is given.
TEST(StoreOpening, HardLinkedFileIsRefusedWithNothingMadeBesideIt) {
  ScratchDir dir;
  const std::string db = dir / "tavrel.sqlite";
  makeFixture(db);
  ASSERT_EQ(::link(db.c_str(), (dir / "second.sqlite").c_str()), 0);
  ASSERT_EQ(::symlink(db.c_str(), (dir / "link.sqlite").c_str()), 0);
  const auto before = testing::folderState(dir.path());
  for (const char* name : {"tavrel.sqlite", "second.sqlite", "link.sqlite"}) {
    SCOPED_TRACE(name);
    const std::string canonical = platform::canonicalPath(dir / name);
    EXPECT_EQ(errorOf<StoreError>([&] { TavrelStore::open(dir / name); }),
              StoreError::storageUnavailable(canonical, lease_reason::kNotOrdinaryFile));
    EXPECT_EQ(testing::folderState(dir.path()), before);
  }
  // With one name again it is an ordinary database.
  std::filesystem::remove(dir / "second.sqlite");
  EXPECT_NO_THROW(TavrelStore::open(db)->close());
}

// An empty path and a path with a NUL byte name no file: every opening refuses them before it
// looks at the file system, rather than opening the working folder or the file named by the
// text before the NUL.
TEST(StoreOpening, PathsThatNameNoFileAreRefusedByEveryOpening) {
  ScratchDir dir;
  const std::string db = dir / "tavrel.sqlite";
  makeFixture(db);
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const auto before = testing::folderState(dir.path());
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {"", kEmptyDatabasePath},
      {db + std::string(1, '\0') + "-copy", kDatabasePathWithNUL},
      {(dir / "new.sqlite") + std::string(1, '\0'), kDatabasePathWithNUL},
      {std::string(1, '\0'), kDatabasePathWithNUL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const StoreError refused = StoreError::invalidArgument(c.reason);
    EXPECT_EQ(errorOf<StoreError>([&] { TavrelStore::open(c.path); }), refused);
    EXPECT_EQ(errorOf<StoreError>([&] { TavrelStore::openReadOnly(c.path); }), refused);
    EXPECT_EQ(testing::folderState(dir.path()), before);
  }
  std::filesystem::current_path(cwd);
}

TEST(StoreOpening, UpToDateOrEmptyRecordTakesNoBackup) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  makeFixture(db);
  EXPECT_FALSE(TavrelStore::open(db)->lastBackupBeforeMigration());

  std::string empty = dir / "empty.sqlite";
  {
    Database raw(empty, platform::DatabaseConfiguration{});
    raw.execute("CREATE TABLE grdb_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
  }
  auto store = TavrelStore::open(empty);
  EXPECT_FALSE(store->lastBackupBeforeMigration());
  EXPECT_EQ(recorded(*store), allIdentifiers());
  EXPECT_FALSE(platform::fileExists(dir / "backups"));
}

TEST(StoreOpening, IdentifiersOfANewerBuildAreKept) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  makeFixture(db);
  {
    Database raw(db, platform::DatabaseConfiguration{});
    raw.execute("INSERT INTO grdb_migrations(identifier) VALUES ('v99-from-the-future')");
  }
  auto store = TavrelStore::open(db);
  EXPECT_FALSE(store->lastBackupBeforeMigration());
  EXPECT_EQ(store->dbQueue().read([](Database& db) {
    return *db.fetchInt64(
        "SELECT COUNT(*) FROM grdb_migrations WHERE identifier = 'v99-from-the-future'");
  }),
            1);
  store->close();
  EXPECT_NO_THROW(TavrelStore::openReadOnly(db));
}

// Files that are not ours, or not databases, are refused and left exactly as they were (not
// even a lock file appears beside them).
TEST(StoreOpening, ForeignCorruptOrTruncatedFilesAreRefusedUntouched) {
  ScratchDir dir;
  std::string foreign = dir / "foreign/notes.sqlite";
  std::filesystem::create_directories(dir / "foreign");
  {
    Database raw(foreign, platform::DatabaseConfiguration{});
    raw.execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)");
    raw.execute("INSERT INTO notes(body) VALUES ('keep me')");
  }
  // Another program's database with an empty record table is not ours either.
  std::string emptyRecord = dir / "foreign/other.sqlite";
  {
    Database raw(emptyRecord, platform::DatabaseConfiguration{});
    raw.execute("CREATE TABLE grdb_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
    raw.execute("CREATE TABLE things (id INTEGER PRIMARY KEY)");
  }
  std::filesystem::create_directories(dir / "broken");
  std::string garbage = dir / "broken/garbage.sqlite";
  { std::ofstream(garbage) << std::string(5000, 'x'); }
  std::string truncated = dir / "broken/truncated.sqlite";
  makeFixture(truncated);
  std::filesystem::resize_file(truncated, 100);

  auto before = testing::folderState(dir.path());
  for (const std::string& path : {foreign, emptyRecord}) {
    auto e = errorOf<StoreError>([&] { TavrelStore::open(path); });
    EXPECT_EQ(e, StoreError::storageUnavailable(path, kForeignDatabase));
  }
  EXPECT_EQ(errorOf<StoreError>([&] { TavrelStore::open(garbage); }),
            StoreError::storageUnavailable(garbage, kNotSQLiteFile));
  auto e = errorOf<platform::DatabaseError>([&] { TavrelStore::open(truncated); });
  EXPECT_TRUE(e.resultCode() == SQLITE_NOTADB || e.resultCode() == SQLITE_CORRUPT)
      << e.description();
  EXPECT_EQ(testing::folderState(dir.path()), before);
}

TEST(StoreOpening, FailingMigrationLogsClosesAndFreesTheLease) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  makeFixture(db);
  // "v1" recorded as missing: running it again meets its own tables and fails.
  {
    Database raw(db, platform::DatabaseConfiguration{});
    raw.execute("DELETE FROM grdb_migrations WHERE identifier = 'v1'");
  }
  static std::vector<std::string> lines;
  lines.clear();
  platform::setLogLevel(platform::LogLevel::debug);
  platform::setLogSink([](platform::LogLevel, std::string_view category, std::string_view message) {
    if (category == "store") lines.emplace_back(message);
  });
  auto e = errorOf<platform::DatabaseError>([&] { TavrelStore::open(db); });
  platform::setLogSink(nullptr);
  platform::setLogLevel(platform::LogLevel::off);
  EXPECT_EQ(lines, std::vector<std::string>{"opening or migrating failed: DatabaseError"});
  // The backup made before migrating stays; the lease is free once the connection closed.
  EXPECT_EQ(filesIn(dir / "backups").size(), 1u);
  auto lease = DatabaseWriteLease::make(db);
  EXPECT_NO_THROW(lease->acquire(0, false));
}

TEST(StoreOpening, CloseTwiceAndEveryLaterCallFails) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  auto store = TavrelStore::open(db);
  store->close();
  store->close();
  auto e = errorOf<StoreError>([&] { store->dbQueue().read([](Database&) {}); });
  EXPECT_EQ(e, StoreError::storageUnavailable(db, "this database owner is closed"));
}

TEST(StoreOpening, InMemoryStoresAreCompleteAndSeparate) {
  auto a = TavrelStore::inMemory();
  auto b = TavrelStore::inMemory();
  EXPECT_EQ(a->path(), ":memory:");
  EXPECT_EQ(recorded(*a), allIdentifiers());
  a->dbQueue().write([](Database& db) { db.execute("CREATE TABLE probe(x)"); });
  EXPECT_FALSE(b->dbQueue().read([](Database& db) { return db.tableExists("probe"); }));

  // The same schema as a database the migrations run on, and the connection's settings.
  Database migrated(":memory:", platform::DatabaseConfiguration{});
  storeMigrator().migrate(migrated);
  auto schemaOf = [](Database& db) {
    std::string all;
    for (auto& row : db.fetchAll("SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY "
                                 "type, name")) {
      for (int i = 0; i < 4; ++i)
        all += row.getOptionalString(static_cast<size_t>(i)).value_or("NULL") + "|";
      all += "\n";
    }
    return all;
  };
  EXPECT_EQ(b->dbQueue().read(schemaOf), schemaOf(migrated));
  b->dbQueue().read([](Database& db) {
    EXPECT_EQ(db.fetchInt64("PRAGMA secure_delete"), 1);
    EXPECT_EQ(db.fetchInt64("PRAGMA synchronous"), 1);  // NORMAL
    EXPECT_EQ(db.fetchInt64("PRAGMA foreign_keys"), 1);
  });
  // It grows past the pages it started with.
  b->dbQueue().write([](Database& db) {
    db.execute("CREATE TABLE big(x)");
    db.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "INSERT INTO big SELECT randomblob(1000) FROM n");
  });
  EXPECT_EQ(
      b->dbQueue().read([](Database& db) { return db.fetchInt64("SELECT COUNT(*) FROM big"); }),
      2000);
}

TEST(StoreOpening, LinkAndDirectOpeningShareTheCanonicalFileAndItsLease) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  std::string link = dir / "link.sqlite";
  auto direct = TavrelStore::open(db);
  ASSERT_EQ(::symlink(db.c_str(), link.c_str()), 0);
  auto viaLink = TavrelStore::open(link);
  EXPECT_EQ(viaLink->dbQueue().handle()->path(), direct->dbQueue().handle()->path());
  std::promise<void> inside;
  std::promise<void> finish;
  auto first = std::async(std::launch::async, [&] {
    direct->dbQueue().write([&](Database&) {
      inside.set_value();
      finish.get_future().wait();
    });
  });
  inside.get_future().wait();
  auto start = std::chrono::steady_clock::now();
  auto second = std::async(std::launch::async, [&] { viaLink->dbQueue().write([](Database&) {}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  finish.set_value();
  first.get();
  second.get();
  EXPECT_GE(testing::secondsSince(start), 0.29);
}

// A retired writer whose close cannot run yet (another process holds the lease) keeps a new
// owner of its path waiting; once it has closed, the new opening goes on.
TEST(StoreOpening, ClosingHandleBlocksANewOwnerUntilItIsReleased) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  auto store = TavrelStore::open(db);
  LeaseHolderProcess holder({"hold", db, "--timeout", "20"});
  ASSERT_EQ(holder.readLine(), "held");
  store->retire();
  store.reset();
  auto start = std::chrono::steady_clock::now();
  auto opening = std::async(std::launch::async, [&] { return TavrelStore::open(db); });
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(opening.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  holder.stop();
  auto reopened = opening.get();
  EXPECT_GE(testing::secondsSince(start), 0.8);
  EXPECT_EQ(recorded(*reopened), allIdentifiers());
}

TEST(StoreOpening, LeaseHeldElsewhereFailsAfterFiveSecondsWithoutAConnection) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  LeaseHolderProcess holder({"hold", db, "--timeout", "20"});
  ASSERT_EQ(holder.readLine(), "held");
  auto start = std::chrono::steady_clock::now();
  auto e = errorOf<StoreError>([&] { TavrelStore::open(db); });
  EXPECT_EQ(e, StoreError::storageUnavailable(db, lease_reason::kBusy));
  EXPECT_GE(testing::secondsSince(start), 4.9);
  EXPECT_FALSE(platform::fileExists(db));
  holder.stop();
}

// ---- Read-only opening

TEST(StoreReadOnly, NeverWritesAndReadsNormally) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  {
    auto store = TavrelStore::open(db);
    store->dbQueue().write([](Database& db) { db.execute("CREATE TABLE probe(x)"); });
    store->close();
  }
  auto before = testing::folderState(dir.path());
  auto store = TavrelStore::openReadOnly(db);
  EXPECT_FALSE(store->dbQueue().handle()->isWritable());
  EXPECT_FALSE(store->lastBackupBeforeMigration());
  EXPECT_TRUE(store->dbQueue().read([](Database& db) { return db.tableExists("probe"); }));
  auto e = errorOf<platform::DatabaseError>([&] {
    store->dbQueue().write([](Database& db) { db.execute("INSERT INTO probe VALUES (1)"); });
  });
  EXPECT_EQ(e.resultCode(), SQLITE_READONLY);
  // The write door still allows TEMP tables (search statistics use them).
  EXPECT_NO_THROW(store->dbQueue().write([](Database& db) {
    db.execute("CREATE TEMP TABLE scratch(x)");
    db.execute("INSERT INTO scratch VALUES (1)");
  }));
  store->close();
  auto after = testing::folderState(dir.path());
  // Nothing of the database changed; the shared-memory index may be touched by any reader.
  for (const auto& [path, state] : before) {
    if (path.ends_with("-shm")) continue;
    EXPECT_EQ(after[path], state) << path;
  }
}

TEST(StoreReadOnly, SchemaBehindListsThePendingIdentifiersAndLeavesTheFile) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  makeFixture(db, "v56-work-merged");
  std::string bare = dir / "bare.sqlite";
  {
    Database raw(bare, platform::DatabaseConfiguration{});
    raw.execute("CREATE TABLE x(y)");
  }
  auto before = testing::folderState(dir.path());
  EXPECT_EQ(errorOf<StoreError>([&] { TavrelStore::openReadOnly(db); }),
            StoreError::schemaBehind({"v57-work-person-rank"}));
  // Another program's file is not a database behind this build.
  EXPECT_EQ(errorOf<StoreError>([&] { TavrelStore::openReadOnly(bare); }),
            StoreError::storageUnavailable(bare, kForeignDatabase));
  // The databases are as they were. (A read-only connection may make the empty "-wal" and
  // the "-shm" index of a WAL file; they hold no data.)
  auto after = testing::folderState(dir.path());
  for (const auto& [path, state] : before) EXPECT_EQ(after[path], state) << path;
  if (after.count(db + "-wal")) {
    EXPECT_EQ(std::get<4>(after[db + "-wal"]), 0);
  }
}

// The sidecars that a refused read-only opening made are removed again, but only while no
// other connection uses the database.
TEST(StoreReadOnly, RefusalRemovesTheSidecarsItMadeUnlessTheDatabaseIsInUse) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  makeFixture(db, "v56-work-merged");
  ASSERT_FALSE(platform::fileExists(db + "-wal"));
  const std::string bytes = platform::readWholeFile(db);
  {
    // Another connection holds the database open: its sidecars stay.
    Database other(db, platform::DatabaseConfiguration{});
    other.fetchInt64("SELECT COUNT(*) FROM grdb_migrations");
    EXPECT_EQ(errorOf<StoreError>([&] { TavrelStore::openReadOnly(db); }),
              StoreError::schemaBehind({"v57-work-person-rank"}));
    EXPECT_TRUE(platform::fileExists(db + "-shm"));
    EXPECT_EQ(other.fetchInt64("SELECT COUNT(*) FROM grdb_migrations"),
              static_cast<int64_t>(allIdentifiers().size() - 1));
  }
  EXPECT_EQ(errorOf<StoreError>([&] { TavrelStore::openReadOnly(db); }),
            StoreError::schemaBehind({"v57-work-person-rank"}));
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"tavrel.sqlite"});
  EXPECT_EQ(platform::readWholeFile(db), bytes);
}

TEST(StoreReadOnly, MissingDatabaseFailsWithCannotOpen) {
  ScratchDir dir;
  auto e =
      errorOf<SQLiteReadOnlyOpenFailure>([&] { TavrelStore::openReadOnly(dir / "none.sqlite"); });
  EXPECT_EQ(e.code(), SQLITE_CANTOPEN);
  EXPECT_EQ(e.description(), "no database to open read-only");
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{});
}

// The bootstrap is driven by a body that reports cannot-open until the sidecars exist, as a
// read-only connection does on platforms that cannot open a WAL file without them.
struct ColdWAL {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  ColdWAL() {
    makeFixture(db);
    EXPECT_FALSE(platform::fileExists(db + "-wal"));
    EXPECT_FALSE(platform::fileExists(db + "-shm"));
  }
  int calls = 0;
  int body() {
    ++calls;
    if (!platform::fileExists(db + "-shm")) {
      throw platform::DatabaseError(SQLITE_CANTOPEN, "unable to open database file");
    }
    return 42;
  }
  bool leaseFree() {
    auto lease = DatabaseWriteLease::make(db);
    try {
      lease->acquire(0, false);
      return true;
    } catch (const StoreOwnershipError&) {
      return false;
    }
  }
};

TEST(StoreReadOnly, ColdWALIsBootstrappedUnderTheLease) {
  ColdWAL cold;
  std::vector<std::string> seen;
  ReadOnlyOpeningHooks hooks;
  hooks.beforeBootstrap = [&] { seen.push_back("before"); };
  hooks.afterBootstrapOpen = [&] {
    seen.push_back("open");
    EXPECT_FALSE(cold.leaseFree());
  };
  hooks.afterWarmUp = [&](int rc) { seen.push_back("warm " + std::to_string(rc)); };
  EXPECT_EQ(withReadOnlyOpening(cold.db, hooks, [&] { return cold.body(); }), 42);
  EXPECT_EQ(cold.calls, 3);
  EXPECT_EQ(seen, (std::vector<std::string>{"before", "open", "warm 0"}));
  EXPECT_TRUE(platform::fileExists(cold.db + "-wal"));
  EXPECT_TRUE(cold.leaseFree());
  EXPECT_EQ(StoreRetirementCoordinator::shared().snapshot({cold.db}).ownerIDs.size(), 0u);
}

TEST(StoreReadOnly, BootstrapRefusals) {
  {  // A journal beside the file: the cold error, and no native connection.
    ColdWAL cold;
    { std::ofstream(cold.db + "-journal") << ""; }
    bool opened = false;
    ReadOnlyOpeningHooks hooks;
    hooks.afterBootstrapOpen = [&] { opened = true; };
    auto e = errorOf<platform::DatabaseError>(
        [&] { withReadOnlyOpening(cold.db, hooks, [&] { return cold.body(); }); });
    EXPECT_EQ(e.extendedResultCode(), SQLITE_CANTOPEN);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(cold.leaseFree());
  }
  {  // The checkpoint switch refused: SQLite's code, and the connection closed under the lease.
    ColdWAL cold;
    ReadOnlyOpeningHooks hooks;
    hooks.configureNoCheckpoint = [](sqlite3*) { return 1; };
    auto e = errorOf<SQLiteReadOnlyOpenFailure>(
        [&] { withReadOnlyOpening(cold.db, hooks, [&] { return cold.body(); }); });
    EXPECT_EQ(e.code(), 1);
    EXPECT_TRUE(cold.leaseFree());
    EXPECT_EQ(StoreRetirementCoordinator::shared().snapshot({cold.db}).ownerIDs.size(), 0u);
  }
  {  // A deferred close: the bootstrap goes to the registry, which closes it later.
    ColdWAL cold;
    std::atomic<int> asked{0};
    ReadOnlyOpeningHooks hooks;
    hooks.mayClose = [&] { return ++asked > 2; };
    auto e = errorOf<StoreError>(
        [&] { withReadOnlyOpening(cold.db, hooks, [&] { return cold.body(); }); });
    EXPECT_EQ(e,
              StoreError::storageUnavailable(cold.db, "synthetic native bootstrap close deferred"));
    auto snapshot = StoreRetirementCoordinator::shared().snapshot({cold.db});
    EXPECT_TRUE(snapshot.wait(10));
    EXPECT_NO_THROW(TavrelStore::open(cold.db));
  }
}

}  // namespace
}  // namespace tavrel::store
