// The write lease and its permits; see write_lease.h for the lock file and the guarantees.
#include "store/ownership/write_lease.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/files.h"
#include "store/ownership/lock_file.h"

namespace tavrel::store {
namespace {

using namespace lease_reason;

// The pause between two attempts at a busy lock: a real sleep whatever the lease's clock.
constexpr auto kRetryPause = std::chrono::milliseconds(5);

bool sameFile(const tavrel_store_identity& a, const tavrel_store_identity& b) {
  return a.device == b.device && a.inode == b.inode;
}

}  // namespace

std::shared_ptr<DatabaseWriteLease> DatabaseWriteLease::make(
    const std::string& path, std::shared_ptr<const platform::RuntimeClock> clock,
    PermitDescriptors descriptors) {
  // 1. The lock file lies beside the canonical database path.
  std::string canonical = platform::canonicalPath(path);
  std::string lockPath = canonical + kWriteLockSuffix;

  // 2. Open it, creating it when missing; a symbolic link is never followed.
  int fd = tavrel_store_open_sidecar(lockPath.c_str(), 1);
  if (fd < 0) throw StoreOwnershipError(path, kAdmissionUnavailable);

  // 3. What was opened must be what the path names: one single-link regular file of ours.
  //    Nothing has been changed yet when this refuses.
  tavrel_store_identity opened{};
  tavrel_store_identity named{};
  bool valid = tavrel_store_descriptor_identity(fd, &opened) == 0 &&
               tavrel_store_path_identity(lockPath.c_str(), &named) == 0 && opened.regular &&
               named.regular && opened.owned && opened.links == 1 && sameFile(opened, named);
  if (!valid) {
    tavrel_store_close_descriptor(fd);
    throw StoreOwnershipError(path, kIdentityUnavailable);
  }

  // 4. Whatever mode it had, it is 0600 from now on.
  if (tavrel_store_protect_sidecar(fd) != 0) {
    tavrel_store_close_descriptor(fd);
    throw StoreOwnershipError(path, kAdmissionUnprotected);
  }

  if (!clock) clock = std::make_shared<platform::SystemRuntimeClock>();
  return std::shared_ptr<DatabaseWriteLease>(
      new DatabaseWriteLease(fd, opened.device, opened.inode, std::move(canonical),
                             std::move(lockPath), std::move(clock), descriptors));
}

DatabaseWriteLease::DatabaseWriteLease(int descriptor, int64_t device, uint64_t inode,
                                       std::string path, std::string lockPath,
                                       std::shared_ptr<const platform::RuntimeClock> clock,
                                       PermitDescriptors descriptors)
    : descriptor_(descriptor),
      pinnedDevice_(device),
      pinnedInode_(inode),
      path_(std::move(path)),
      lockPath_(std::move(lockPath)),
      clock_(std::move(clock)),
      descriptors_(descriptors) {}

DatabaseWriteLease::~DatabaseWriteLease() {
  if (kept_ >= 0) tavrel_store_close_descriptor(kept_);
  tavrel_store_close_descriptor(descriptor_);
}

bool DatabaseWriteLease::keepsDescriptor() const {
  std::lock_guard lock(keptLock_);
  return kept_ >= 0;
}

int DatabaseWriteLease::takeKeptDescriptor() {
  if (descriptors_ != PermitDescriptors::reused) return -1;
  std::lock_guard lock(keptLock_);
  return std::exchange(kept_, -1);
}

void DatabaseWriteLease::putBack(int descriptor) {
  if (descriptors_ == PermitDescriptors::reused) {
    std::lock_guard lock(keptLock_);
    if (kept_ < 0) {
      kept_ = descriptor;
      return;
    }
  }
  tavrel_store_close_descriptor(descriptor);
}

void DatabaseWriteLease::bindOpenedDatabase() { verifyDatabaseIdentity(false); }

void DatabaseWriteLease::verifyLockIdentity(int descriptor) const {
  // The acquisition's descriptor, the lease's pinned descriptor and the name in the folder
  // must all be the one file the lease was made with, and it must still be a lock file that
  // no one else can open or reach through a second name.
  tavrel_store_identity acquired{};
  tavrel_store_identity pinned{};
  tavrel_store_identity named{};
  bool valid = tavrel_store_descriptor_identity(descriptor, &acquired) == 0 &&
               tavrel_store_descriptor_identity(descriptor_, &pinned) == 0 &&
               tavrel_store_path_identity(lockPath_.c_str(), &named) == 0 && acquired.regular &&
               named.regular && acquired.owned && acquired.links == 1 &&
               acquired.permissions == 0600 && sameFile(acquired, pinned) &&
               sameFile(acquired, named);
  if (!valid) throw StoreOwnershipError(path_, kAdmissionIdentityChanged);
}

bool DatabaseWriteLease::lockPathNamesPinnedFile() const {
  // The name's status describes the file it names: when that is the pinned file, its mode,
  // owner and link count are the pinned file's too.
  tavrel_store_identity named{};
  return tavrel_store_path_identity(lockPath_.c_str(), &named) == 0 && named.regular &&
         named.owned && named.links == 1 && named.permissions == 0600 &&
         named.device == pinnedDevice_ && named.inode == pinnedInode_;
}

void DatabaseWriteLease::verifyDatabaseIdentity(bool requiringBoundIdentity) {
  std::lock_guard lock(identityLock_);
  if (requiringBoundIdentity && !identity_) throw StoreOwnershipError(path_, kIdentityNotBound);

  tavrel_store_identity current{};
  int rc = tavrel_store_path_identity(path_.c_str(), &current);
  if (rc == 1) {
    // No database file: fine while nothing is bound, a vanished database otherwise.
    if (!identity_) return;
    throw StoreOwnershipError(path_, kIdentityChanged);
  }
  if (rc != 0) throw StoreOwnershipError(path_, kIdentityChanged);
  // The path is described, not followed: a symbolic link put in the database's place is
  // refused here like a directory or a hard-linked file.
  if (!current.regular || current.links > 1) throw StoreOwnershipError(path_, kNotOrdinaryFile);

  std::pair<uint64_t, uint64_t> seen{static_cast<uint64_t>(current.device), current.inode};
  if (!identity_) {
    identity_ = seen;
    return;
  }
  if (*identity_ != seen) throw StoreOwnershipError(path_, kIdentityChanged);
}

std::unique_ptr<DatabaseWritePermit> DatabaseWriteLease::acquire(double timeout,
                                                                 bool checkingIdentity) {
  // 0. A kept descriptor is the pinned file (proved when it was opened; a descriptor's file
  //    never changes), so it can never lock a foreign file: it is locked at once and then
  //    must still be what the lock path names. Anything else (busy, a failed call, a lock
  //    file that changed) closes it, which drops a lock just taken, and the acquisition
  //    below decides with a descriptor of its own.
  if (int kept = takeKeptDescriptor(); kept >= 0) {
    if (tavrel_store_try_lock(kept) == 0 && lockPathNamesPinnedFile()) {
      try {
        if (checkingIdentity) verifyDatabaseIdentity(false);
      } catch (...) {
        tavrel_store_close_descriptor(kept);
        throw;
      }
      return std::unique_ptr<DatabaseWritePermit>(
          new DatabaseWritePermit(kept, shared_from_this()));
    }
    tavrel_store_close_descriptor(kept);
  }

  // 1. A descriptor of our own; a vanished lock file is never recreated here.
  int fd = tavrel_store_open_sidecar(lockPath_.c_str(), 0);
  if (fd < 0) throw StoreOwnershipError(path_, kAdmissionUnavailable);

  // From here on every failure closes the descriptor, which also drops a lock already taken.
  try {
    // 2. Lock only the lease's own lock file.
    verifyLockIdentity(fd);

    // 3-4. Poll the lock until the time-out, trying at least once.
    double deadline = clock_->now() + std::max(timeout, 0.0);
    for (;;) {
      int rc = tavrel_store_try_lock(fd);
      if (rc == 0) break;
      if (rc < 0) throw StoreOwnershipError(path_, kAdmissionFailed);
      if (deadline <= clock_->now()) throw StoreOwnershipError(path_, kBusy);
      std::this_thread::sleep_for(kRetryPause);
    }

    // 5. The file may have been swapped while we waited (the descriptor is the pinned file,
    //    as step 2 proved).
    if (!lockPathNamesPinnedFile()) throw StoreOwnershipError(path_, kAdmissionIdentityChanged);
    if (checkingIdentity) verifyDatabaseIdentity(false);
  } catch (...) {
    tavrel_store_close_descriptor(fd);
    throw;
  }

  // 6. The permit owns the locked descriptor from here.
  return std::unique_ptr<DatabaseWritePermit>(new DatabaseWritePermit(fd, shared_from_this()));
}

DatabaseWritePermit::~DatabaseWritePermit() { release(); }

void DatabaseWritePermit::release() {
  std::optional<int> fd;
  {
    std::lock_guard lock(state_);
    fd.swap(descriptor_);
  }
  if (fd) {
    tavrel_store_unlock(*fd);
    lease_->putBack(*fd);
  }
}

void DatabaseWritePermit::validate(DatabaseWriteLease& lease) {
  // Held under state_ throughout, so a concurrent release() waits for the checks.
  std::lock_guard lock(state_);
  if (&lease != lease_.get())
    throw StoreOwnershipError(lease.canonicalPath(), kPermitOfAnotherLease);
  if (!descriptor_) throw StoreOwnershipError(lease_->canonicalPath(), kPermitReleased);
  lease_->verifyLockIdentity(*descriptor_);
  lease_->verifyDatabaseIdentity(true);
}

}  // namespace tavrel::store
