#include "store/opening/readonly_opening.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/database.h"
#include "platform/files.h"
#include "platform/uuid.h"
#include "store/close_coordinator.h"
#include "store/opening/opening.h"
#include "store/ownership/lock_file.h"
#include "store/schema/migrator.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

namespace {

constexpr const char* kCloseRunning = "native read-only bootstrap close is already running";
constexpr const char* kCloseDeferred = "synthetic native bootstrap close deferred";

[[noreturn]] void nativeFailure(sqlite3* db, int code) {
  throw SQLiteReadOnlyOpenFailure(code, db ? sqlite3_errmsg(db) : "native SQLite open failed");
}

// True when none of the database's "-wal", "-shm" and "-journal" files exists (links are
// described, not followed).
bool sidecarsAbsent(const std::string& path) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    struct stat st {};
    if (::lstat((path + suffix).c_str(), &st) == 0 || errno != ENOENT) return false;
  }
  return true;
}

}  // namespace

bool isCannotOpenError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const platform::DatabaseError& e) {
    return e.extendedResultCode() == SQLITE_CANTOPEN ||
           (e.extendedResultCode() & 0xff) == SQLITE_READONLY;
  } catch (const SQLiteReadOnlyOpenFailure& e) {
    return e.code() == SQLITE_CANTOPEN;
  } catch (...) {
    return false;
  }
}

// ---- The bootstrap connection

ReadOnlyWALBootstrap::ReadOnlyWALBootstrap(std::shared_ptr<StoreWriteLease> lease,
                                           std::function<bool()> mayClose)
    : id_(platform::makeUUID()),
      path_(lease->canonicalPath()),
      lease_(std::move(lease)),
      mayClose_(std::move(mayClose)) {}

ReadOnlyWALBootstrap::~ReadOnlyWALBootstrap() {
  // Only reached once the registry or the opener has let go of it; a connection still open
  // here failed every close, and SQLite frees it once its statements are gone.
  if (handle_) sqlite3_close_v2(handle_);
}

bool ReadOnlyWALBootstrap::retire() {
  std::lock_guard<std::mutex> lock(closing_);
  return handle_ != nullptr;
}

bool ReadOnlyWALBootstrap::isOpen() {
  std::lock_guard<std::mutex> lock(closing_);
  return handle_ != nullptr;
}

void ReadOnlyWALBootstrap::open(const std::function<int(sqlite3*)>& configureNoCheckpoint) {
  // 1. Native open, read-write without create; the connection is kept even on failure so
  // that the undo closes it.
  int rc = sqlite3_open_v2(path_.c_str(), &handle_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) nativeFailure(handle_, rc);
  // 2. A file we may not write cannot get its sidecars from us.
  if (sqlite3_db_readonly(handle_, "main") == 1) {
    throw SQLiteReadOnlyOpenFailure(SQLITE_READONLY,
                                    "cold WAL initialization needs a writable private copy");
  }
  // 3. No checkpoint when it closes: it must leave the database's pages as they are.
  rc = configureNoCheckpoint ? configureNoCheckpoint(handle_)
                             : tavrel_sqlite_no_checkpoint_on_close(handle_);
  if (rc != 0) nativeFailure(handle_, rc);
  // 4-6. Busy time-out, and a connection that can only query.
  rc = sqlite3_busy_timeout(handle_, 5000);
  if (rc != SQLITE_OK) nativeFailure(handle_, rc);
  rc = sqlite3_exec(handle_, "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) nativeFailure(handle_, rc);
  sqlite3_stmt* stmt = nullptr;
  rc = sqlite3_prepare_v2(handle_, "PRAGMA query_only", -1, &stmt, nullptr);
  if (rc != SQLITE_OK) nativeFailure(handle_, rc);
  bool on = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) == 1;
  sqlite3_finalize(stmt);
  if (!on) {
    throw SQLiteReadOnlyOpenFailure(SQLITE_ERROR, "native SQLite query-only configuration failed");
  }
}

int ReadOnlyWALBootstrap::warmUp() {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(handle_, "SELECT 1 FROM sqlite_schema LIMIT 1", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    int step = sqlite3_step(stmt);
    rc = (step == SQLITE_ROW || step == SQLITE_DONE) ? SQLITE_OK : step;
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_OK) nativeFailure(handle_, rc);
  return rc;
}

void ReadOnlyWALBootstrap::closeInsideLease() {
  std::unique_lock<std::mutex> lock(closing_, std::try_to_lock);
  if (!lock.owns_lock()) throw StoreError::storageUnavailable(path_, kCloseRunning);
  if (!handle_) return;
  if (mayClose_ && !mayClose_()) throw StoreError::storageUnavailable(path_, kCloseDeferred);
  int rc = sqlite3_close(handle_);
  if (rc != SQLITE_OK) throw SQLiteReadOnlyOpenFailure(rc, sqlite3_errmsg(handle_));
  handle_ = nullptr;
}

void ReadOnlyWALBootstrap::close(double timeout) {
  lease_->withLock(timeout, /*checkingIdentity=*/false, [&] { closeInsideLease(); });
}

// ---- The opening

namespace readonly_detail {

// The numbered steps of the opening with the bootstrap (see the header).
void withReadOnlyOpening(const std::string& path, const ReadOnlyOpeningHooks& hooks,
                         const std::function<void()>& body,
                         const std::function<void()>& immutableBody) {
  // 1-2. Without any lock first.
  std::exception_ptr first;
  try {
    body();
    return;
  } catch (...) {
    first = std::current_exception();
    if (!isCannotOpenError(first)) throw;
  }
  // 3. Nothing to bootstrap without a file.
  const std::string canonical = platform::canonicalPath(path);
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0) {
    throw SQLiteReadOnlyOpenFailure(SQLITE_CANTOPEN, "no database to open read-only");
  }
  // A file whose lock file this user must not make is read as it stands, when it stands
  // whole in its main file.
  if (writeRefusal(canonical)) {
    if (!immutableBody || !sidecarsAbsent(canonical)) std::rethrow_exception(first);
    immutableBody();
    return;
  }
  // 4-5. Retired writers, then the lease.
  auto& coordinator = StoreCloseCoordinator::shared();
  coordinator.waitForRetiredOwners(canonical, 5);
  auto lease = std::make_shared<StoreWriteLease>(canonical);
  lease->withLock(5, /*checkingIdentity=*/true, [&] {
    // 1-2. Another process may have made the sidecars meanwhile.
    std::exception_ptr cold;
    try {
      body();
      return;
    } catch (...) {
      cold = std::current_exception();
      if (!isCannotOpenError(cold)) throw;
    }
    // 3-6.
    coordinator.waitForRetiredOwners(canonical, 0);
    if (hooks.beforeBootstrap) hooks.beforeBootstrap();
    if (!sidecarsAbsent(canonical)) std::rethrow_exception(cold);
    lease->bindOpenedDatabase();
    // 7.
    auto bootstrap = std::make_shared<ReadOnlyWALBootstrap>(lease, hooks.mayClose);
    auto handOver = [&] {
      if (bootstrap->isOpen()) coordinator.registry().retire(bootstrap);
    };
    try {
      // 8-16.
      bootstrap->open(hooks.configureNoCheckpoint);
      if (hooks.afterBootstrapOpen) hooks.afterBootstrapOpen();
      if (!sidecarsAbsent(canonical)) std::rethrow_exception(cold);
      lease->bindOpenedDatabase();
      int rc = bootstrap->warmUp();
      if (hooks.afterWarmUp) hooks.afterWarmUp(rc);
      lease->bindOpenedDatabase();
      body();
      lease->bindOpenedDatabase();
      // 17.
      bootstrap->closeInsideLease();
    } catch (...) {
      std::exception_ptr error = std::current_exception();
      try {
        bootstrap->closeInsideLease();
      } catch (...) {
        error = std::current_exception();
      }
      handOver();
      std::rethrow_exception(error);
    }
    // 18.
    handOver();
  });
}

}  // namespace readonly_detail

std::vector<std::string> pendingMigrationIdentifiers(platform::Database& db) {
  return storeMigrator().pendingIdentifiers(db);
}

platform::DatabaseConfiguration readOnlyConfiguration() {
  platform::DatabaseConfiguration configuration = TavrelStore::ownedDatabaseConfiguration();
  configuration.readonly = true;
  configuration.foreignKeysEnabled = true;
  configuration.busyTimeoutMs = 5000;
  return configuration;
}

// Removes the "-wal" and "-shm" files that a refused read-only opening made beside a
// database that had none, when no connection of any process uses them: a native read-write
// connection opens the file, reads, and closes; as the last connection of the database,
// its close finds the write-ahead log empty, checkpoints nothing and deletes both files.
// While any other connection holds the database open, SQLite keeps them. The database's
// pages are never written.
void removeSidecarsMadeByReading(const std::string& canonical) {
  struct stat wal {};
  if (::lstat((canonical + "-wal").c_str(), &wal) == 0 &&
      (!S_ISREG(wal.st_mode) || wal.st_size != 0)) {
    return;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(canonical.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr) == SQLITE_OK &&
      sqlite3_db_readonly(db, "main") == 0) {
    sqlite3_exec(db, "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(db);
}

// A store over a read-only connection: no lease, no migration, refused when behind. A file
// that is not a Tavrel database is refused before anything is made beside it; sidecars that
// the refused opening itself made are removed again.
std::unique_ptr<TavrelStore> TavrelStore::openReadOnly(const std::string& path) {
  checkDatabaseFile(path, DatabaseAccess::read);
  const std::string canonical = platform::canonicalPath(path);
  const platform::DatabaseConfiguration configuration = readOnlyConfiguration();
  auto storeOver = [&](const std::string& name) {
    auto raw = std::make_unique<platform::DatabaseQueue>(name, configuration);
    std::vector<std::string> pending = raw->read([&](platform::Database& db) {
      if (!db.tableExists(DatabaseMigrator::kRecordTable)) {
        const auto tables = db.fetchInt64(
            "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE "
            "'sqlite\\_%' ESCAPE '\\'");
        throw StoreError::storageUnavailable(
            canonical, tables.value_or(0) > 0 ? kForeignDatabase : kNoTavrelSchema);
      }
      return pendingMigrationIdentifiers(db);
    });
    if (!pending.empty()) throw StoreError::schemaBehind(std::move(pending));
    auto handle = std::make_shared<StoreDatabaseHandle>(std::move(raw), nullptr);
    return std::make_unique<TavrelStore>(path, std::make_shared<StoreDatabaseQueue>(handle),
                                         std::nullopt);
  };
  const bool hadSidecars = !sidecarsAbsent(canonical);
  try {
    return withReadOnlyOpening(
        canonical, ReadOnlyOpeningHooks{}, [&] { return storeOver(canonical); },
        [&] { return storeOver(platform::fileURI(canonical) + "?mode=ro&immutable=1"); });
  } catch (...) {
    if (!hadSidecars) removeSidecarsMadeByReading(canonical);
    throw;
  }
}

}  // namespace tavrel::store
