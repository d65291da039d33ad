// The single door between a store handle and its SQLite connection.
//
// Every query and every change of every store area runs as a body handed to one of the four
// operations of `StoreDatabaseQueue`:
//
//   read(body)                     body(Database&) in one read transaction; writes refused
//   write(body)                    body(Database&) in one write transaction, under the lease
//   writeWithoutTransaction(body)  body(Database&) with no transaction, under the lease
//                                  (VACUUM, checkpoints, bodies that open their own)
//   withExclusive(body)            body(DatabaseQueue&) under the lease; the body makes its own
//                                  accesses (a migrator, several writes)
//
// Each blocks its thread, returns the body's result and rethrows the body's error unchanged.
// Around the database layer's serial queue it adds three things: it refuses all work, with
// StoreError::storageUnavailable(path, "this database owner is closed"), once its handle has
// been retired or closed; for a read-write store it runs every write inside the cross-process
// write lease (5 s), and the lease checks on every write that the database file is still the
// file this handle opened.
//
// Order in which a call takes things: the handle's state mutex (check only, released), the
// write lease (writes of a leased store), the state mutex again (check, released), the
// database layer's queue, the body. The state mutex is never held while waiting or while a
// body runs. Bodies must not call back into the same queue.
//
//   auto n = store.dbQueue().read([](platform::Database& db) {
//     return *db.fetchInt64("SELECT COUNT(*) FROM snapshots");
//   });
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/database.h"
#include "store/ownership/retirement.h"
#include "store/store_errors.h"
#include "store/store_write_lease.h"

namespace tavrel::store {

// The reasons of the handle's own refusals.
inline constexpr const char* kOwnerClosed = "this database owner is closed";
inline constexpr const char* kCloseAlreadyRunning = "database close is already running";
// How long a write waits for the lease.
inline constexpr double kWriteLeaseTimeout = 5.0;

// The owner of one store connection: the database layer's queue, the optional write lease and
// the retirement state. A retiring handle of the registry (it may be closed there). Always
// held by shared_ptr; thread-safe.
class StoreDatabaseHandle : public StoreRetiringHandle {
 public:
  // `raw` is an open queue; `lease` is present for a read-write store on a file. `closeFault`
  // runs first in every close attempt (tests inject failures with it; the store passes none).
  StoreDatabaseHandle(std::unique_ptr<platform::DatabaseQueue> raw,
                      std::shared_ptr<StoreWriteLease> lease,
                      std::function<void()> closeFault = nullptr);
  ~StoreDatabaseHandle() override;

  // StoreRetiringHandle.
  std::string id() const override { return id_; }
  std::string path() const override { return path_; }
  bool isWritable() const override { return lease_ != nullptr; }
  // Sets `retired`; answers whether the connection is still open.
  bool retire() override;
  // One close attempt: under the lease (at most `timeout` seconds) when the handle has one
  // and holds no parked permit, else directly. Throws StoreError (a concurrent close, the
  // lease refused) or the database layer's error; a failed attempt can be repeated.
  void close(double timeout) override;

  // Throws StoreError::storageUnavailable(path, kOwnerClosed) once retired or closed.
  void checkOwner() const;
  bool isClosed() const;
  // Parks the write permit of a failed opening: released after the connection has closed.
  void parkPermit(std::unique_ptr<DatabaseWritePermit> permit);

  platform::DatabaseQueue& raw() const { return *raw_; }
  const std::shared_ptr<StoreWriteLease>& lease() const { return lease_; }

  // Whether neither `path` nor its lock file can be described by the file system any more.
  static bool removed(const std::string& path);

 private:
  void closingBody();

  const std::string id_;
  const std::unique_ptr<platform::DatabaseQueue> raw_;
  const std::shared_ptr<StoreWriteLease> lease_;
  const std::string path_;
  mutable std::mutex state_;  // guards retired_, closed_, heldPermit_
  std::mutex closing_;        // serialises closes; taken with try_lock only
  bool retired_ = false;
  bool closed_ = false;
  std::unique_ptr<DatabaseWritePermit> heldPermit_;
  const std::function<void()> closeFault_;
};

// The four doors over a handle. Shared by reference (shared_ptr); when the last reference
// goes, a leased handle is handed to the retirement registry, which closes it; a handle
// without a lease is released with its connection.
class StoreDatabaseQueue {
 public:
  explicit StoreDatabaseQueue(std::shared_ptr<StoreDatabaseHandle> handle)
      : handle_(std::move(handle)) {}
  ~StoreDatabaseQueue();
  StoreDatabaseQueue(const StoreDatabaseQueue&) = delete;
  StoreDatabaseQueue& operator=(const StoreDatabaseQueue&) = delete;

  const std::shared_ptr<StoreDatabaseHandle>& handle() const { return handle_; }
  // The canonical path of the database (":memory:" for an in-memory store).
  const std::string& path() const { return handle_->raw().path(); }

  template <typename Body>
  auto read(Body&& body) -> std::invoke_result_t<Body&, platform::Database&> {
    handle_->checkOwner();
    return handle_->raw().read([&](platform::Database& db) {
      handle_->checkOwner();
      return body(db);
    });
  }

  template <typename Body>
  auto withExclusive(Body&& body) -> std::invoke_result_t<Body&, platform::DatabaseQueue&> {
    handle_->checkOwner();
    const auto& lease = handle_->lease();
    if (!lease) return body(handle_->raw());
    return lease->withLock(kWriteLeaseTimeout, /*checkingIdentity=*/true, [&] {
      handle_->checkOwner();
      return body(handle_->raw());
    });
  }

  template <typename Body>
  auto write(Body&& body) -> std::invoke_result_t<Body&, platform::Database&> {
    return withExclusive([&](platform::DatabaseQueue& q) { return q.write(body); });
  }

  template <typename Body>
  auto writeWithoutTransaction(Body&& body) -> std::invoke_result_t<Body&, platform::Database&> {
    return withExclusive(
        [&](platform::DatabaseQueue& q) { return q.writeWithoutTransaction(body); });
  }

 private:
  const std::shared_ptr<StoreDatabaseHandle> handle_;
};

}  // namespace tavrel::store
