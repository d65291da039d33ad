#include "tools/catalogue/snapshot_reading.h"

#include "store/labels/session_index.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::tools {

std::set<int64_t> SnapshotRecordReading::screenRead(const std::vector<int64_t>&) { return {}; }

std::vector<store::SearchHit> StoreRecords::search(
    const std::string& query, std::optional<int64_t> from, std::optional<int64_t> to,
    const std::optional<std::string>& appBundleID, const std::optional<std::string>& domain,
    int64_t limit, store::SearchFallback fallback, bool groupedNumbers) {
  store::SearchQuery q;
  q.query = query;
  q.from = from;
  q.to = to;
  q.appBundleID = appBundleID;
  q.domain = domain;
  q.limit = limit;
  q.includeEvidence = false;
  q.fallback = fallback;
  q.groupedNumbers = groupedNumbers;
  return store::search(store_, q);
}

std::vector<store::SnapshotRecord> StoreRecords::snapshots(const std::vector<int64_t>& ids) {
  if (ids.empty()) return {};
  return store::snapshots(store_, ids);
}

std::optional<store::SessionRecord> StoreRecords::session(int64_t id) {
  return store::session(store_, id);
}

int64_t StoreRecords::snapshotCount(int64_t sessionID) {
  return store::snapshotCountInSession(store_, sessionID);
}

std::vector<store::SnapshotRecord> StoreRecords::snapshotsInSession(int64_t sessionID,
                                                                    int64_t limit) {
  if (limit < 1) return {};
  return store::snapshotsInSession(store_, sessionID, limit);
}

}  // namespace tavrel::tools
