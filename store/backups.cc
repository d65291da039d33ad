#include "store/backups.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/civil_days.h"
#include "platform/files.h"
#include "platform/sha.h"
#include "platform/uuid.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void unavailable(const std::string& path, const char* reason) {
  throw StoreError::storageUnavailable(path, reason);
}

[[noreturn]] void throwErrno(const std::string& what, const std::string& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// The absolute form of a path with "." and ".." removed; links are not resolved.
std::string standardized(const std::string& path) {
  fs::path p(path);
  if (p.is_relative()) p = fs::current_path() / p;
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// "yyyyMMdd-HHmmss-SSS" of `ms` since 1970, UTC.
std::string utcStamp(int64_t ms) {
  const platform::UTCTime t = platform::utcTime(ms);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04" PRId64 "%02u%02u-%02u%02u%02u-%03u", t.date.year,
                t.date.month, t.date.day, t.hour, t.minute, t.second, t.millisecond);
  return buffer;
}

// Creation time in nanoseconds, or none where the file system keeps no birth time.
std::optional<int64_t> birthTime(const std::string& path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) != 0) {
    throwErrno("cannot read the attributes of a backup", path);
  }
  if (!(sx.stx_mask & STATX_BTIME)) return std::nullopt;
  return static_cast<int64_t>(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
}

// Renames `from` onto `to` only when nothing is at `to`.
bool renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without exclusive rename: a hard link fails when the target exists.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

// Removes the private copy folder when the copy ends, whatever the outcome.
struct CopyFolder {
  std::string path;
  ~CopyFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Whether `name` is a recovery copy's private folder name: the prefix and a UUID.
bool isCopyFolderName(const std::string& name) {
  const std::string prefix = kCopyFolderPrefix;
  if (name.size() != prefix.size() + 36 || name.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  return std::all_of(name.begin() + static_cast<ptrdiff_t>(prefix.size()), name.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == '-';
  });
}

// Removes the private folders that copies killed half-way left in `folder` (a killed
// pre-migration backup leaves a partial database there). Only folders, never links; a
// failure to remove one is ignored.
void removeLeftoverCopies(const std::string& folder) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!isCopyFolderName(name)) continue;
    struct stat st {};
    const std::string path = platform::joinPath(folder, name);
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
}

void runSteps(const RecoveryCopyCheckpoint& checkpoint, RecoveryCopyStep step) {
  if (checkpoint) checkpoint(step);
}

}  // namespace

std::string backupNamePrefix(const std::string& path) {
  return "tavrel-" + platform::sha256Hex(platform::canonicalPath(standardized(path))) + "-";
}

std::string backupFileName(const std::string& path, int64_t now) {
  return backupNamePrefix(path) + utcStamp(now) + "-" + platform::makeUUID() + ".sqlite";
}

// ---- Backup lock

RecoveryBackupLock::RecoveryBackupLock(const std::string& directory) {
  const std::string lockPath = platform::joinPath(directory, kBackupLockName);
  descriptor_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor_ < 0) unavailable(lockPath, "backup lock is unavailable");
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) return;
    bool busy = errno == EWOULDBLOCK || errno == EINTR;
    if (!busy || std::chrono::steady_clock::now() - start >= std::chrono::seconds(5)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(descriptor_);
  descriptor_ = -1;
  unavailable(lockPath, "another backup has not released its lock");
}

RecoveryBackupLock::~RecoveryBackupLock() {
  if (descriptor_ >= 0) {
    ::flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
  }
}

// ---- Recovery copy

// The numbered steps: refuse targets that would destroy the source or could not be published
// cleanly, copy into a private folder beside the target, verify and flush the copy, publish it
// by one rename and flush the folder. The private folder goes on every path.
void recoveryCopy(platform::DatabaseQueue& queue, const std::string& sourcePath,
                  const std::string& target, bool replaceExisting,
                  const RecoveryCopyCheckpoint& checkpoint) {
  // 1-2. The target must be neither the source nor one of its sidecars.
  const std::string standardTarget = standardized(target);
  const std::string resolvedTarget = platform::canonicalPath(standardTarget);
  const std::string resolvedSource = platform::canonicalPath(standardized(sourcePath));
  if (resolvedTarget == resolvedSource || resolvedTarget == resolvedSource + "-wal" ||
      resolvedTarget == resolvedSource + "-shm") {
    unavailable(target, "recovery copy cannot replace its source or sidecars");
  }

  // 3. An existing target may be replaced only when asked, only when it is a regular file, and
  // never when it is the source under another name.
  struct stat targetStat {};
  if (::lstat(standardTarget.c_str(), &targetStat) == 0) {
    if (!replaceExisting || !S_ISREG(targetStat.st_mode)) {
      unavailable(target, "recovery destination is not replaceable");
    }
    struct stat sourceStat {};
    if (::stat(resolvedSource.c_str(), &sourceStat) == 0 &&
        sourceStat.st_ino == targetStat.st_ino && sourceStat.st_dev == targetStat.st_dev) {
      unavailable(target, "recovery destination aliases its source");
    }
  } else if (errno != ENOENT && errno != ENOTDIR) {
    throwErrno("cannot read the attributes of the recovery destination", standardTarget);
  }

  // 4. Sidecars left beside the target would be taken for its journal.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    if (platform::fileExists(standardTarget + suffix)) {
      unavailable(target, "recovery destination has SQLite sidecars");
    }
  }

  // 5-6. The private folder.
  const std::string folder = platform::joinPath(platform::parentDirectory(standardTarget),
                                                kCopyFolderPrefix + platform::makeUUID());
  if (::mkdir(folder.c_str(), 0700) != 0)
    throwErrno("cannot create the recovery copy folder", folder);
  CopyFolder cleanup{folder};
  const std::string copy = platform::joinPath(folder, "copy.sqlite");
  runSteps(checkpoint, RecoveryCopyStep::started);

  // 7. The copy: one consistent state of the source, committed WAL content included.
  queue.inDatabase([&](platform::Database& db) { db.execute("VACUUM INTO ?", {copy}); });
  runSteps(checkpoint, RecoveryCopyStep::copied);

  // 8. Verify it and take it out of WAL mode, on a connection of its own.
  {
    platform::DatabaseConfiguration configuration = TavrelStore::ownedDatabaseConfiguration();
    configuration.createIfMissing = false;
    platform::Database db(copy, configuration);
    const char* failure = nullptr;
    try {
      auto rows = db.fetchAll("PRAGMA quick_check");
      if (rows.size() != 1 || rows[0].getOptionalString(0) != std::optional<std::string>("ok")) {
        failure = "recovery copy failed SQLite quick_check";
      } else if (db.fetchString("PRAGMA journal_mode = DELETE") !=
                 std::optional<std::string>("delete")) {
        failure = "recovery copy requires sidecars";
      }
    } catch (...) {
      try {
        db.close();
      } catch (...) {
      }
      throw;
    }
    if (failure) {
      try {
        db.close();
      } catch (...) {
      }
      unavailable(target, failure);
    }
    db.close();
  }
  runSteps(checkpoint, RecoveryCopyStep::verified);

  // 9. Owner-only, and on stable storage before it is published.
  if (::chmod(copy.c_str(), 0600) != 0) throwErrno("cannot protect the recovery copy", copy);
  {
    int fd = ::open(copy.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) throwErrno("cannot open the recovery copy", copy);
    if (::fsync(fd) != 0) {
      int saved = errno;
      ::close(fd);
      errno = saved;
      throwErrno("cannot flush the recovery copy", copy);
    }
    if (::close(fd) != 0) throwErrno("cannot close the recovery copy", copy);
  }
  runSteps(checkpoint, RecoveryCopyStep::synchronized);

  // 10. Publish by one rename.
  bool published = replaceExisting ? ::rename(copy.c_str(), standardTarget.c_str()) == 0
                                   : renameNoReplace(copy, standardTarget);
  if (!published) unavailable(target, "recovery copy publication failed");

  // 11. Make the rename itself durable.
  int dir =
      ::open(platform::parentDirectory(standardTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) unavailable(target, "recovery copy directory cannot be synchronized");
  if (::fsync(dir) != 0) {
    ::close(dir);
    unavailable(target, "recovery copy directory synchronization failed");
  }
  ::close(dir);
  // 12. The private folder goes with `cleanup`.
}

void recoveryCopy(StoreDatabaseQueue& queue, const std::string& sourcePath,
                  const std::string& target, bool replaceExisting,
                  const RecoveryCopyCheckpoint& checkpoint) {
  queue.withExclusive([&](platform::DatabaseQueue& raw) {
    recoveryCopy(raw, sourcePath, target, replaceExisting, checkpoint);
  });
}

// ---- Backup

std::string backup(platform::DatabaseQueue& queue, const std::string& path, int keep, int64_t now) {
  if (keep < 1) unavailable(path, "at least one recovery copy must be retained");
  if (path.empty() || path == ":memory:" || path.rfind("file::memory:", 0) == 0) {
    unavailable(path, "not a file; nothing to back up");
  }
  const std::string databasePath = standardized(path);
  const std::string databaseFolder = platform::parentDirectory(databasePath);

  return withRecoveryBackupLock(databaseFolder, [&] {
    const std::string folder = platform::joinPath(databaseFolder, kBackupFolderName);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) unavailable(folder, "backup directory must not be a symlink");
      if (!S_ISDIR(st.st_mode)) {
        throw fs::filesystem_error("backup folder is not a directory", folder,
                                   std::make_error_code(std::errc::not_a_directory));
      }
    } else {
      fs::create_directories(databaseFolder);
      if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throwErrno("cannot create the backup folder", folder);
      }
      if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        unavailable(folder, "backup directory must not be a symlink");
      }
    }
    if (::chmod(folder.c_str(), 0700) != 0) throwErrno("cannot protect the backup folder", folder);
    // Every copy into this folder runs under the backup lock held here (a pre-migration
    // backup under the database's write lease too), so no copy folder in it is in use.
    removeLeftoverCopies(folder);

    const std::string prefix = backupNamePrefix(databasePath);
    const std::string name = prefix + utcStamp(now) + "-" + platform::makeUUID() + ".sqlite";
    const std::string backupPath = platform::joinPath(folder, name);
    recoveryCopy(queue, databasePath, backupPath, /*replaceExisting=*/false);

    // Rotation: this database's regular backup files, oldest first, beyond `keep`.
    const std::regex pattern("^" + prefix +
                             "[0-9]{8}-[0-9]{6}-[0-9]{3}-[0-9A-Fa-f-]{36}\\.sqlite$");
    struct Entry {
      int64_t created;
      std::string name;
    };
    std::vector<Entry> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string entryName = entry.path().filename().string();
      if (!std::regex_match(entryName, pattern)) continue;
      std::string entryPath = platform::joinPath(folder, entryName);
      struct stat es {};
      if (::lstat(entryPath.c_str(), &es) != 0) {
        throwErrno("cannot read the attributes of a backup", entryPath);
      }
      if (!S_ISREG(es.st_mode)) continue;
      entries.push_back({birthTime(entryPath).value_or(INT64_MIN), entryName});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return a.created != b.created ? a.created < b.created : a.name < b.name;
    });
    if (entries.size() > static_cast<size_t>(keep)) {
      size_t excess = entries.size() - static_cast<size_t>(keep);
      for (const Entry& e : entries) {
        if (excess == 0) break;
        if (e.name == name) continue;
        ::unlink(platform::joinPath(folder, e.name).c_str());
        --excess;
      }
    }
    return backupPath;
  });
}

std::string backup(StoreDatabaseQueue& queue, const std::string& path, int keep, int64_t now) {
  return queue.withExclusive(
      [&](platform::DatabaseQueue& raw) { return backup(raw, path, keep, now); });
}

}  // namespace tavrel::store
