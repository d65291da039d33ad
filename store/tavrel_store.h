// The handle of the app database `tavrel.sqlite`.
//
// A `TavrelStore` owns one SQLite connection behind a `StoreDatabaseQueue` (database_queue.h)
// and comes into being in one of three ways:
//
//   auto store = TavrelStore::open(path);          // read-write: lease, backup, migrations
//   auto store = TavrelStore::openReadOnly(path);  // query-only, never migrates or writes
//   auto store = TavrelStore::inMemory();          // private, migrated, for tests and tools
//
// It is given up with `close()` (closes now, under the write lease, at most 5 s), `retire()`
// (hands the connection to the retirement registry and returns at once), or by destroying it
// (a leased connection is retired; any other is closed with it). Afterwards every operation
// of its queue fails with StoreError::storageUnavailable(path, "this database owner is
// closed").
//
// How query areas extend the store. The class itself holds only the handle, the opening and
// the closing. Each query area (snapshots, sessions, the time ledger, jobs, memory facts, ...)
// lives in its own header and source file as free functions in `tavrel::store` that take the
// store (or its queue) as their first argument and run every statement through `dbQueue()`:
//
//   // store/memory/jobs.h
//   int64_t enqueueJob(TavrelStore& store, const JobRecord& job);
//   std::vector<JobRecord> pendingJobs(TavrelStore& store, int limit);
//
//   // store/memory/jobs.cc
//   int64_t enqueueJob(TavrelStore& store, const JobRecord& job) {
//     return store.dbQueue().write([&](platform::Database& db) { ...; });
//   }
//
// So an area never edits this header, and an area depends on another only by including its
// headers, and then only on an area below it in the order of store/README.md. Areas never open
// a connection of their own.
//
// Thread safety: every operation may be called from any thread; the queue serialises access
// to the one connection. Operations are not re-entrant (a queue body must not call the queue).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/log.h"
#include "store/database_queue.h"
#include "store/store_errors.h"

namespace tavrel::store {

class TavrelStore {
 public:
  ~TavrelStore();
  TavrelStore(const TavrelStore&) = delete;
  TavrelStore& operator=(const TavrelStore&) = delete;

  // --- Opening (store/opening/opening.cc) -----------------------------------------------

  // Opens the database at `path` for reading and writing, creating it (and its directory,
  // 0700) when missing. Waits at most about 5 s in all for this process's retired writers of
  // the file and for the write lease, backs the file up before migrating when it had been
  // migrated before, applies every pending migration under the lease, and leaves the file
  // and its "-wal"/"-shm" files at 0600. A file that holds tables but no record of applied
  // migrations belongs to another program and is refused, untouched.
  // Throws StoreError::storageUnavailable, the database layer's error, or a migration's.
  static std::unique_ptr<TavrelStore> open(const std::string& path);

  // A migrated store on a private in-memory database: no lease, no backup, no log.
  static std::unique_ptr<TavrelStore> inMemory();

  // Whether a read-write opening must back the file up before migrating: some registered
  // migration is missing from a record of applied migrations that exists and is not empty.
  static bool migrationsPending(platform::DatabaseQueue& queue);

  // Sets 0600 on the database file and its "-wal" and "-shm" files, each when it exists.
  // Never fails.
  static void restrictPermissions(const std::string& path);

  // --- Read-only opening (store/opening/readonly_opening.h) --------------------------------

  // Opens an existing database with a read-only connection: no lease, no migrations, no
  // writes. Refuses a file whose schema lacks registered migrations with
  // StoreError::schemaBehind(pending). A WAL file without its sidecar files is first
  // prepared under the write lease (see store/opening/readonly_opening.h).
  static std::unique_ptr<TavrelStore> openReadOnly(const std::string& path);

  // --- The handle ------------------------------------------------------------------------

  // The path as the opener gave it (":memory:" for an in-memory store).
  const std::string& path() const { return path_; }
  // The door to the store's connection. Valid for the store's life.
  StoreDatabaseQueue& dbQueue() const { return *dbQueue_; }
  // The same queue as a shared reference, for code that must outlive a call (copies,
  // maintenance jobs).
  const std::shared_ptr<StoreDatabaseQueue>& sharedQueue() const { return dbQueue_; }
  // The backup made by this opening before it migrated the file, when there was one.
  const std::optional<std::string>& lastBackupBeforeMigration() const {
    return lastBackupBeforeMigration_;
  }

  // Closes the connection now, inside the write lease (waiting at most 5 s). On failure the
  // connection is handed to the retirement registry and the error is thrown. A second call
  // does nothing.
  void close();
  // Hands the connection to the retirement registry without waiting.
  void retire();

  // Waits until the retired connections (all of them, or those of paths inside `directory`)
  // have closed; false after `timeout` seconds.
  static bool drainRetiredConnections(double timeout,
                                      const std::optional<std::string>& directory = std::nullopt);

  // --- Shared settings -------------------------------------------------------------------

  // `$TAVREL_SUPPORT_DIR` (standardised, nothing appended) when set and not empty, else the
  // user's application support folder with "Tavrel" appended. Touches no file.
  static std::string supportDirectory();
  // supportDirectory() + "/tavrel.sqlite".
  static std::string defaultURL();
  // Backups kept by the backup that precedes a migration.
  static constexpr int backupsKept = 7;
  // The store's log channel (category "store").
  static const platform::Logger& storeLog();

  // The base configuration of every connection the store makes: each new connection first
  // runs "PRAGMA secure_delete = ON".
  static platform::DatabaseConfiguration ownedDatabaseConfiguration();

  // Makes a store from an opened queue (the openings use it).
  TavrelStore(std::string path, std::shared_ptr<StoreDatabaseQueue> queue,
              std::optional<std::string> lastBackupBeforeMigration);

 private:
  const std::string path_;
  const std::shared_ptr<StoreDatabaseQueue> dbQueue_;
  const std::optional<std::string> lastBackupBeforeMigration_;
};

}  // namespace tavrel::store
