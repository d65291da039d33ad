// The owned queue: write admission under file permits, closing under permits, retirement.
#include "engine-store/owned_queue.h"

#include <sqlite3.h>

#include <algorithm>

#include "engine-store/checkpoint.h"
#include "engine-store/raw_append.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/uuid.h"

namespace tavrel::engine {

namespace {

using store::DatabaseWriteLease;
using store::DatabaseWritePermit;
using store::StoreRetirementCoordinator;

// The store takes permits for every write transaction: its leases keep the descriptor of a
// released permit for the next one.
std::shared_ptr<DatabaseWriteLease> makeLease(const std::string& path) {
  return DatabaseWriteLease::make(path, std::make_shared<platform::SystemRuntimeClock>(),
                                  store::PermitDescriptors::reused);
}

void releaseAll(std::vector<std::unique_ptr<DatabaseWritePermit>>& permits) {
  for (auto& p : permits) p->release();
  permits.clear();
}

}  // namespace

// ---- StorePermitScope

void StorePermitScope::validate(const std::vector<std::shared_ptr<DatabaseWriteLease>>& leases) {
  std::vector<std::shared_ptr<DatabaseWriteLease>> sorted = leases;
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a->canonicalPath() < b->canonicalPath(); });
  std::set<std::string> names;
  for (const auto& l : sorted) names.insert(l->canonicalPath());
  if (sorted.size() != permits.size() || names != paths) {
    throw StoreRawAppendFailure::admissionChanged();
  }
  for (size_t i = 0; i < permits.size(); ++i) permits[i]->validate(*sorted[i]);
}

void StorePermitScope::release() {
  std::vector<std::unique_ptr<DatabaseWritePermit>> taken = std::move(permits);
  permits.clear();
  releaseAll(taken);
}

// ---- StoreQueueOwner

StoreQueueOwner::StoreQueueOwner(std::unique_ptr<platform::DatabaseQueue> raw, std::string path,
                                 bool writable, std::function<void()> closeFault)
    : id_(platform::makeUUID()),
      raw_(std::move(raw)),
      path_(std::move(path)),
      writable_(writable),
      closeFault_(std::move(closeFault)) {}

StoreQueueOwner::~StoreQueueOwner() {
  // A predecessor chain is released one link at a time, never recursively.
  std::shared_ptr<StoreQueueOwner> next = std::move(predecessor_);
  while (next && next.use_count() == 1) {
    std::shared_ptr<StoreQueueOwner> after = std::move(next->predecessor_);
    next = std::move(after);
  }
}

std::vector<std::string> StoreQueueOwner::ownershipPaths() const {
  std::lock_guard lock(state_);
  std::vector<std::string> out;
  for (const auto& l : leases_) out.push_back(l->canonicalPath());
  return out;
}

bool StoreQueueOwner::retire() {
  std::lock_guard lock(state_);
  retired_ = true;
  return !closed_;
}

bool StoreQueueOwner::isClosed() const {
  std::lock_guard lock(state_);
  return closed_;
}

bool StoreQueueOwner::isRetired() const {
  std::lock_guard lock(state_);
  return retired_ || closed_;
}

void StoreQueueOwner::setLeases(std::vector<std::shared_ptr<DatabaseWriteLease>> leases) {
  std::lock_guard lock(state_);
  leases_ = std::move(leases);
}
void StoreQueueOwner::setScopeActive(bool active) {
  std::lock_guard lock(state_);
  scopeActive_ = active;
}
void StoreQueueOwner::setCheckpoint(std::shared_ptr<StoreCheckpointWork> work) {
  std::lock_guard lock(state_);
  checkpoint_ = std::move(work);
}
void StoreQueueOwner::setRawAppend(std::shared_ptr<StoreRawAppendWork> work) {
  std::lock_guard lock(state_);
  rawAppend_ = std::move(work);
}
void StoreQueueOwner::setPredecessor(std::shared_ptr<StoreQueueOwner> owner) {
  std::lock_guard lock(state_);
  predecessor_ = std::move(owner);
}
void StoreQueueOwner::holdPermits(std::vector<std::unique_ptr<DatabaseWritePermit>> permits) {
  std::lock_guard lock(state_);
  for (auto& p : permits) held_.push_back(std::move(p));
}

void StoreQueueOwner::close(double timeout) {
  // 1. One close attempt at a time; a second one does not wait.
  std::unique_lock closing(closing_, std::try_to_lock);
  if (!closing.owns_lock()) throw StoreCheckpointFailure::closePending();
  // 2-4. What stands in the way.
  std::vector<std::shared_ptr<DatabaseWriteLease>> leases;
  bool heldPermits = false;
  {
    std::lock_guard lock(state_);
    if (closed_) return;
    bool rawOpen = rawAppend_ && !rawAppend_->resources()->isClosed();
    bool predecessorOpen = predecessor_ && !predecessor_->isClosed();
    bool checkpointOpen = checkpoint_ && !checkpoint_->resources()->resourcesClosed();
    if (scopeActive_ || checkpointOpen || rawOpen || predecessorOpen) {
      throw StoreCheckpointFailure::closePending();
    }
    leases = leases_;
    heldPermits = !held_.empty();
  }
  // 5. The permits of the owner's files, within the time-out, unless kept from before.
  std::vector<std::unique_ptr<DatabaseWritePermit>> taken;
  if (!heldPermits && writable_) {
    std::sort(leases.begin(), leases.end(),
              [](const auto& a, const auto& b) { return a->canonicalPath() < b->canonicalPath(); });
    const double deadline = platform::continuousSeconds() + std::max(timeout, 0.0);
    try {
      for (const auto& l : leases) {
        taken.push_back(l->acquire(std::max(deadline - platform::continuousSeconds(), 0.0), false));
      }
    } catch (...) {
      releaseAll(taken);
      throw;
    }
  }
  // 6, 7. The close; on failure the permits stay held for the next attempt.
  try {
    if (closeFault_) closeFault_();
    raw_->close();
  } catch (...) {
    holdPermits(std::move(taken));
    throw;
  }
  // 8. Closed: every permit goes.
  std::vector<std::unique_ptr<DatabaseWritePermit>> held;
  {
    std::lock_guard lock(state_);
    closed_ = true;
    held = std::move(held_);
    held_.clear();
  }
  releaseAll(held);
  releaseAll(taken);
}

// ---- StoreRetirementTicket

bool StoreRetirementTicket::isClosed() const {
  if (owner_) return owner_->isClosed();
  if (snapshot_) return snapshot_->isClosed();
  return false;
}

void StoreRetirementTicket::wait(double timeout) const {
  if (owner_) {
    StoreRetirementCoordinator::shared().retire(owner_);
    if (StoreRetirementCoordinator::shared().drain(timeout, owner_->id()) && owner_->isClosed()) {
      return;
    }
  } else if (snapshot_) {
    if (snapshot_->wait(timeout) && snapshot_->isClosed()) return;
  }
  throw StoreCheckpointFailure::closePending();
}

// ---- StoreOwnedQueue

StoreOwnedQueue::StoreOwnedQueue(std::shared_ptr<StoreQueueOwner> owner, bool readOnly,
                                 std::map<std::string, std::shared_ptr<DatabaseWriteLease>> leases)
    : owner_(std::move(owner)), readOnly_(readOnly), leases_(std::move(leases)) {}

std::unique_ptr<StoreOwnedQueue> StoreOwnedQueue::open(
    const std::optional<std::string>& path, const platform::DatabaseConfiguration& configuration,
    bool readOnly, std::function<void()> closeFault, const std::function<void()>& prepare,
    const std::function<void(platform::Database&)>& initialize) {
  auto& coordinator = StoreRetirementCoordinator::shared();
  std::shared_ptr<DatabaseWriteLease> lease;
  std::unique_ptr<DatabaseWritePermit> permit;
  std::string ownerPath;
  std::unique_ptr<platform::DatabaseQueue> raw;
  // 1-3. Admission and the connection.
  if (!path) {
    prepare();
    ownerPath = ":memory:";
    raw = std::make_unique<platform::DatabaseQueue>(":memory:", configuration);
  } else if (readOnly) {
    prepare();
    ownerPath = *path;
    raw = std::make_unique<platform::DatabaseQueue>(*path, configuration);
  } else {
    coordinator.waitForRetiredOwners(*path, 0);
    lease = makeLease(*path);
    permit = lease->acquire(0, true);
    coordinator.waitForRetiredOwners(*path, 0);
    prepare();
    ownerPath = lease->canonicalPath();
    raw = std::make_unique<platform::DatabaseQueue>(ownerPath, configuration);
  }
  // 4. The owner.
  const bool writable = path.has_value() && !readOnly;
  auto owner = std::make_shared<StoreQueueOwner>(std::move(raw), ownerPath, writable, closeFault);
  if (lease) owner->setLeases({lease});
  // 5-7. Initialisation; on failure the connection closes, or retires with the permit.
  try {
    owner->raw().inDatabase([&](platform::Database& db) { initialize(db); });
    if (lease) lease->bindOpenedDatabase();
  } catch (...) {
    owner->retire();
    try {
      owner->close(0);
      if (permit) permit->release();
    } catch (...) {
      if (permit) {
        std::vector<std::unique_ptr<DatabaseWritePermit>> held;
        held.push_back(std::move(permit));
        owner->holdPermits(std::move(held));
      }
      coordinator.retire(owner);
    }
    throw;
  }
  std::map<std::string, std::shared_ptr<DatabaseWriteLease>> leases;
  if (lease) leases[lease->canonicalPath()] = lease;
  if (permit) permit->release();
  return std::unique_ptr<StoreOwnedQueue>(new StoreOwnedQueue(owner, readOnly, std::move(leases)));
}

StoreOwnedQueue::~StoreOwnedQueue() {
  // An abandoned store is still closed by the coordinator.
  if (activeCheckpoint_) activeCheckpoint_->requestCancellation();
  if (activeRawAppend_) StoreRetirementCoordinator::shared().retire(activeRawAppend_->resources());
  if (!owner_->isClosed()) StoreRetirementCoordinator::shared().retire(owner_);
}

void StoreOwnedQueue::assertUsable() const {
  if (invalidated_ || owner_->isRetired()) throw StoreCheckpointFailure::invalidated();
}

void StoreOwnedQueue::invalidate() { invalidated_ = true; }

void StoreOwnedQueue::retireOwner() { StoreRetirementCoordinator::shared().retire(owner_); }

std::vector<std::pair<std::string, std::string>> StoreOwnedQueue::files() {
  std::vector<std::pair<std::string, std::string>> out;
  owner_->raw().inDatabase([&](platform::Database& db) {
    sqlite3* handle = db.raw();
    // The databases in the order of PRAGMA database_list; temporary and in-memory ones have
    // no file name.
    for (int i = 0;; ++i) {
      const char* name = sqlite3_db_name(handle, i);
      if (name == nullptr) break;
      const char* file = sqlite3_db_filename(handle, name);
      if (file == nullptr || *file == '\0') continue;
      // A name attached to the same file keeps the canonical path found when it was seen
      // first; another file under that name is resolved anew.
      auto [it, fresh] = canonicalFiles_.try_emplace(name);
      if (fresh || it->second.first != file) {
        it->second = {file, platform::canonicalPath(file)};
      }
      out.push_back({name, it->second.second});
    }
  });
  return out;
}

std::shared_ptr<DatabaseWriteLease> StoreOwnedQueue::lease(const std::string& path) {
  return leaseOfCanonical(platform::canonicalPath(path));
}

std::shared_ptr<DatabaseWriteLease> StoreOwnedQueue::leaseOfCanonical(
    const std::string& canonical) {
  auto it = leases_.find(canonical);
  if (it != leases_.end()) return it->second;
  auto made = makeLease(canonical);
  leases_[canonical] = made;
  return made;
}

void StoreOwnedQueue::withFilesImpl(const std::vector<std::string>& paths,
                                    const std::function<void()>& body) {
  // 1-3. Usable, no work beside the connection, no debt.
  assertUsable();
  if (hasActiveWork()) throw StoreCheckpointFailure::inProgress();
  if (debtBlocked_) throw StoreCheckpointFailure::debtUnresolved();
  // 4. The requested set.
  std::set<std::string> requested;
  for (const std::string& p : paths) requested.insert(platform::canonicalPath(p));
  // 5. A nested call runs under the outer scope.
  if (scope_) {
    if (!readOnly_ && !std::includes(scope_->paths.begin(), scope_->paths.end(), requested.begin(),
                                     requested.end())) {
      throw StoreCheckpointFailure::unavailable("nested operation requested an unowned database");
    }
    body();
    return;
  }
  // 6-8. The permits, in ascending path order, each tried once.
  auto scope = std::make_unique<StorePermitScope>();
  if (!readOnly_) {
    std::set<std::string> set = requested;
    for (const auto& [schema, file] : files()) set.insert(file);
    auto& coordinator = StoreRetirementCoordinator::shared();
    try {
      for (const std::string& p : set) {
        coordinator.waitForRetiredOwners(p, 0);
        scope->permits.push_back(leaseOfCanonical(p)->acquire(0, true));
      }
      for (const std::string& p : set) coordinator.waitForRetiredOwners(p, 0);
    } catch (...) {
      scope->release();
      throw;
    }
    scope->paths = set;
  }
  // 9. The scope is installed; the owner's files become this scope's.
  StorePermitScope* installed = scope.get();
  scope_ = std::move(scope);
  owner_->setScopeActive(true);
  if (!readOnly_ && installed->paths != ownerPaths_) {
    std::vector<std::shared_ptr<DatabaseWriteLease>> leases;
    for (const std::string& p : installed->paths) leases.push_back(leaseOfCanonical(p));
    owner_->setLeases(std::move(leases));
    ownerPaths_ = installed->paths;
  }
  // 10. The body; the scope ends on every path.
  auto finish = [&] {
    std::unique_ptr<StorePermitScope> ended = std::move(scope_);
    ended->release();
    owner_->setScopeActive(false);
    if (invalidated_) retireOwner();
  };
  try {
    body();
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void StoreOwnedQueue::transient(const std::string& path,
                                const platform::DatabaseConfiguration& configuration,
                                const std::function<void()>& prepare,
                                const std::function<void(platform::Database&)>& initialize) {
  // 1. Only a file of the running scope.
  const std::string canonical = platform::canonicalPath(path);
  if (!scope_ || (!readOnly_ && scope_->paths.count(canonical) == 0)) {
    throw StoreCheckpointFailure::unavailable("migration database has no file permit");
  }
  // 2, 3. The file and the connection.
  prepare();
  std::shared_ptr<DatabaseWriteLease> l = lease(canonical);
  auto raw = std::make_unique<platform::DatabaseQueue>(l->canonicalPath(), configuration);
  auto shortLived = std::make_shared<StoreQueueOwner>(std::move(raw), l->canonicalPath(), true,
                                                      std::function<void()>());
  shortLived->setLeases({l});
  // 5-7. Initialise, bind, close; a connection that cannot close keeps the scope's permits.
  std::exception_ptr first;
  try {
    shortLived->raw().inDatabase([&](platform::Database& db) { initialize(db); });
    l->bindOpenedDatabase();
  } catch (...) {
    first = std::current_exception();
  }
  try {
    shortLived->raw().close();
  } catch (...) {
    shortLived->holdPermits(std::move(scope_->permits));
    scope_->permits.clear();
    owner_->setPredecessor(shortLived);
    invalidated_ = true;
    shortLived->retire();
    StoreRetirementCoordinator::shared().retire(shortLived);
    throw StoreCheckpointFailure::closePending();
  }
  if (first) std::rethrow_exception(first);
}

void StoreOwnedQueue::close() {
  // 1. Nothing may run beside or inside the close.
  if (hasActiveWork() || scope_) throw StoreCheckpointFailure::inProgress();
  // 2. From here on the queue refuses work.
  owner_->retire();
  // 3. Debt: the coordinator closes the owner later.
  if (debtBlocked_) {
    retireOwner();
    throw StoreCheckpointFailure::debtUnresolved();
  }
  // 4. One attempt now; the coordinator retries when it fails.
  try {
    owner_->close(0);
  } catch (...) {
    retireOwner();
    throw;
  }
}

std::shared_ptr<StoreRetirementTicket> StoreOwnedQueue::beginRetirement() {
  if (activeCheckpoint_) activeCheckpoint_->requestCancellation();
  if (activeRawAppend_) StoreRetirementCoordinator::shared().retire(activeRawAppend_->resources());
  invalidated_ = true;
  retireOwner();
  return std::make_shared<StoreRetirementTicket>(owner_, std::nullopt);
}

void StoreOwnedQueue::withImportSlice(const std::function<void()>& restoreFault,
                                      const std::function<void()>& body) {
  if (hasActiveWork() || scope_ || readOnly_) throw StoreCheckpointFailure::inProgress();
  withFiles({}, [&] {
    // 1. The previous page count, then automatic checkpoints off.
    int64_t previous = access([&](platform::Database& db) {
      std::optional<int64_t> pages = db.fetchInt64("PRAGMA wal_autocheckpoint");
      if (!pages) throw StoreCheckpointFailure::unavailable("autocheckpoint policy is unavailable");
      db.execute("PRAGMA wal_autocheckpoint=0");
      return *pages;
    });
    // 2. The body, keeping its error.
    std::exception_ptr bodyError;
    try {
      body();
    } catch (...) {
      bodyError = std::current_exception();
    }
    // 3, 4. The restore.
    try {
      if (restoreFault) restoreFault();
      access([&](platform::Database& db) {
        db.execute("PRAGMA wal_autocheckpoint=" + std::to_string(previous));
        if (db.fetchInt64("PRAGMA wal_autocheckpoint") != previous) {
          throw StoreCheckpointFailure::unavailable("autocheckpoint restoration mismatch");
        }
      });
    } catch (const Error& e) {
      invalidated_ = true;
      std::string text = e.description();
      if (bodyError) {
        try {
          std::rethrow_exception(bodyError);
        } catch (const Error& b) {
          text += "; operation: " + b.description();
        } catch (const std::exception& b) {
          text += "; operation: " + std::string(b.what());
        }
      }
      throw StoreCheckpointFailure::policyRestore(text);
    }
    if (bodyError) std::rethrow_exception(bodyError);
  });
}

int64_t StoreOwnedQueue::automaticCheckpointPages() {
  assertUsable();
  return read([](platform::Database& db) {
    std::optional<int64_t> pages = db.fetchInt64("PRAGMA wal_autocheckpoint");
    if (!pages) throw StoreCheckpointFailure::unavailable("autocheckpoint policy is unavailable");
    return *pages;
  });
}

}  // namespace tavrel::engine
