// Retirement of closing handles: a process-wide registry that closes given-up database
// handles in the background, and that a new owner of a path waits for.
//
// A handle whose owner gives it up cannot always be closed at once: closing a writable
// handle runs inside the write lease, which another process may hold, and closing the
// connection itself can fail. The owner hands the handle to `StoreRetirementCoordinator::
// shared()` instead. The registry keeps it "pending" and tries to close it, once per pass, on
// one serial worker thread ("TavrelStore.close", low priority) until a close succeeds; there
// is no give-up. Whoever opens a database path afterwards first calls
// `waitForRetiredOwners`, so that a process never has an old and a new writer of one file at
// once. Code that shuts down drains the registry, one owner, or the handles of some paths or
// of a directory.
//
// Usage:
//
//   auto& registry = StoreRetirementCoordinator::shared();
//   registry.retire(handle);                         // never blocks on the close
//   registry.waitForRetiredOwners(path, 5.0);        // before opening `path` for writing
//   bool idle = registry.drain(10.0);                // at shutdown
//
// Lock discipline: the registry's mutex guards bookkeeping only. It is never held while a
// handle's `retire()` or `close()` runs, nor while anyone sleeps, so a handle's close may take
// the write lease and its database's queue freely.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "store/ownership/ownership_errors.h"

namespace tavrel::store {

// A closable database owner that can be handed to the retirement registry. Implemented by
// the store's handle, the read-only bootstrap connection and the engine store's handles;
// always held by shared_ptr and compared by object identity.
class StoreRetiringHandle {
 public:
  virtual ~StoreRetiringHandle() = default;

  // The owner's identity (upper-case UUID text), fixed for the handle's life; the registry's
  // key.
  virtual std::string id() const = 0;
  // The handle's canonical database path.
  virtual std::string path() const = 0;
  // Every canonical path the handle owns; by default just `path()`.
  virtual std::vector<std::string> ownershipPaths() const { return {path()}; }
  // Whether the handle may write; only writable handles make a new owner of their paths wait.
  virtual bool isWritable() const = 0;
  // Tells the handle that it is retired (from then on it refuses further work) and answers
  // whether it still has something to close.
  virtual bool retire() = 0;
  // One attempt to close, waiting at most `timeout` seconds for the write lease where it
  // needs one. Throws when the attempt failed; the registry tries again at a later pass.
  virtual void close(double timeout) = 0;
};

// A retiring handle that closes itself asynchronously and reports when it has finished.
class StoreRetirementCompletionReporting : public StoreRetiringHandle {
 public:
  // True once the handle has finished closing.
  virtual bool retirementCompleted() const = 0;
};

class StoreRetirementCoordinator;

// The owners that were pending, among some paths or under a directory, when the snapshot was
// taken. A value; it refers to the registry it came from, which must outlive it.
struct StoreRetirementSnapshot {
  std::set<std::string> ownerIDs;
  StoreRetirementCoordinator* registry = nullptr;

  // Whether none of `ownerIDs` is pending any more.
  bool isClosed() const;
  // Waits until none of `ownerIDs` is pending: true when that was reached, false after
  // `timeout` seconds or when `stop` was requested first.
  bool wait(double timeout, std::stop_token stop = {}) const;
};

// The registry of retired handles. Thread-safe.
class StoreRetirementCoordinator {
 public:
  // The one registry of the process, made on first use with a SystemRuntimeClock; never
  // destroyed.
  static StoreRetirementCoordinator& shared();

  // A registry of its own, timed by `clock`. The process uses `shared()`; separate registries
  // exist for tests. The destructor stops the worker after its current pass.
  explicit StoreRetirementCoordinator(std::shared_ptr<const platform::RuntimeClock> clock);
  ~StoreRetirementCoordinator();
  StoreRetirementCoordinator(const StoreRetirementCoordinator&) = delete;
  StoreRetirementCoordinator& operator=(const StoreRetirementCoordinator&) = delete;

  // The worker's label.
  static constexpr const char* kWorkerLabel = "TavrelStore.close";
  // The reason given when a retired writer still owns a path at the end of a wait.
  static constexpr const char* kOwnerNotClosed =
      "a previous database owner has not closed; try again";

  // Registers a handle that its owner gives up and requests a close pass. Never blocks on the
  // handle's closing. Afterwards the handle is closed already (its `retire()` answered
  // false), or pending, or ignored because another handle object with its id is registered.
  void retire(const std::shared_ptr<StoreRetiringHandle>& handle);

  // For a handle that closed itself: removes it when its `retirementCompleted()` is true, and
  // answers whether it was removed.
  bool acknowledgeClosed(const std::shared_ptr<StoreRetirementCompletionReporting>& handle);

  // The ids of the pending handles that own one of `paths` or, with `directory`, any path
  // inside it. Paths are canonicalised first.
  StoreRetirementSnapshot snapshot(const std::vector<std::string>& paths,
                                   const std::optional<std::string>& directory = std::nullopt);

  // Blocks until no pending writable handle owns the canonical form of `path`, polling every
  // 20 ms. Throws StoreOwnershipError (canonical path, kOwnerNotClosed) once `timeout` seconds
  // have passed on the registry's clock; with `timeout` 0 it fails at once.
  void waitForRetiredOwners(const std::string& path, double timeout);

  // Waits until nothing (without `ownerID`) or nothing with that id is pending: true when
  // that was reached; false after `timeout` seconds or when `stop` was requested first. Never
  // throws.
  bool drain(double timeout, const std::optional<std::string>& ownerID = std::nullopt,
             std::stop_token stop = {});

  // One line per pending handle: "<path>: <last close failure>", or "<path>: close attempt
  // pending" before any attempt failed; sorted ascending.
  std::vector<std::string> pendingCloseFailures() const;

  int pendingCount() const;
  // Pending handles closed and removed since the registry was made.
  int completedCount() const;
  int retirementEntryCount() const;

 private:
  friend struct StoreRetirementSnapshot;

  // Bookkeeping of a handle whose retirement is in progress or that is pending.
  struct RetirementEntry {
    std::shared_ptr<StoreRetiringHandle> handle;
    // How many retire() calls for this id are between their two locked sections right now.
    int observations = 0;
    // The handle has been confirmed closed.
    bool terminal = false;
  };

  // A serial queue on one lazily started thread.
  class Worker {
   public:
    ~Worker();
    void async(std::function<void()> task);

   private:
    void run();
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
  };

  // Each of these runs under state_.
  void discardIfIdle(const std::string& id);
  bool removeClosed(const std::string& id, const StoreRetiringHandle* handle);
  bool hasPending(const std::set<std::string>* ids) const;

  void requestPass();
  void runPass();
  // Draining: over every pending handle when `ids` is null, else over those ids.
  bool drainWhile(double timeout, const std::set<std::string>* ids, std::stop_token stop);

  const std::shared_ptr<const platform::RuntimeClock> clock_;
  mutable std::mutex state_;
  std::map<std::string, std::shared_ptr<StoreRetiringHandle>> pending_;
  std::map<std::string, RetirementEntry> entries_;
  std::map<std::string, std::string> failures_;
  bool scheduled_ = false;
  int completed_ = 0;
  // Declared last: destroyed (and joined) first, while the fields its pass uses still exist.
  Worker worker_;
};

}  // namespace tavrel::store
