// The engine store facade.
#include "engine-store/engine_store.h"

#include <sqlite3.h>

#include <algorithm>

#include "engine-store/zuzud_sql.h"
#include "platform/uuid.h"

namespace tavrel::engine {

EngineStore::EngineStore(EngineStoreLayout layout, std::shared_ptr<const EngineClock> clock,
                         std::string hashKey, EngineStoreOptions options)
    : clock_(std::move(clock)), layout_(std::move(layout)), options_(options) {
  if (hashKey.size() > 64) throw EngineStoreError::badHashKey();
  connection_ = std::make_unique<StoreConnection>(layout_, clock_, std::move(hashKey), options_);
}

EngineStore::~EngineStore() {
  // The connection may outlive the store at the retirement coordinator; its hooks must not.
  if (!connection_) return;
  try {
    connection_->queue().access([](platform::Database& db) {
      sqlite3_update_hook(db.raw(), nullptr, nullptr);
      sqlite3_commit_hook(db.raw(), nullptr, nullptr);
      sqlite3_rollback_hook(db.raw(), nullptr, nullptr);
      sqlite3_set_authorizer(db.raw(), nullptr, nullptr);
    });
  } catch (...) {
  }
}

std::shared_ptr<StoreTableObservation> EngineStore::observeTableChanges(const std::string& table) {
  connection_->checkUsable();
  auto observation = std::make_shared<StoreTableObservation>(table);
  connection_->queue().access([&](platform::Database& db) { observers_.add(db, observation); });
  return observation;
}

RawRouting EngineStore::rawRouting() const {
  RawRouting r;
  const bool split = layout_.kind == EngineStoreLayout::Kind::split;
  r.target = split ? "raw" : "main";
  r.sources = connection_->rawSchemas();
  std::reverse(r.sources.begin(), r.sources.end());
  r.split = split;
  return r;
}

void EngineStore::close() { connection_->queue().close(); }

void EngineStore::visitRawMonths(const std::function<void(const StoreIdentifier&)>& body) {
  connection_->visitRawMonths(
      [&](const std::string& schema) { body(StoreIdentifier::validating(schema)); });
}

void EngineStore::checkpoint(CheckpointMode mode) {
  if (options_.readOnly) throw EngineStoreError::readOnly("checkpoint");
  connection_->checkpointAll(mode);
}

std::optional<int64_t> EngineStore::pagesWritten() {
  try {
    connection_->checkUsable();
    return connection_->queue().read([](platform::Database& db) -> std::optional<int64_t> {
      int current = 0, highwater = 0;
      if (sqlite3_db_status(db.raw(), SQLITE_DBSTATUS_CACHE_WRITE, &current, &highwater, 0) != 0) {
        return std::nullopt;
      }
      return current;
    });
  } catch (...) {
    return std::nullopt;
  }
}

ForgetReport EngineStore::forget(const std::string& term) {
  connection_->checkUsable();
  if (options_.readOnly) throw EngineStoreError::readOnly("forget");
  std::vector<std::string> paths;
  for (const std::string& month : connection_->rawMonthsOnDisk()) {
    paths.push_back(*connection_->rawPath(month));
  }
  return connection_->queue().withFiles(paths,
                                        [&] { return StoreForget::run(*connection_, term); });
}

bool EngineStore::isForgotten(const std::string& text) {
  connection_->checkUsable();
  return connection_->tombstones().holds(text);
}

std::shared_ptr<StoreRawAppendWork> EngineStore::beginRawAppend(
    const std::vector<StoreRawBlock>& rows) {
  return beginRawAppend(StoreRawAppendRequest{platform::makeUUID(), rows, std::nullopt});
}

std::shared_ptr<StoreRawAppendWork> EngineStore::beginRawAppend(
    const StoreRawAppendRequest& request, const StoreRawAppendHooks& hooks) {
  connection_->checkUsable();
  if (options_.readOnly || options_.replay) throw EngineStoreError::readOnly("raw append");
  if (layout_.kind == EngineStoreLayout::Kind::inMemory) {
    throw StoreRawAppendFailure::unavailable("raw append requires file ownership");
  }
  connection_->rollRawMonthIfNeeded();
  RawRouting routing = rawRouting();
  return connection_->queue().beginRawAppend(connection_->schemaGeneration(), routing.target,
                                             routing.sources, request, connection_->tombstones(),
                                             hooks);
}

StoreRawAppendReport EngineStore::finishRawAppend(const std::shared_ptr<StoreRawAppendWork>& work,
                                                  const StoreRawAppendOutcome& outcome) {
  return connection_->queue().finishRawAppend(work, connection_->schemaGeneration(), outcome);
}

std::unique_ptr<EngineStore> EngineStore::openReplay(const std::string& directory,
                                                     std::shared_ptr<const EngineClock> clock,
                                                     const EngineReplayOptions& options) {
  EngineStoreOptions o;
  o.busyTimeout = 5;
  o.readOnly = true;
  o.replay = true;
  auto store =
      std::make_unique<EngineStore>(EngineStoreLayout::split(directory), std::move(clock), "", o);
  store->replay_ = std::make_unique<StoreReplay>(StoreReplay::setUp(*store->connection_, options));
  return store;
}

std::optional<int64_t> EngineStore::replayTaskIDBase() const {
  if (!replay_) return std::nullopt;
  return replay_->options().taskIDBase;
}

std::optional<EngineReplayClamp> EngineStore::replayClamp() const {
  if (!replay_) return std::nullopt;
  return replay_->clamp();
}

EngineReplayClamp EngineStore::replayMoment(double moment) {
  if (!replay_) throw EngineStoreError::readOnly("not a replay's store");
  connection_->rollRawMonthIfNeeded();
  return connection_->queue().write(
      [&](platform::Database& db) { return replay_->move(db, moment); });
}

std::vector<double> EngineStore::replaySignalTimes(double from, double to) {
  if (!replay_) throw EngineStoreError::readOnly("not a replay's store");
  connection_->queue().assertUsable();
  return connection_->queue().read(
      [&](platform::Database& db) { return replay_->signalTimes(db, from, to); });
}

void EngineStore::saveReplayScratch(const std::string& path) {
  if (!replay_) throw EngineStoreError::readOnly("not a replay's store");
  replay_->save(*connection_, path);
}

void EngineStore::withImportSlice(const std::function<void()>& body) {
  connection_->checkUsable();
  connection_->rollRawMonthIfNeeded();
  StoreConnection& c = *connection_;
  connection_->queue().withImportSlice(
      [&c] {
        if (c.transitionFault) c.transitionFault("checkpoint_policy_restore");
      },
      body);
}

int64_t EngineStore::automaticCheckpointPages() {
  connection_->checkUsable();
  return connection_->queue().automaticCheckpointPages();
}

std::shared_ptr<StoreCheckpointWork> EngineStore::beginCheckpoint(StoreCheckpointReason reason) {
  connection_->checkUsable();
  return connection_->queue().beginCheckpoint(connection_->schemaGeneration(), reason,
                                              connection_->checkpointHooks);
}

StoreCheckpointReport EngineStore::finishCheckpoint(
    const std::shared_ptr<StoreCheckpointWork>& work, const StoreCheckpointOutcome& outcome) {
  return connection_->queue().finishCheckpoint(work, connection_->schemaGeneration(), outcome);
}

std::shared_ptr<StoreRetirementTicket> EngineStore::beginRetirement() {
  return connection_->queue().beginRetirement();
}

std::shared_ptr<StoreRetirementTicket> EngineStore::pendingRetirement(
    const EngineStoreLayout& layout) {
  auto& coordinator = store::StoreRetirementCoordinator::shared();
  switch (layout.kind) {
    case EngineStoreLayout::Kind::singleFile:
      return std::make_shared<StoreRetirementTicket>(nullptr, coordinator.snapshot({layout.path}));
    case EngineStoreLayout::Kind::split:
      return std::make_shared<StoreRetirementTicket>(nullptr,
                                                     coordinator.snapshot({}, layout.path));
    case EngineStoreLayout::Kind::inMemory:
      break;
  }
  return std::make_shared<StoreRetirementTicket>(nullptr, std::nullopt);
}

}  // namespace tavrel::engine

namespace tavrel::engine {

std::optional<ZuzudPruneReport> EngineStore::pruneZuzud(const ZuzudRetention& retention) {
  double now = clock_->now();
  std::string day = clock_->day().dayOf(now);
  return write([&](const EngineWriter& w) { return ZuzudSQL::prune(w.db(), now, day, retention); });
}

void EngineStore::noteZuzudSignalFloors(const std::map<std::string, int64_t>& floors) {
  std::map<std::string, int64_t> merged = zuzudSignalFloors_.value_or(std::map<std::string, int64_t>{});
  for (const auto& [key, value] : floors) {
    auto [it, added] = merged.emplace(key, value);
    if (!added && value < it->second) it->second = value;
  }
  zuzudSignalFloors_ = std::move(merged);
}

std::optional<std::map<std::string, int64_t>> EngineStore::takeZuzudSignalFloors() {
  std::optional<std::map<std::string, int64_t>> out = std::move(zuzudSignalFloors_);
  zuzudSignalFloors_.reset();
  return out;
}

}  // namespace tavrel::engine
