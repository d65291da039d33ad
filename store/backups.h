// Backups and recovery copies of the app database.
//
// A recovery copy is one standalone SQLite file made from a live database: written by
// "VACUUM INTO" into a private folder `.tavrel-copy-<UUID>` beside the target (consistent even
// while the source is in WAL mode), checked with "PRAGMA quick_check", switched to journal
// mode "delete" so it needs no sidecars, set to 0600, flushed, published at the target by one
// rename, and made durable by flushing the target's folder. The private folder is removed on
// every path.
//
// A backup is a recovery copy into the folder `backups` (0700) beside the database, named
//
//   tavrel-<sha256 of the resolved database path>-<yyyyMMdd-HHmmss-SSS UTC>-<UUID>.sqlite
//
// after which the oldest backups of the same database beyond `keep` are deleted (by creation
// time, then name; the new one always survives). Backups into one folder are serialised
// across processes by the lock file `.tavrel-backup.lock` in the database's folder.
//
// Each operation has a raw form over the database layer's queue (used by the opening on the
// connection it has just made) and a form over a StoreDatabaseQueue, which runs the raw form
// inside `withExclusive`: a closed owner fails before any file is touched, and a read-write
// store holds its write lease for the whole copy.
//
// Every refusal is StoreError::storageUnavailable; file-system failures are
// std::filesystem::filesystem_error; SQLite's are platform::DatabaseError. Nothing logs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

#include "platform/database.h"
#include "store/database_queue.h"
#include "store/store_errors.h"

namespace tavrel::store {

// The steps a recovery copy reports, in order.
enum class RecoveryCopyStep { started, copied, verified, synchronized };

// Called at each step; a throw stops the copy there (nothing is published).
using RecoveryCopyCheckpoint = std::function<void(RecoveryCopyStep)>;

// Name of the backup folder and of the backup lock file, beside the database.
inline constexpr const char* kBackupFolderName = "backups";
inline constexpr const char* kBackupLockName = ".tavrel-backup.lock";
inline constexpr const char* kCopyFolderPrefix = ".tavrel-copy-";

// Adds one backup of the database behind `queue` (whose file is `path`) and keeps the newest
// `keep` (at least 1) of that database. Returns the new backup's full path. `now` (ms since
// 1970) is used only for the name.
std::string backup(platform::DatabaseQueue& queue, const std::string& path, int keep, int64_t now);
std::string backup(StoreDatabaseQueue& queue, const std::string& path, int keep, int64_t now);

// Writes a verified copy of the database behind `queue` to `target`. `sourcePath` is the
// source's file, used only to refuse a target that is the source, its sidecar or a hard link
// to it. With `replaceExisting` false an existing target is refused, and one that appears
// during the copy is not overwritten.
void recoveryCopy(platform::DatabaseQueue& queue, const std::string& sourcePath,
                  const std::string& target, bool replaceExisting,
                  const RecoveryCopyCheckpoint& checkpoint = nullptr);
void recoveryCopy(StoreDatabaseQueue& queue, const std::string& sourcePath,
                  const std::string& target, bool replaceExisting,
                  const RecoveryCopyCheckpoint& checkpoint = nullptr);

// The backup file name's fixed part for the database at `path`: "tavrel-" + SHA-256 (lower
// hex) of its canonical path + "-".
std::string backupNamePrefix(const std::string& path);
// The full backup file name for `path` at `now`, with a new UUID.
std::string backupFileName(const std::string& path, int64_t now);

// Holds the backup lock of `directory` while `body` runs (polling up to 5 s for it).
class RecoveryBackupLock {
 public:
  explicit RecoveryBackupLock(const std::string& directory);
  ~RecoveryBackupLock();
  RecoveryBackupLock(const RecoveryBackupLock&) = delete;
  RecoveryBackupLock& operator=(const RecoveryBackupLock&) = delete;

 private:
  int descriptor_ = -1;
};

template <typename Body>
auto withRecoveryBackupLock(const std::string& directory, Body&& body)
    -> std::invoke_result_t<Body&> {
  RecoveryBackupLock lock(directory);
  return body();
}

}  // namespace tavrel::store
