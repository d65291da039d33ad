// Read-only opening of the app database, and the bootstrap that lets a read-only connection
// open a WAL database whose sidecar files do not exist yet.
//
// A read-only connection cannot create a WAL database's "-wal" and "-shm" files; where none of
// "-wal", "-shm" and "-journal" exists, its opening may fail with SQLITE_CANTOPEN (or, in a
// folder it may not write, with SQLITE_READONLY). Then, and only then, `withReadOnlyOpening`
// takes the write lease, opens one native read-write connection that can only query (PRAGMA
// query_only, checkpoint on close off), lets one read make the sidecars, runs the read-only
// opening again and closes the native connection before it gives the lease back. A native
// connection whose close fails is handed to the retirement registry, where it counts as a
// writer of its path until it has closed.
//
// Where this user must not make the lock file (the file or its folder belongs to another
// user, or the folder is read-only for this user) and no sidecar exists, the whole database
// is in its main file: the opening then runs the caller's immutable body instead, which opens
// the file as immutable (nothing is locked, nothing is made beside it).
//
//   auto value = withReadOnlyOpening(path, [&] { return openSomethingReadOnly(path); });
//
// The body may run up to three times: without any lock, again under the lease, and once
// more after the bootstrap.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/database.h"
#include "store/ownership/retirement.h"
#include "store/store_errors.h"
#include "store/store_write_lease.h"

struct sqlite3;

namespace tavrel::store {

// Points at which a caller may observe or disturb the bootstrap. The system passes none.
struct ReadOnlyOpeningHooks {
  std::function<void()> beforeBootstrap;
  std::function<void()> afterBootstrapOpen;
  // Replaces the switch that turns the checkpoint on close off; answers a SQLite result code.
  std::function<int(sqlite3*)> configureNoCheckpoint;
  std::function<void(int)> afterWarmUp;
  // Asked before the native connection is closed; false defers the close.
  std::function<bool()> mayClose;
};

// Whether `error` is SQLite's cannot-open result: a database-layer error whose extended code is
// exactly SQLITE_CANTOPEN or whose primary code is SQLITE_READONLY (a read-only connection
// that cannot make the sidecars it needs), or a SQLiteReadOnlyOpenFailure with code
// SQLITE_CANTOPEN.
bool isCannotOpenError(std::exception_ptr error);

// The native query-only connection of the bootstrap. A retiring handle: while it is pending
// in the registry, it keeps new writers of its path waiting.
class ReadOnlyWALBootstrap : public StoreRetiringHandle {
 public:
  ReadOnlyWALBootstrap(std::shared_ptr<StoreWriteLease> lease, std::function<bool()> mayClose);
  ~ReadOnlyWALBootstrap() override;

  std::string id() const override { return id_; }
  std::string path() const override { return path_; }
  bool isWritable() const override { return true; }
  bool retire() override;
  void close(double timeout) override;

  // Opens the native connection: read-write without create, checkpoint on close off, busy
  // time-out 5 s, query-only verified. Throws SQLiteReadOnlyOpenFailure.
  void open(const std::function<int(sqlite3*)>& configureNoCheckpoint);
  // Runs the warm-up read that makes the sidecars; answers SQLite's result code (0) or throws.
  int warmUp();
  // Closes the connection; to be called while the write lease is held.
  void closeInsideLease();
  bool isOpen();

 private:
  const std::string id_;
  const std::string path_;
  const std::shared_ptr<StoreWriteLease> lease_;
  std::mutex closing_;
  sqlite3* handle_ = nullptr;  // guarded by closing_ once the bootstrap has been shared
  const std::function<bool()> mayClose_;
};

namespace readonly_detail {
// The bootstrap around a type-erased body that stores its own result.
void withReadOnlyOpening(const std::string& path, const ReadOnlyOpeningHooks& hooks,
                         const std::function<void()>& body,
                         const std::function<void()>& immutableBody);
}  // namespace readonly_detail

// Runs `body` (which opens something read-only and returns it), bootstrapping the WAL files
// of `path` under the write lease when the body fails with a cannot-open error.
// `immutableBody`, when given, opens the same thing as an immutable database (see above);
// without it, a file that cannot be bootstrapped fails with the body's error.
template <typename Body, typename ImmutableBody = std::nullptr_t>
auto withReadOnlyOpening(const std::string& path, const ReadOnlyOpeningHooks& hooks, Body&& body,
                         ImmutableBody&& immutableBody = nullptr) -> std::invoke_result_t<Body&> {
  using R = std::invoke_result_t<Body&>;
  std::function<void()> immutable;
  if constexpr (std::is_void_v<R>) {
    if constexpr (!std::is_null_pointer_v<std::decay_t<ImmutableBody>>) {
      immutable = [&] { immutableBody(); };
    }
    readonly_detail::withReadOnlyOpening(
        path, hooks, [&] { body(); }, immutable);
  } else {
    std::optional<R> result;
    if constexpr (!std::is_null_pointer_v<std::decay_t<ImmutableBody>>) {
      immutable = [&] {
        result.reset();
        result.emplace(immutableBody());
      };
    }
    readonly_detail::withReadOnlyOpening(
        path, hooks,
        [&] {
          result.reset();
          result.emplace(body());
        },
        immutable);
    return std::move(*result);
  }
}

template <typename Body>
auto withReadOnlyOpening(const std::string& path, Body&& body) -> std::invoke_result_t<Body&> {
  return withReadOnlyOpening(path, ReadOnlyOpeningHooks{}, std::forward<Body>(body));
}

// The registered migrations that `db` has not recorded, in registration order: all of them
// when the record of applied migrations does not exist or is empty.
std::vector<std::string> pendingMigrationIdentifiers(platform::Database& db);

// The connection settings of a read-only store: read-only connection, foreign keys, 5 s busy
// time-out, secure delete. No journal mode and no query_only switch (TEMP tables stay usable
// through the write door; the connection itself refuses writes to the database).
platform::DatabaseConfiguration readOnlyConfiguration();

}  // namespace tavrel::store
