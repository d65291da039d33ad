// Stamps of observed tables, fed by SQLite's connection hooks.
#include "engine-store/table_observation.h"

#include <sqlite3.h>

#include <cstring>

namespace tavrel::engine {

namespace {

// SQLite skips the update hook for a DELETE without WHERE (its truncate optimisation) unless
// an authorizer answers SQLITE_IGNORE for the delete; the delete itself still runs. The
// schema tables are left alone: there IGNORE would silently cancel a DROP.
int authorize(void*, int action, const char* table, const char*, const char*, const char*) {
  if (action == SQLITE_DELETE && table != nullptr && std::strncmp(table, "sqlite_", 7) != 0) {
    return SQLITE_IGNORE;
  }
  return SQLITE_OK;
}

}  // namespace

StoreTableObservation::Stamp StoreTableObservation::stamp() const {
  std::lock_guard lock(lock_);
  return state_;
}

void StoreTableObservation::resetLocked() {
  state_.reset = state_.version;
  state_.inserts.clear();
}

void StoreTableObservation::didChange(Change change, int64_t rowID) {
  std::lock_guard lock(lock_);
  dirty_ = true;
  ++state_.version;
  if (change != Change::insert) {
    resetLocked();
    return;
  }
  if (state_.inserts.size() >= kMaxInserts) resetLocked();
  state_.inserts.push_back({state_.version, rowID});
}

void StoreTableObservation::didChangeWithoutEvent() {
  std::lock_guard lock(lock_);
  dirty_ = true;
  ++state_.version;
  resetLocked();
}

void StoreTableObservation::didCommit() {
  std::lock_guard lock(lock_);
  dirty_ = false;
}

void StoreTableObservation::didRollback() {
  std::lock_guard lock(lock_);
  if (!dirty_) return;
  ++state_.version;
  resetLocked();
  dirty_ = false;
}

template <typename F>
void StoreObservers::each(F&& f) {
  std::vector<std::shared_ptr<StoreTableObservation>> live;
  {
    std::lock_guard lock(lock_);
    for (auto it = observers_.begin(); it != observers_.end();) {
      if (auto o = it->lock()) {
        live.push_back(std::move(o));
        ++it;
      } else {
        it = observers_.erase(it);
      }
    }
  }
  for (const auto& o : live) f(*o);
}

void StoreObservers::onUpdate(void* self, int op, const char*, const char* table, long long rowID) {
  auto change = op == SQLITE_INSERT   ? StoreTableObservation::Change::insert
                : op == SQLITE_UPDATE ? StoreTableObservation::Change::update
                                      : StoreTableObservation::Change::remove;
  static_cast<StoreObservers*>(self)->each([&](StoreTableObservation& o) {
    if (table != nullptr && o.table() == table) o.didChange(change, rowID);
  });
}

int StoreObservers::onCommit(void* self) {
  static_cast<StoreObservers*>(self)->each([](StoreTableObservation& o) { o.didCommit(); });
  return 0;
}

void StoreObservers::onRollback(void* self) {
  static_cast<StoreObservers*>(self)->each([](StoreTableObservation& o) { o.didRollback(); });
}

void StoreObservers::add(platform::Database& db,
                         const std::shared_ptr<StoreTableObservation>& observation) {
  {
    std::lock_guard lock(lock_);
    observers_.push_back(observation);
  }
  if (installedOn_ == db.raw()) return;
  installedOn_ = db.raw();
  sqlite3_update_hook(db.raw(), onUpdate, this);
  sqlite3_commit_hook(db.raw(), onCommit, this);
  sqlite3_rollback_hook(db.raw(), onRollback, this);
  sqlite3_set_authorizer(db.raw(), authorize, nullptr);
}

StoreObservers::~StoreObservers() = default;

}  // namespace tavrel::engine
