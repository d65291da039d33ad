// The app database's door to the ownership layer.
//
// The ownership layer (write lease, retirement registry) reports its refusals as
// `StoreOwnershipError`. Store code never lets one escape: it calls the layer through
// `StoreWriteLease`, `StoreCloseCoordinator` or `legacyOwnership`, which rethrow such an error
// as `StoreError::storageUnavailable` with the same path and reason and let every other error
// (a body's own included) through unchanged.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "store/ownership/ownership_errors.h"
#include "store/ownership/write_lease.h"
#include "store/store_errors.h"

namespace tavrel::store {

// Runs `body`, turning a StoreOwnershipError it throws into StoreError::storageUnavailable.
template <typename Body>
auto legacyOwnership(Body&& body) -> std::invoke_result_t<Body&> {
  try {
    return body();
  } catch (const StoreOwnershipError& e) {
    throw StoreError::storageUnavailable(e.path(), e.reason());
  }
}

// The write lease of one app database path. Shared by reference; thread-safe.
class StoreWriteLease {
 public:
  // Makes the lease (and its lock file when missing) for `path`, timed by a new
  // SystemRuntimeClock. Throws StoreError::storageUnavailable.
  explicit StoreWriteLease(const std::string& path);
  // Wraps an existing lease (tests time it with their own clock).
  explicit StoreWriteLease(std::shared_ptr<DatabaseWriteLease> shared)
      : shared_(std::move(shared)) {}

  const std::shared_ptr<DatabaseWriteLease>& shared() const { return shared_; }
  const std::string& canonicalPath() const { return shared_->canonicalPath(); }

  // Records or checks the opened database file's identity.
  void bindOpenedDatabase();
  // A permit, checking the database file's identity; waits up to `timeout` seconds.
  std::unique_ptr<DatabaseWritePermit> acquire(double timeout);

  // Runs `body` holding the lease. Only the lease's own failures are translated; the body's
  // errors pass through unchanged, and the permit is released on every path.
  template <typename Body>
  auto withLock(double timeout, bool checkingIdentity, Body&& body) -> std::invoke_result_t<Body&> {
    std::unique_ptr<DatabaseWritePermit> permit =
        legacyOwnership([&] { return shared_->acquire(timeout, checkingIdentity); });
    return body();
  }

 private:
  std::shared_ptr<DatabaseWriteLease> shared_;
};

}  // namespace tavrel::store
