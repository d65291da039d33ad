// The store's door to the process-wide retirement registry of closing handles.
#pragma once

#include <string>

#include "store/ownership/retirement.h"

namespace tavrel::store {

class StoreCloseCoordinator {
 public:
  // The one coordinator of the process, over StoreRetirementCoordinator::shared().
  static StoreCloseCoordinator& shared();

  StoreRetirementCoordinator& registry() const { return registry_; }

  // Waits until no retired writer of this process owns `path` any more; throws
  // StoreError::storageUnavailable(canonical path, "a previous database owner has not closed;
  // try again") after `timeout` seconds.
  void waitForRetiredOwners(const std::string& path, double timeout);

 private:
  explicit StoreCloseCoordinator(StoreRetirementCoordinator& registry) : registry_(registry) {}
  StoreRetirementCoordinator& registry_;
};

}  // namespace tavrel::store
