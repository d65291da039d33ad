// Opening the app database for one command, and the memory view the snapshot commands read.
//
// `CLIMemory` is the one interface through which "dump-recent", "search", "show" and
// "sessions" read moments and sessions. `StoreMemory` reads the app database. The engine's
// own memory (an engine folder with "memory.db") is another view; this build has no reader
// for it, so `EngineCLIMemory::located` never finds one and the app database is always the
// memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/user_defaults.h"
#include "store/records/snapshot_records.h"
#include "store/snapshots/search.h"
#include "store/tavrel_store.h"

namespace tavrel::cli {

// Opens the database read-write (lease, backup, migrations). Throws CLIError::noDatabase when
// no file is at `path` (nothing is created) and CLIError::failure "Could not open <path>:
// <error>" otherwise.
std::unique_ptr<store::TavrelStore> openStore(const std::string& path);
// Opens the database query-only; never migrates or writes. A schema that is behind this
// build fails with the "is behind this build" text.
std::unique_ptr<store::TavrelStore> openStoreReadOnly(const std::string& path);

class CLIMemory {
 public:
  virtual ~CLIMemory() = default;
  // Moments captured in [since, until], newest first.
  virtual std::vector<store::SnapshotRecord> recent(int64_t since, int64_t until,
                                                    int64_t limit) = 0;
  virtual std::vector<store::SearchHit> search(const std::string& query,
                                               std::optional<int64_t> from,
                                               const std::optional<std::string>& appBundleID,
                                               const std::optional<std::string>& domain,
                                               int64_t limit) = 0;
  virtual std::optional<store::SnapshotRecord> snapshot(int64_t id) = 0;
  // Sessions touching [from, to], each with its number of moments.
  virtual std::vector<std::pair<store::SessionRecord, int64_t>> sessions(int64_t from,
                                                                         int64_t to) = 0;
};

// The app database as the memory. Borrows the store; never closes it.
class StoreMemory final : public CLIMemory {
 public:
  explicit StoreMemory(store::TavrelStore& store) : store_(store) {}
  std::vector<store::SnapshotRecord> recent(int64_t since, int64_t until, int64_t limit) override;
  std::vector<store::SearchHit> search(const std::string& query, std::optional<int64_t> from,
                                       const std::optional<std::string>& appBundleID,
                                       const std::optional<std::string>& domain,
                                       int64_t limit) override;
  std::optional<store::SnapshotRecord> snapshot(int64_t id) override;
  std::vector<std::pair<store::SessionRecord, int64_t>> sessions(int64_t from, int64_t to) override;

 private:
  store::TavrelStore& store_;
};

namespace EngineCLIMemory {
// The engine folder to read instead of the app database, or none. This build has no reader
// of the engine's memory, so it returns none: the app database is the memory.
std::optional<std::string> located(const platform::UserDefaults* defaults, const std::string& root);
}  // namespace EngineCLIMemory

}  // namespace tavrel::cli
