#include "cli/memory_view.h"

#include <cerrno>

#include "cli/cli_errors.h"
#include "platform/app_identity.h"
#include "platform/files.h"
#include "store/snapshots/snapshots.h"
#include "store/store_errors.h"

namespace tavrel::cli {

namespace {

std::string describe(const std::exception& e) {
  if (const auto* err = dynamic_cast<const Error*>(&e)) return err->description();
  return e.what();
}

// A missing file, or a symbolic link to one, is no database; anything else at the path is
// the opening's to judge.
void requireFile(const std::string& path) {
  if (!platform::identityOfPath(path) && (errno == ENOENT || errno == ENOTDIR)) {
    throw CLIError::noDatabase(path);
  }
}

}  // namespace

std::unique_ptr<store::TavrelStore> openStore(const std::string& path) {
  requireFile(path);
  try {
    return store::TavrelStore::open(path);
  } catch (const std::exception& e) {
    throw CLIError::failure("Could not open " + path + ": " + describe(e));
  }
}

std::unique_ptr<store::TavrelStore> openStoreReadOnly(const std::string& path) {
  requireFile(path);
  try {
    return store::TavrelStore::openReadOnly(path);
  } catch (const store::StoreError& e) {
    if (e.kind() == store::StoreError::Kind::schemaBehind) {
      const auto& pending = e.pending();
      throw CLIError::failure("The database at " + path + " is behind this build (" +
                              std::to_string(pending.size()) + " migration(s) pending, first " +
                              (pending.empty() ? std::string("?") : pending.front()) +
                              "). Launch Tavrel.app once so it can bring the file up to date; "
                              "the CLI never migrates it.");
    }
    throw CLIError::failure("Could not open " + path + ": " + e.description());
  } catch (const std::exception& e) {
    throw CLIError::failure("Could not open " + path + ": " + describe(e));
  }
}

std::vector<store::SnapshotRecord> StoreMemory::recent(int64_t since, int64_t until,
                                                       int64_t limit) {
  return store::recentSnapshots(store_, since, until, limit, false);
}

std::vector<store::SearchHit> StoreMemory::search(const std::string& query,
                                                  std::optional<int64_t> from,
                                                  const std::optional<std::string>& appBundleID,
                                                  const std::optional<std::string>& domain,
                                                  int64_t limit) {
  store::SearchQuery q;
  q.query = query;
  q.from = from;
  q.appBundleID = appBundleID;
  q.domain = domain;
  q.limit = limit;
  q.includeEvidence = false;
  q.fallback = store::SearchFallback::none;
  q.groupedNumbers = false;
  return store::search(store_, q);
}

std::optional<store::SnapshotRecord> StoreMemory::snapshot(int64_t id) {
  return store::snapshot(store_, id);
}

std::vector<std::pair<store::SessionRecord, int64_t>> StoreMemory::sessions(int64_t from,
                                                                            int64_t to) {
  return store::sessionsOverlappingWithCounts(store_, from, to);
}

namespace EngineCLIMemory {

std::optional<std::string> located(const platform::UserDefaults* defaults,
                                   const std::string& root) {
  (void)root;
  if (defaults != nullptr && defaults->string(platform::kListModeKey) == std::string("legacy")) {
    return std::nullopt;
  }
  // No reader of the engine's memory in this build: the app database is the memory.
  return std::nullopt;
}

}  // namespace EngineCLIMemory

}  // namespace tavrel::cli
