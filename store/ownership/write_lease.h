// The write lease: admission of one writer at a time to a database shared by processes.
//
// The app database (and each engine store file) is used by several processes at once, each
// of which may keep it open for a long time. Writers are admitted one at a time, across all
// of them, by an exclusive `flock` on an empty lock file beside the database:
//
//   <canonical database path>.tavrel-write.lock     empty, regular, one link, mode 0600,
//                                                   owned by the effective user
//
// The file is created on demand by the first lease of its database, in any process; nothing
// ever writes to it, reads it or deletes it.
//
// A `DatabaseWriteLease` stands for one database path. It keeps a descriptor of the lock file
// open for its whole life, only to pin the file's identity: a lock file that is later
// removed, recreated, replaced, hard-linked, re-owned or given other permissions admits no
// writer through that lease. Each acquisition opens a descriptor of its own and locks it, so
// permits exclude each other both across processes and within one process, whichever lease
// they come from. No lock is re-entrant: a holder that asks again waits for itself until its
// time-out.
//
// A lease made with `PermitDescriptors::reused` (the engine store's, which takes a permit for
// every write transaction) keeps the descriptor of a released permit open and unlocked, and
// the next acquisition takes it back instead of opening the lock path again. A kept
// descriptor is always the lease's own lock file, so it is locked at once; then it must
// still be what the lock path names (and a single-link regular 0600 file of the user). When
// it is not, or the lock is busy, it is closed and the acquisition goes on as with a fresh
// open, so a removed, replaced or changed lock file is refused with the same texts. At most one
// descriptor is kept per lease; a permit taken while another one of the same lease is held opens
// its own, so permits still exclude each other.
//
// The lease also binds the identity (device and inode) of the database file once it exists.
// From then on a database that was replaced, removed, hard-linked or turned into something
// other than a regular file admits no writer.
//
// Usage:
//
//   auto lease = DatabaseWriteLease::make(path);
//   lease->withLock(5.0, /*checkingIdentity=*/true, [&] { ...write...; });
//
//   auto permit = lease->acquire(5.0, true);   // held until released or destroyed
//   permit->validate(*lease);                  // before trusting it for a write
//
// Every failure of the lease is a `StoreOwnershipError` whose reason is one of the texts
// below. Nothing here logs, and nothing retries beyond the busy loop of `acquire`.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/clock.h"
#include "store/ownership/ownership_errors.h"

namespace tavrel::store {

class DatabaseWritePermit;

// What a lease does with the lock-file descriptor of a released permit: close it (`fresh`,
// every acquisition opens the lock path anew) or keep it, unlocked, for the next
// acquisition (`reused`).
enum class PermitDescriptors { fresh, reused };

// The reasons of the lease's errors, exactly as users see them.
namespace lease_reason {
inline constexpr const char* kAdmissionUnavailable = "database writer admission is unavailable";
inline constexpr const char* kIdentityUnavailable = "database identity is unavailable";
inline constexpr const char* kAdmissionUnprotected =
    "database writer admission could not be protected";
inline constexpr const char* kAdmissionIdentityChanged =
    "database writer admission identity changed";
inline constexpr const char* kBusy =
    "another Tavrel write or checkpoint is still running; try again";
inline constexpr const char* kAdmissionFailed = "database writer admission failed";
inline constexpr const char* kIdentityNotBound = "database identity has not been bound";
inline constexpr const char* kIdentityChanged = "database identity changed while open";
inline constexpr const char* kNotOrdinaryFile =
    "a writable database must be an ordinary file without hard links";
inline constexpr const char* kPermitOfAnotherLease =
    "database writer permit belongs to another lease";
inline constexpr const char* kPermitReleased = "database writer permit has been released";
}  // namespace lease_reason

// The suffix that turns a canonical database path into its lock file's path.
inline constexpr const char* kWriteLockSuffix = ".tavrel-write.lock";

// Admits writers of one database path. Shared by reference (always held in a shared_ptr);
// any number of leases may exist for one path, in one process or in several. Thread-safe.
class DatabaseWriteLease : public std::enable_shared_from_this<DatabaseWriteLease> {
 public:
  // Makes the lease for the database at `path` (which need not exist yet), creating its lock
  // file with mode 0600 when missing and setting an existing one to 0600. The time-outs of
  // `acquire` are measured on `clock` (a new SystemRuntimeClock when null).
  //
  // Fails with "database writer admission is unavailable" when the lock file cannot be opened
  // (a symbolic link, a directory, a missing folder), "database identity is unavailable" when
  // it is not a single-link regular file of the effective user, and "database writer
  // admission could not be protected" when its mode cannot be set. These errors carry `path`
  // as given; every later error carries the canonical path. A failure leaves no descriptor
  // open and changes no file.
  static std::shared_ptr<DatabaseWriteLease> make(
      const std::string& path, std::shared_ptr<const platform::RuntimeClock> clock = nullptr,
      PermitDescriptors descriptors = PermitDescriptors::fresh);

  ~DatabaseWriteLease();
  DatabaseWriteLease(const DatabaseWriteLease&) = delete;
  DatabaseWriteLease& operator=(const DatabaseWriteLease&) = delete;

  // The absolute database path with "." and ".." removed and symbolic links resolved.
  const std::string& canonicalPath() const { return path_; }
  // The lock file's path: `canonicalPath()` + ".tavrel-write.lock".
  const std::string& lockPath() const { return lockPath_; }

  // Records the database file's identity when none is recorded yet, or checks it against the
  // recorded one. Call once the database has been opened.
  void bindOpenedDatabase();

  // Waits until this process holds the exclusive lock, polling every 5 ms (a real sleep of
  // the calling thread) until `timeout` seconds have passed on the lease's clock; the lock is
  // tried at least once, also with a time-out of 0 or below. The lock file's identity is
  // checked before and after the lock is taken; with `checkingIdentity` the database file's
  // identity is checked too (and bound when the file exists and none was bound yet).
  //
  // On any failure no lock and no descriptor are left behind (a kept descriptor that the
  // acquisition took is closed too).
  std::unique_ptr<DatabaseWritePermit> acquire(double timeout, bool checkingIdentity);

  PermitDescriptors permitDescriptors() const { return descriptors_; }
  // Whether a released permit's descriptor is kept for the next acquisition right now.
  bool keepsDescriptor() const;

  // Runs `body` under a permit from `acquire(timeout, checkingIdentity)` and releases the
  // permit whether `body` returns or throws. The body is never run without a permit; its
  // result and its errors pass through unchanged.
  template <typename Body>
  auto withLock(double timeout, bool checkingIdentity, Body&& body) -> std::invoke_result_t<Body&>;

 private:
  friend class DatabaseWritePermit;
  DatabaseWriteLease(int descriptor, int64_t device, uint64_t inode, std::string path,
                     std::string lockPath, std::shared_ptr<const platform::RuntimeClock> clock,
                     PermitDescriptors descriptors);

  // Throws "database writer admission identity changed" unless `descriptor` (opened by an
  // acquisition), the lease's own descriptor and the lock path are one single-link regular
  // 0600 file of the effective user.
  void verifyLockIdentity(int descriptor) const;
  // Whether the lock path still names the pinned file, a single-link regular 0600 file of
  // the effective user. Enough for a descriptor known to be the pinned file (a descriptor's
  // file never changes).
  bool lockPathNamesPinnedFile() const;
  // The kept descriptor, or -1; the slot is empty afterwards.
  int takeKeptDescriptor();
  // Closes `descriptor` (unlocked) or keeps it for the next acquisition.
  void putBack(int descriptor);
  // Checks the database file against the bound identity, binding it when none is recorded
  // and the file exists (unless `requiringBoundIdentity`).
  void verifyDatabaseIdentity(bool requiringBoundIdentity);

  // A descriptor of the lock file, never locked; it pins the file's identity.
  const int descriptor_;
  // Device and inode of the pinned file.
  const int64_t pinnedDevice_;
  const uint64_t pinnedInode_;
  const std::string path_;
  const std::string lockPath_;
  std::mutex identityLock_;
  // Device and inode of the database file once bound; guarded by identityLock_.
  std::optional<std::pair<uint64_t, uint64_t>> identity_;
  const std::shared_ptr<const platform::RuntimeClock> clock_;
  const PermitDescriptors descriptors_;
  mutable std::mutex keptLock_;
  // An unlocked descriptor of the lock file kept from a released permit, or -1; guarded by
  // keptLock_. Only with PermitDescriptors::reused.
  int kept_ = -1;
};

// Proof of holding a database's write lease: the exclusive lock on a lock-file descriptor of
// its own. Made only by `DatabaseWriteLease::acquire`. Thread-safe; `release()` and the
// destructor may run on any thread, and whichever comes first unlocks the descriptor exactly
// once and closes it (or, for a lease with PermitDescriptors::reused, hands it back to the
// lease unlocked). The permit keeps its lease alive.
class DatabaseWritePermit {
 public:
  ~DatabaseWritePermit();
  DatabaseWritePermit(const DatabaseWritePermit&) = delete;
  DatabaseWritePermit& operator=(const DatabaseWritePermit&) = delete;

  // Proves that this permit was issued by `lease`, is still held, that the lock file is still
  // the lease's lock file, and that the database file's identity is bound and unchanged.
  void validate(DatabaseWriteLease& lease);

  // Gives the lock up. Idempotent.
  void release();

 private:
  friend class DatabaseWriteLease;
  DatabaseWritePermit(int descriptor, std::shared_ptr<DatabaseWriteLease> lease)
      : descriptor_(descriptor), lease_(std::move(lease)) {}

  mutable std::mutex state_;
  // The locked descriptor; absent once released. Guarded by state_.
  std::optional<int> descriptor_;
  const std::shared_ptr<DatabaseWriteLease> lease_;
};

template <typename Body>
auto DatabaseWriteLease::withLock(double timeout, bool checkingIdentity, Body&& body)
    -> std::invoke_result_t<Body&> {
  // The permit's destructor releases it on every path out of the body.
  std::unique_ptr<DatabaseWritePermit> permit = acquire(timeout, checkingIdentity);
  return body();
}

}  // namespace tavrel::store
