// The engine store facade.
#include "engine-store/engine_store.h"

#include <sqlite3.h>

#include <algorithm>

#include "platform/uuid.h"

namespace tavrel::engine {

EngineStore::EngineStore(EngineStoreLayout layout, std::shared_ptr<const EngineClock> clock,
                         std::string hashKey, EngineStoreOptions options)
    : clock_(std::move(clock)), layout_(std::move(layout)), options_(options) {
  if (hashKey.size() > 64) throw EngineStoreError::badHashKey();
  connection_ = std::make_unique<StoreConnection>(layout_, clock_, std::move(hashKey), options_);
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
