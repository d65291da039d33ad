// Table change observation: a cheap stamp of one table of the store's own connection, for
// the engine's in-memory results computed from it (the list's read memo is one).
//
// A stamp holds a change counter, the counter value of the last change that cannot be told
// as a list of added rows (an update, a delete, a rolled-back transaction), and the rows
// added since (at most 4096). A reader remembers the counter it last saw: when the reset
// mark is newer it rebuilds from scratch, otherwise it applies the listed inserts.
//
//   auto observation = store.observeTableChanges("zuzud_items");
//   StoreTableObservation::Stamp s = observation->stamp();
//
// The observation lives as long as the returned object; the connection holds it weakly. Its
// callbacks run on the store's serial queue; `stamp` may be read from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/database.h"

namespace tavrel::engine {

class StoreTableObservation {
 public:
  struct Stamp {
    int64_t version = 0;
    int64_t reset = 0;
    std::vector<std::pair<int64_t, int64_t>> inserts;  // (version, rowid)
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  static constexpr size_t kMaxInserts = 4096;

  explicit StoreTableObservation(std::string table) : table_(std::move(table)) {}
  const std::string& table() const { return table_; }
  Stamp stamp() const;

  // Transaction observer callbacks.
  enum class Change { insert, update, remove };
  void didChange(Change change, int64_t rowID);
  void didChangeWithoutEvent();
  void didCommit();
  void didRollback();

 private:
  void resetLocked();
  const std::string table_;
  mutable std::mutex lock_;
  bool dirty_ = false;
  Stamp state_;
};

// The observers of one connection: installs SQLite's update, commit and rollback hooks, and
// an authorizer that keeps a whole-table DELETE from skipping the update hook.
class StoreObservers {
 public:
  // Registers `observation` on the connection (installing the hooks on first use).
  void add(platform::Database& db, const std::shared_ptr<StoreTableObservation>& observation);
  ~StoreObservers();

 private:
  static void onUpdate(void* self, int op, const char* database, const char* table,
                       long long rowID);
  static int onCommit(void* self);
  static void onRollback(void* self);
  template <typename F>
  void each(F&& f);

  std::mutex lock_;
  std::vector<std::weak_ptr<StoreTableObservation>> observers_;
  void* installedOn_ = nullptr;
};

}  // namespace tavrel::engine
