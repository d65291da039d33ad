// StoreOwnedQueue: the engine store's only door to its SQLite connection.
//
// It wraps the one serialised connection that StoreConnection opens on memory.db (and the
// raw month files attached to it) and adds what the bare connection lacks:
//   - cross-process write admission for every file the connection touches, taken from the
//     same lock-file lease that guards the app database (store::DatabaseWriteLease). Every
//     write runs inside `withFiles`, which holds a permit for each attached file and each
//     file about to be attached. Admission never waits: each permit is tried once and each
//     check for a still-closing earlier owner uses a time-out of 0, so a busy file fails the
//     write at once with the lease's or the coordinator's text. The store's leases keep
//     one unlocked lock-file descriptor per file between writes
//     (store::PermitDescriptors::reused), so a write opens no file of its own;
//   - refusal of new work while a WAL checkpoint or a raw append runs beside the connection,
//     and while a failed checkpoint has left checkpoint debt;
//   - an owner (StoreQueueOwner) that closes the connection under the permits of its files
//     and, when it cannot close at once, goes to the process-wide retirement coordinator,
//     which finishes the close in the background;
//   - tickets with which the engine waits for such a background close.
//
// Canonical paths (absolute, "." and ".." removed, links resolved) name files throughout.
//
// Threads: a queue is used by one caller at a time (the engine's actor); its own fields have
// no lock. The owner is shared with the coordinator's worker: its `state_` lock guards its
// fields and is never held across a database, lease or coordinator call; its `closing_` lock
// makes close attempts exclusive (a second attempt fails, never waits).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine-store/store_errors.h"
#include "platform/database.h"
#include "store/ownership/retirement.h"
#include "store/ownership/write_lease.h"

namespace tavrel::engine {

class StoreCheckpointWork;
class StoreRawAppendWork;
struct StoreCheckpointOutcome;
struct StoreCheckpointReport;
enum class StoreCheckpointReason;
class TombstoneMatcher;
struct StoreRawAppendRequest;
struct StoreRawAppendHooks;
struct StoreRawAppendOutcome;
struct StoreRawAppendReport;

// The permits of one running `withFiles` call.
struct StorePermitScope {
  std::set<std::string> paths;
  std::vector<std::unique_ptr<store::DatabaseWritePermit>> permits;  // in the order taken

  // The scope still matches these leases: as many, the same canonical paths, and each
  // permit validated against the lease at its position (sorted by path). Throws
  // StoreRawAppendFailure::admissionChanged or the permit's own error.
  void validate(const std::vector<std::shared_ptr<store::DatabaseWriteLease>>& leases);
  void release();
};

// The closable owner of the connection.
class StoreQueueOwner : public store::StoreRetiringHandle,
                        public std::enable_shared_from_this<StoreQueueOwner> {
 public:
  StoreQueueOwner(std::unique_ptr<platform::DatabaseQueue> raw, std::string path, bool writable,
                  std::function<void()> closeFault);
  ~StoreQueueOwner() override;

  std::string id() const override { return id_; }
  std::string path() const override { return path_; }
  std::vector<std::string> ownershipPaths() const override;
  bool isWritable() const override { return writable_; }
  bool retire() override;
  // One close attempt under the permits of the owner's files (acquired within `timeout`
  // seconds, or the permits kept from a failed attempt). Throws closePending while another
  // attempt, a scope, open checkpoint or raw-append resources or an open predecessor is in
  // the way; the lease's error when a permit is not obtained; the close's error.
  void close(double timeout) override;

  platform::DatabaseQueue& raw() const { return *raw_; }
  bool isClosed() const;
  bool isRetired() const;

  // Fields guarded by `state_`, set by the queue.
  void setLeases(std::vector<std::shared_ptr<store::DatabaseWriteLease>> leases);
  void setScopeActive(bool active);
  void setCheckpoint(std::shared_ptr<StoreCheckpointWork> work);
  void setRawAppend(std::shared_ptr<StoreRawAppendWork> work);
  void setPredecessor(std::shared_ptr<StoreQueueOwner> owner);
  void holdPermits(std::vector<std::unique_ptr<store::DatabaseWritePermit>> permits);

 private:
  const std::string id_;
  const std::unique_ptr<platform::DatabaseQueue> raw_;
  const std::string path_;
  const bool writable_;
  const std::function<void()> closeFault_;
  mutable std::mutex state_;
  std::mutex closing_;
  bool retired_ = false;
  bool closed_ = false;
  std::vector<std::shared_ptr<store::DatabaseWriteLease>> leases_;
  std::vector<std::unique_ptr<store::DatabaseWritePermit>> held_;
  std::shared_ptr<StoreCheckpointWork> checkpoint_;
  std::shared_ptr<StoreRawAppendWork> rawAppend_;
  std::shared_ptr<StoreQueueOwner> predecessor_;
  bool scopeActive_ = false;
};

// A ticket for a background close: of one owner, or of the owners a coordinator snapshot
// captured.
class StoreRetirementTicket {
 public:
  StoreRetirementTicket(std::shared_ptr<StoreQueueOwner> owner,
                        std::optional<store::StoreRetirementSnapshot> snapshot)
      : owner_(std::move(owner)), snapshot_(std::move(snapshot)) {}
  bool isClosed() const;
  // Waits up to `timeout` seconds; throws StoreCheckpointFailure::closePending unless closed.
  void wait(double timeout) const;

 private:
  std::shared_ptr<StoreQueueOwner> owner_;
  std::optional<store::StoreRetirementSnapshot> snapshot_;
};

class StoreOwnedQueue {
 public:
  // Opens the queue: no path is an in-memory store; a read-only path opens as given; a
  // writable path waits for retired owners (time-out 0), takes the file's permit (time-out
  // 0, identity checked), waits again, runs `prepare`, then opens the canonical path.
  // `initialize` runs on the new connection; a failure there closes it (or retires it when
  // it cannot close) and is rethrown. The opening permit is released afterwards.
  static std::unique_ptr<StoreOwnedQueue> open(
      const std::optional<std::string>& path, const platform::DatabaseConfiguration& configuration,
      bool readOnly, std::function<void()> closeFault, const std::function<void()>& prepare,
      const std::function<void(platform::Database&)>& initialize);
  ~StoreOwnedQueue();

  // Throws StoreCheckpointFailure::invalidated when the queue is invalidated or its owner
  // retired or closed.
  void assertUsable() const;

  // A read transaction; no permits.
  template <typename F>
  auto read(F&& body) -> std::invoke_result_t<F&, platform::Database&> {
    assertUsable();
    return owner_->raw().read(body);
  }
  // One write transaction under the permits of every file.
  template <typename F>
  auto write(F&& body) -> std::invoke_result_t<F&, platform::Database&> {
    return withFiles({}, [&] { return owner_->raw().write(body); });
  }
  // A write access outside any transaction under the permits of every file.
  template <typename F>
  auto writeWithoutTransaction(F&& body) -> std::invoke_result_t<F&, platform::Database&> {
    return withFiles({}, [&] { return owner_->raw().inDatabase(body); });
  }
  // A database access with no admission and no transaction, for a body already inside
  // `withFiles` (the transitions of the connection).
  template <typename F>
  auto access(F&& body) -> std::invoke_result_t<F&, platform::Database&> {
    return owner_->raw().inDatabase(body);
  }
  // Runs `body` holding write permits for every file of the connection and for `paths`.
  template <typename F>
  auto withFiles(const std::vector<std::string>& paths, F&& body) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
      withFilesImpl(paths, [&] { body(); });
    } else {
      std::optional<R> result;
      withFilesImpl(paths, [&] { result.emplace(body()); });
      return std::move(*result);
    }
  }

  // The connection's files: (schema, canonical path) for every attached database with a
  // file name, in database_list order. A schema name that still names the same file keeps
  // the canonical path resolved when it was first seen.
  std::vector<std::pair<std::string, std::string>> files();
  // The lease of a path, made on first use and kept for the queue's life.
  std::shared_ptr<store::DatabaseWriteLease> lease(const std::string& path);
  // Opens, prepares and closes a second connection on a file of the running scope.
  void transient(const std::string& path, const platform::DatabaseConfiguration& configuration,
                 const std::function<void()>& prepare,
                 const std::function<void(platform::Database&)>& initialize);

  void close();
  std::shared_ptr<StoreRetirementTicket> beginRetirement();
  // Runs `body` with SQLite's automatic checkpoints off; restores the setting afterwards.
  void withImportSlice(const std::function<void()>& restoreFault,
                       const std::function<void()>& body);

  // Background work (checkpoints and raw appends) begun and finished on this queue.
  std::shared_ptr<StoreRawAppendWork> beginRawAppend(uint64_t generation,
                                                     const std::string& rawTarget,
                                                     const std::vector<std::string>& rawSources,
                                                     const StoreRawAppendRequest& request,
                                                     const TombstoneMatcher& tombstones,
                                                     const StoreRawAppendHooks& hooks);
  StoreRawAppendReport finishRawAppend(const std::shared_ptr<StoreRawAppendWork>& work,
                                       uint64_t generation, const StoreRawAppendOutcome& outcome);

  bool readOnly() const { return readOnly_; }
  bool isInvalidated() const { return invalidated_; }
  void invalidate();
  bool hasActiveWork() const { return activeCheckpoint_ != nullptr || activeRawAppend_ != nullptr; }
  bool debtBlocked() const { return debtBlocked_; }
  bool scopeRunning() const { return scope_ != nullptr; }
  const std::shared_ptr<StoreQueueOwner>& owner() const { return owner_; }
  // Hands the owner to the coordinator (used by the connection when it gives up).
  void retireOwner();
  // The checkpoint work (checkpoint.h): begun and finished on the store's one caller.
  std::shared_ptr<StoreCheckpointWork> beginCheckpoint(
      uint64_t generation, StoreCheckpointReason reason,
      const std::function<void(const std::string&, const std::string&)>& hooks);
  StoreCheckpointReport finishCheckpoint(const std::shared_ptr<StoreCheckpointWork>& work,
                                         uint64_t generation,
                                         const StoreCheckpointOutcome& outcome);

  // SQLite's automatic checkpoint size of the connection, in pages.
  int64_t automaticCheckpointPages();

 private:
  StoreOwnedQueue(std::shared_ptr<StoreQueueOwner> owner, bool readOnly,
                  std::map<std::string, std::shared_ptr<store::DatabaseWriteLease>> leases);
  void withFilesImpl(const std::vector<std::string>& paths, const std::function<void()>& body);
  // The lease of a path that is canonical already.
  std::shared_ptr<store::DatabaseWriteLease> leaseOfCanonical(const std::string& canonical);

  std::shared_ptr<StoreQueueOwner> owner_;
  bool readOnly_;
  std::map<std::string, std::shared_ptr<store::DatabaseWriteLease>> leases_;
  std::unique_ptr<StorePermitScope> scope_;
  // The paths whose leases the owner was last given by a permit scope.
  std::set<std::string> ownerPaths_;
  // Per attached schema name: the file name SQLite reports and its canonical path.
  std::map<std::string, std::pair<std::string, std::string>> canonicalFiles_;
  std::shared_ptr<StoreCheckpointWork> activeCheckpoint_;
  std::shared_ptr<StoreRawAppendWork> activeRawAppend_;
  bool debtBlocked_ = false;
  bool invalidated_ = false;
};

}  // namespace tavrel::engine
