// StoreConnection: the engine store's one SQLite connection, its file layouts and the raw
// month files attached to it.
//
// Layouts:
//   singleFile(path)    one file holds the memory and the raw tables (schema main);
//   split(directory)    directory/memory.db (main) and one raw file per month,
//                       directory/raw/raw-YYYY-MM.db, the current month attached as `raw`,
//                       the previous as `rawprev`, older months on demand as raw_YYYY_MM;
//   inMemory            a private in-memory database.
// Folders are created with mode 0700 and database files with mode 0600.
//
// The current month is the month of the engine day of the clock's now (Engine days run from
// 04:00 to 04:00 local time, so a new raw file begins at 04:00 on the first of a month).
// Every change of the attached set runs in a transition that restores the previous set when
// it fails, and invalidates the connection (and its queue) when even that fails. The
// connection's temporary views and tombstone triggers (store_temp.h) are rebuilt around
// every change.
//
// Not thread-safe: its fields change on the calling thread between queue accesses, so its
// operations must not overlap; the facade calls them one at a time. Every operation first
// fails with StoreConnectionFailure when the connection is invalidated and then with the
// queue's unusable-state error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine-core/engine_clock.h"
#include "engine-store/owned_queue.h"
#include "engine-store/tombstones.h"

namespace tavrel::engine {

struct EngineStoreLayout {
  enum class Kind { singleFile, split, inMemory };
  Kind kind = Kind::inMemory;
  std::string path;  // the file (singleFile) or the directory (split)

  static EngineStoreLayout singleFile(std::string path) {
    return {Kind::singleFile, std::move(path)};
  }
  static EngineStoreLayout split(std::string directory) {
    return {Kind::split, std::move(directory)};
  }
  static EngineStoreLayout inMemory() { return {Kind::inMemory, {}}; }
  friend bool operator==(const EngineStoreLayout&, const EngineStoreLayout&) = default;
};

struct EngineStoreOptions {
  double busyTimeout = 30;  // seconds
  bool reverseUnorderedSelects = false;
  bool readOnly = false;
  bool replay = false;
  friend bool operator==(const EngineStoreOptions&, const EngineStoreOptions&) = default;
};

class StoreConnection {
 public:
  // Opens the store in its layout: creates folders and files and migrates when writable,
  // attaches the raw months of the current month, loads the tombstones.
  StoreConnection(EngineStoreLayout layout, std::shared_ptr<const EngineClock> clock,
                  std::string hashKey, EngineStoreOptions options);

  // ---- Static helpers of the month files
  static std::string previousMonth(std::string_view month);
  static bool isMonth(std::string_view text);
  static void createDirectory(const std::string& path);
  static void createFile(const std::string& path);
  // ATTACH DATABASE ? AS <schema>, its WAL, synchronous and secure-delete pragmas.
  static void attach(platform::Database& db, const std::string& path, const std::string& schema);
  static bool atLeast(std::string_view version, const std::vector<int64_t>& floor);
  static platform::DatabaseConfiguration configuration(const EngineStoreOptions& options, bool wal);

  // ---- State
  StoreOwnedQueue& queue() { return *queue_; }
  const EngineStoreLayout& layout() const { return layout_; }
  const EngineClock& clock() const { return *clock_; }
  const std::string& hashKey() const { return hashKey_; }
  const EngineStoreOptions& options() const { return options_; }
  const std::string& sqliteVersion() const { return sqliteVersion_; }
  uint64_t schemaGeneration() const { return schemaGeneration_; }
  bool isInvalidated() const { return invalidated_; }
  const std::optional<std::string>& rawMonth() const { return rawMonth_; }
  const std::optional<std::string>& rawprevMonth() const { return rawprevMonth_; }
  const std::vector<std::string>& olderMonths() const { return olderMonths_; }
  const TombstoneMatcher& tombstones() const { return tombstones_; }
  const std::optional<std::string>& readFor() const { return readFor_; }
  // Called before each synchronous checkpoint with ("before_synchronous_checkpoint", file).
  std::function<void(const std::string& event, const std::string& file)> checkpointHooks;
  // Fault points "after_attach", "after_detach", "temp_create"; a throw fails the step.
  std::function<void(const std::string& point)> transitionFault;

  // The raw schemas, newest first: raw, rawprev, the older months; ["main"] unless split.
  std::vector<std::string> rawSchemas() const;
  std::optional<std::string> rawPath(const std::string& month) const;
  // (schema, file relative to the store) of every attached file.
  std::vector<std::pair<std::string, std::string>> attachedFiles() const;
  // The schema name of an older month: raw_YYYY_MM.
  static std::string olderSchema(const std::string& month);
  // The month of the engine day of the clock's now, "YYYY-MM".
  std::string currentMonth() const;

  // ---- Operations
  void checkUsable() const;
  std::vector<std::string> rawMonthsOnDisk();
  bool rollRawMonthIfNeeded();
  bool attachOlder(const std::string& month);
  bool detachOlder(const std::string& month);
  void visitRawMonths(const std::function<void(const std::string& schema)>& body);
  void withAllRawMonths(const std::function<void()>& body);
  int64_t attachLimit();
  void checkpointAll(CheckpointMode mode);
  void refreshTemp();
  void refreshTombstones();
  void prepareRawFile(const std::string& path);
  // Runs `body` as a change of the attached set, under write permits for the connection's
  // files and `extraPaths`; restores the set when `restoring` or when `body` fails.
  void transition(bool restoring, const std::vector<std::string>& extraPaths,
                  const std::function<void()>& body);
  // The same inside an already running permit scope.
  void transitionAdmitted(bool restoring, const std::function<void()>& body);
  // Marks the connection and its queue unusable and retires the owner when no scope runs.
  void invalidate();

 private:
  using Attachments = std::vector<std::pair<std::string, std::string>>;
  Attachments attachments();
  void rebuildTemp(bool injectFault);
  void dropTemp(platform::Database& db);
  void fault(const std::string& point) const;
  bool attachUnchecked(const std::string& month);
  void detachUnchecked(const std::string& month);
  bool rollUnchecked();
  bool rollReadOnly(const std::string& month);
  void refreshTombstonesUnchecked();
  void registerTombstoneFunctions(platform::Database& db, const TombstoneMatcher& matcher);
  std::optional<std::string> mainPath() const;
  void checkNotBusy() const;

  EngineStoreLayout layout_;
  std::shared_ptr<const EngineClock> clock_;
  std::string hashKey_;
  EngineStoreOptions options_;
  std::unique_ptr<StoreOwnedQueue> queue_;
  std::string sqliteVersion_;
  uint64_t schemaGeneration_ = 0;
  bool invalidated_ = false;
  std::optional<std::string> rawMonth_, rawprevMonth_;
  std::vector<std::string> olderMonths_;
  TombstoneMatcher tombstones_;
  std::optional<std::string> readFor_;
};

}  // namespace tavrel::engine
