// EngineStore: the one handle through which the engine reads and writes its SQLite store.
//
// Every engine stage, the engine memory reader of the command line and its replay of a past
// day hold an EngineStore and reach the database only through `read` and `write`, which
// hand an EngineReader or EngineWriter (store_access.h) to their bodies:
//
//   EngineStore store(EngineStoreLayout::split(folder), clock, hashKey, {});
//   store.write([&](const EngineWriter& w) { w.insertRaw(...); });
//   int64_t n = store.read([](const EngineReader& r) { return ...; });
//   store.close();
//
// `write` rolls the raw month when the engine day entered a new month, then holds write
// permits (the shared write lease) on every database file in sorted path order and runs one
// BEGIN IMMEDIATE transaction; permits are tried once, so a file another writer holds fails
// the write at once with the lease's text. `read` runs a deferred read transaction and never
// rolls. Read-only stores refuse write, checkpoint, forget and raw append; a replay store
// (read-only files) accepts writes, which land in temporary scratch tables.
//
// One EngineStore owns one connection and one serial queue; the engine calls it from one
// actor, and calls from several threads run one after another. A body must not call back
// into the same store. Errors pass through unchanged; nothing here retries or logs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine-store/checkpoint.h"
#include "engine-store/forget.h"
#include "engine-store/raw_append.h"
#include "engine-store/replay.h"
#include "engine-store/store_access.h"
#include "engine-store/store_connection.h"
#include "engine-store/table_observation.h"

namespace tavrel::engine {

class EngineStore {
 public:
  // Opens the store. Throws EngineStoreError::badHashKey for a key over 64 bytes (before any
  // file is touched), and the connection's errors.
  EngineStore(EngineStoreLayout layout, std::shared_ptr<const EngineClock> clock,
              std::string hashKey, EngineStoreOptions options);
  ~EngineStore();
  EngineStore(const EngineStore&) = delete;
  EngineStore& operator=(const EngineStore&) = delete;

  template <typename F>
  auto read(F&& body) -> std::invoke_result_t<F&, const EngineReader&> {
    connection_->checkUsable();
    RawRouting routing = rawRouting();
    return connection_->queue().read(
        [&](platform::Database& db) { return body(EngineReader(db, routing)); });
  }

  template <typename F>
  auto write(F&& body) -> std::invoke_result_t<F&, const EngineWriter&> {
    connection_->checkUsable();
    if (options_.readOnly && !options_.replay) throw EngineStoreError::readOnly("write");
    connection_->rollRawMonthIfNeeded();
    RawRouting routing = rawRouting();
    return connection_->queue().write(
        [&](platform::Database& db) { return body(EngineWriter(db, routing)); });
  }

  void close();
  double now() const { return clock_->now(); }
  const EngineClock& clock() const { return *clock_; }
  const EngineStoreLayout& layout() const { return layout_; }
  const EngineStoreOptions& options() const { return options_; }
  StoreConnection& connection() { return *connection_; }

  std::optional<std::string> rawMonth() const { return connection_->rawMonth(); }
  std::vector<std::string> rawSchemas() const { return connection_->rawSchemas(); }
  const std::string& sqliteVersion() const { return connection_->sqliteVersion(); }
  RawRouting rawRouting() const;

  bool rollRawMonth() { return connection_->rollRawMonthIfNeeded(); }
  bool attachRawMonth(const std::string& month) { return connection_->attachOlder(month); }
  bool detachRawMonth(const std::string& month) { return connection_->detachOlder(month); }
  std::vector<std::string> rawMonthsOnDisk() { return connection_->rawMonthsOnDisk(); }
  void visitRawMonths(const std::function<void(const StoreIdentifier& schema)>& body);
  void withAllRawMonths(const std::function<void()>& body) { connection_->withAllRawMonths(body); }
  int64_t rawAttachmentLimit() { return connection_->attachLimit(); }
  void checkpoint(CheckpointMode mode);
  // Pages the connection has written so far; none when the store is not usable.
  std::optional<int64_t> pagesWritten();

  ForgetReport forget(const std::string& term);
  bool isForgotten(const std::string& text);

  std::shared_ptr<StoreRawAppendWork> beginRawAppend(const std::vector<StoreRawBlock>& rows);
  std::shared_ptr<StoreRawAppendWork> beginRawAppend(const StoreRawAppendRequest& request,
                                                     const StoreRawAppendHooks& hooks = {});
  StoreRawAppendReport finishRawAppend(const std::shared_ptr<StoreRawAppendWork>& work,
                                       const StoreRawAppendOutcome& outcome);

  // Replay copies (replay.h): a folder opened read-only with a scratch area.
  static std::unique_ptr<EngineStore> openReplay(const std::string& directory,
                                                 std::shared_ptr<const EngineClock> clock,
                                                 const EngineReplayOptions& options = {});
  bool isReplay() const { return replay_ != nullptr; }
  std::optional<int64_t> replayTaskIDBase() const;
  std::optional<EngineReplayClamp> replayClamp() const;
  EngineReplayClamp replayMoment(double moment);
  std::vector<double> replaySignalTimes(double from, double to);
  void saveReplayScratch(const std::string& path);

  // A change stamp of one table of this store's connection, kept while the returned object
  // lives (table_observation.h).
  std::shared_ptr<StoreTableObservation> observeTableChanges(const std::string& table);

  void withImportSlice(const std::function<void()>& body);
  int64_t automaticCheckpointPages();
  // The checkpoint work (checkpoint.h).
  std::shared_ptr<StoreCheckpointWork> beginCheckpoint(StoreCheckpointReason reason);
  StoreCheckpointReport finishCheckpoint(const std::shared_ptr<StoreCheckpointWork>& work,
                                         const StoreCheckpointOutcome& outcome);
  std::shared_ptr<StoreRetirementTicket> beginRetirement();
  static std::shared_ptr<StoreRetirementTicket> pendingRetirement(const EngineStoreLayout& layout);

  // The List Zuzud's daily prune: old decision rows, done inbox entries, long-closed items
  // and old session tombstones, once per engine day; none when this day was pruned already.
  std::optional<ZuzudPruneReport> pruneZuzud(const ZuzudRetention& retention = {});
  // The List Zuzud's pending signal floors, kept in memory only between its runs: noting
  // keeps the smallest value per key; taking returns the map and clears it.
  void noteZuzudSignalFloors(const std::map<std::string, int64_t>& floors);
  std::optional<std::map<std::string, int64_t>> takeZuzudSignalFloors();

  static MaskedText jdump(const MaskedJSON& value) { return value.jdump(); }
  static std::optional<MaskedJSON> jload(const std::optional<MaskedText>& text,
                                         const std::optional<MaskedJSON>& fallback) {
    return MaskedJSON::jload(text, fallback);
  }

 private:
  std::shared_ptr<const EngineClock> clock_;
  EngineStoreLayout layout_;
  EngineStoreOptions options_;
  // Declared before the connection, so its hooks outlive every use of it.
  StoreObservers observers_;
  std::unique_ptr<StoreConnection> connection_;
  std::unique_ptr<StoreReplay> replay_;
  std::optional<std::map<std::string, int64_t>> zuzudSignalFloors_;
};

}  // namespace tavrel::engine
