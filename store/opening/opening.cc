#include "store/opening/opening.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "store/backups.h"
#include "store/close_coordinator.h"
#include "store/ownership/write_lease.h"
#include "store/schema/migrator.h"
#include "store/secure_forgetting.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

namespace fs = std::filesystem;

namespace {

double uptime() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Creates `directory` and its missing parents, each with 0700; answers the folders it made.
// On failure the folders it made are removed again.
std::vector<std::string> createDirectories(const std::string& directory) {
  std::vector<std::string> missing;
  fs::path p = fs::path(directory).lexically_normal();
  if (p.is_relative()) p = fs::current_path() / p;
  while (!p.empty() && p != p.root_path()) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) break;
    missing.push_back(p.string());
    p = p.parent_path();
  }
  std::vector<std::string> created;
  std::vector<std::string> madeHere;  // not by another process meanwhile
  auto fail = [&](int error) {
    for (auto it = madeHere.rbegin(); it != madeHere.rend(); ++it) ::rmdir(it->c_str());
    throw StoreError::storageUnavailable(directory, std::strerror(error));
  };
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) == 0) {
      madeHere.push_back(*it);
    } else if (errno != EEXIST) {
      fail(errno);
    }
    ::chmod(it->c_str(), 0700);
    created.push_back(*it);
  }
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0) fail(errno);
  if (!S_ISDIR(st.st_mode)) fail(ENOTDIR);
  return created;
}

[[noreturn]] void refuseOpening(const std::string& path, const std::string& reason) {
  throw StoreError::storageUnavailable(path, reason);
}

// "alice (uid 501)", or "uid 501" for a user without a name.
std::string describeUser(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != '\0') {
    return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
  }
  return "uid " + std::to_string(uid);
}

const char* notARegularFile(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory, not a database file";
  if (S_ISFIFO(mode)) return "is a FIFO, not a database file";
  if (S_ISCHR(mode)) return "is a character device, not a database file";
  if (S_ISBLK(mode)) return "is a block device, not a database file";
  if (S_ISSOCK(mode)) return "is a socket, not a database file";
  return "is not a regular file, so it is not a database file";
}

// Refuses a "-wal", "-shm" or "-journal" beside the database that SQLite cannot use as one of
// its files: a directory, a FIFO, a device or a socket, or a symbolic link to nothing. SQLite
// would fail on it only after the opening had made the lock file or another sidecar.
void refuseUnusableSidecars(const std::string& path) {
  const std::string canonical = platform::canonicalPath(path);
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const std::string sidecar = canonical + suffix;
    struct stat link {};
    if (::lstat(sidecar.c_str(), &link) != 0) continue;
    struct stat st {};
    if (::stat(sidecar.c_str(), &st) != 0) {
      refuseOpening(sidecar, errno == ENOENT ? "is a symbolic link to a file that does not exist"
                                             : std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) refuseOpening(sidecar, notARegularFile(st.st_mode));
  }
}

// "file:" URI of a path, with the characters that URIs reserve escaped.
std::string fileURI(const std::string& path, const char* query) {
  return platform::fileURI(path) + "?" + query;
}

}  // namespace

std::optional<std::string> writeRefusal(const std::string& path) {
  const uid_t me = ::geteuid();
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (st.st_uid != me) {
      return "the database belongs to another user, " + describeUser(st.st_uid) +
             "; only its owner may write it, so nothing was changed";
    }
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
      return std::string("the database file is read-only for this user, so nothing was changed");
    }
  }
  // The lock file and the sidecars go beside the file the path leads to.
  std::string folder = platform::parentDirectory(platform::canonicalPath(path));
  bool exists = true;
  while (::stat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT || folder == "/") return std::nullopt;  // the opening reports it
    folder = platform::parentDirectory(folder);
    exists = false;
  }
  if (!S_ISDIR(st.st_mode)) return std::nullopt;  // making the folder fails and says why
  // The superuser's folders (/, /tmp, /srv) are shared places, not another user's.
  if (st.st_uid != me && st.st_uid != 0) {
    return std::string(exists ? "the database folder " : "the folder ") + folder +
           " belongs to another user, " + describeUser(st.st_uid) +
           "; only its owner may write there, so nothing was changed";
  }
  if (exists && ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return "the database folder " + folder + " is read-only for this user, so nothing was changed";
  }
  return std::nullopt;
}

void checkDatabaseFile(const std::string& path, DatabaseAccess access) {
  if (auto fault = databasePathFault(path)) throw StoreError::invalidArgument(*fault);
  refuseUnusableSidecars(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    struct stat link {};
    if (errno == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      refuseOpening(path, "is a symbolic link to a file that does not exist");
    }
    if (access == DatabaseAccess::write) {
      if (auto reason = writeRefusal(path)) refuseOpening(path, *reason);
    }
    return;
  }
  if (!S_ISREG(st.st_mode)) refuseOpening(path, notARegularFile(st.st_mode));
  if (access == DatabaseAccess::write) {
    if (auto reason = writeRefusal(path)) refuseOpening(path, *reason);
    // The write lease refuses it too, but only once its lock file is made; refused here,
    // nothing appears beside it.
    if (st.st_nlink > 1) {
      refuseOpening(platform::canonicalPath(path), lease_reason::kNotOrdinaryFile);
    }
  }
  if (st.st_size == 0) {
    if (access == DatabaseAccess::read) refuseOpening(path, kEmptyFile);
    return;
  }
  // The header. O_NONBLOCK: should the path have become a FIFO meanwhile, the open and the
  // read return at once instead of waiting for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;  // unreadable: SQLite says why
  char header[16];
  size_t got = 0;
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  while (regular && got < sizeof header) {
    ssize_t n = ::read(fd, header + got, sizeof header - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (!regular) refuseOpening(path, notARegularFile(st.st_mode));
  if (got < sizeof header || std::memcmp(header, "SQLite format 3", sizeof header) != 0) {
    refuseOpening(path, kNotSQLiteFile);
  }
}

platform::DatabaseConfiguration readWriteConfiguration() {
  platform::DatabaseConfiguration configuration = TavrelStore::ownedDatabaseConfiguration();
  configuration.foreignKeysEnabled = true;
  configuration.busyTimeoutMs = 5000;
  configuration.prepareDatabase.push_back([](platform::Database& db) {
    db.fetchString("PRAGMA journal_mode = WAL");
    db.execute("PRAGMA synchronous = NORMAL");
  });
  return configuration;
}

// Reads the schema through a read-only connection of its own, so nothing of the file changes
// (not even its journal mode, nor new sidecar files) before it is known to be ours. Without
// any sidecar there is nothing outside the main file, so it is read as immutable, which also
// keeps SQLite from creating a "-wal" or "-shm" beside it.
void refuseForeignDatabase(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_size == 0) return;
  bool sidecars = false;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    struct stat side {};
    if (::lstat((path + suffix).c_str(), &side) == 0) sidecars = true;
  }
  platform::DatabaseConfiguration configuration;
  configuration.readonly = true;
  configuration.foreignKeysEnabled = false;
  configuration.busyTimeoutMs = 5000;
  // With sidecars the WAL is read too. Should SQLite still refuse to open it read-only (a
  // "-wal" without its "-shm"), the main file alone is judged: at worst a file of ours is
  // refused, never another program's migrated.
  std::unique_ptr<platform::Database> db;
  if (sidecars) {
    try {
      db = std::make_unique<platform::Database>(fileURI(path, "mode=ro"), configuration);
      db->fetchInt64("SELECT COUNT(*) FROM sqlite_schema");
    } catch (const platform::DatabaseError& e) {
      if (e.resultCode() != SQLITE_CANTOPEN) throw;
      db.reset();
    }
  }
  if (!db) {
    db = std::make_unique<platform::Database>(fileURI(path, "mode=ro&immutable=1"), configuration);
  }
  const auto tables = db->fetchInt64(
      "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
      "ESCAPE '\\' AND name <> ?",
      {std::string(DatabaseMigrator::kRecordTable)});
  const int64_t recorded =
      db->tableExists(DatabaseMigrator::kRecordTable)
          ? db->fetchInt64(std::string("SELECT COUNT(*) FROM ") + DatabaseMigrator::kRecordTable)
                .value_or(0)
          : 0;
  db->close();
  if (tables.value_or(0) > 0 && recorded == 0) {
    throw StoreError::storageUnavailable(path, kForeignDatabase);
  }
}

bool TavrelStore::migrationsPending(platform::DatabaseQueue& queue) {
  return queue.read([](platform::Database& db) {
    std::set<std::string> recorded = DatabaseMigrator::recordedIdentifiers(db);
    if (recorded.empty()) return false;
    for (const std::string& id : storeMigrator().identifiers()) {
      if (!recorded.count(id)) return true;
    }
    return false;
  });
}

// The numbered steps of the read-write opening; see opening.h.
std::unique_ptr<TavrelStore> TavrelStore::open(const std::string& path) {
  // Nothing is made, and no folder's permissions change, for a path that no writer may use.
  checkDatabaseFile(path, DatabaseAccess::write);

  // 1-3. The folder: made when missing; only folders made here and the support directory
  // are set to 0700. A folder a user pointed us into keeps its permissions.
  const std::string directory = platform::parentDirectory(path);
  std::vector<std::string> created = createDirectories(directory);
  if (created.empty() &&
      platform::canonicalPath(directory) == platform::canonicalPath(supportDirectory())) {
    ::chmod(directory.c_str(), 0700);
  }

  // Another program's file, or no database at all, is refused before anything is made
  // beside it (not even the lock file).
  refuseForeignDatabase(platform::canonicalPath(path));

  // 4-7. Retired writers and the lease, about 5 s in all.
  const double start = uptime();
  StoreCloseCoordinator::shared().waitForRetiredOwners(path, 5);
  auto lease = std::make_shared<StoreWriteLease>(path);
  double left = start + 5 - uptime();
  std::unique_ptr<DatabaseWritePermit> permit = lease->acquire(left > 0 ? left : 0);
  const std::string canonical = lease->canonicalPath();

  // 8-9. No writer retired meanwhile; open it.
  std::unique_ptr<platform::DatabaseQueue> raw;
  try {
    StoreCloseCoordinator::shared().waitForRetiredOwners(canonical, 0);
    raw = std::make_unique<platform::DatabaseQueue>(canonical, readWriteConfiguration());
  } catch (...) {
    permit->release();
    throw;
  }

  // 10. The handle.
  auto handle = std::make_shared<StoreDatabaseHandle>(std::move(raw), lease);

  std::optional<std::string> backupPath;
  try {
    // 11. Back up a file migrated before, then migrate.
    try {
      if (migrationsPending(handle->raw())) {
        backupPath = backup(handle->raw(), path, backupsKept, platform::wallClock().nowMs());
      }
      storeMigrator().migrate(handle->raw());
      // A forgetting that a reader kept from emptying the log is completed here.
      handle->raw().writeWithoutTransaction(
          [](platform::Database& db) { finishInterruptedCompaction(db); });
    } catch (const Error& e) {
      storeLog().error("opening or migrating failed: " + e.typeName());
      throw;
    } catch (const std::exception& e) {
      storeLog().error(std::string("opening or migrating failed: ") + typeid(e).name());
      throw;
    }
    // 12. The identity of the file now open.
    lease->bindOpenedDatabase();
  } catch (...) {
    // 14. Close before the lease goes; a connection that will not close keeps the lease
    // parked on its handle until the registry has closed it.
    handle->retire();
    try {
      handle->raw().close();
      permit->release();
    } catch (...) {
      handle->parkPermit(std::move(permit));
      StoreCloseCoordinator::shared().registry().retire(handle);
    }
    throw;
  }

  // 13. Done.
  auto store =
      std::make_unique<TavrelStore>(path, std::make_shared<StoreDatabaseQueue>(handle), backupPath);
  permit->release();
  restrictPermissions(path);
  return store;
}

namespace {

platform::DatabaseConfiguration inMemoryConfiguration() {
  platform::DatabaseConfiguration configuration = TavrelStore::ownedDatabaseConfiguration();
  configuration.foreignKeysEnabled = true;
  configuration.prepareDatabase.push_back(
      [](platform::Database& db) { db.execute("PRAGMA synchronous = NORMAL"); });
  return configuration;
}

// The pages of a private database migrated to the current schema, made once per process.
// Running every migration costs about 150 ms; loading these pages into a new connection
// costs well under one.
const std::string& migratedImage() {
  static std::once_flag once;
  static std::string image;
  std::call_once(once, [] {
    platform::DatabaseQueue source(":memory:", inMemoryConfiguration());
    storeMigrator().migrate(source);
    source.writeWithoutTransaction([](platform::Database& db) {
      sqlite3_int64 size = 0;
      unsigned char* bytes = sqlite3_serialize(db.raw(), "main", &size, 0);
      if (bytes == nullptr) throw StoreError::storageUnavailable(":memory:", "out of memory");
      image.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
      sqlite3_free(bytes);
    });
  });
  return image;
}

}  // namespace

std::unique_ptr<TavrelStore> TavrelStore::inMemory() {
  const std::string& image = migratedImage();
  auto raw = std::make_unique<platform::DatabaseQueue>(":memory:", inMemoryConfiguration());
  raw->writeWithoutTransaction([&](platform::Database& db) {
    // SQLite owns (and frees) the copy; the database may grow past it.
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(image.size()));
    if (copy == nullptr) throw StoreError::storageUnavailable(":memory:", "out of memory");
    std::memcpy(copy, image.data(), image.size());
    const auto size = static_cast<sqlite3_int64>(image.size());
    if (sqlite3_deserialize(db.raw(), "main", copy, size, size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) !=
        SQLITE_OK) {
      throw StoreError::storageUnavailable(":memory:", sqlite3_errmsg(db.raw()));
    }
    // The loaded pages come with a new pager, which has none of the page-level settings
    // made at the connection's opening: make them again.
    for (const auto& hook : db.configuration().prepareDatabase) hook(db);
  });
  auto handle = std::make_shared<StoreDatabaseHandle>(std::move(raw), nullptr);
  return std::make_unique<TavrelStore>(":memory:", std::make_shared<StoreDatabaseQueue>(handle),
                                       std::nullopt);
}

}  // namespace tavrel::store
