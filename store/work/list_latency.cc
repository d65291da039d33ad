#include "store/work/list_latency.h"

#include <algorithm>

namespace tavrel::store {

using platform::Database;
using platform::Row;

namespace ListLatency {

std::string source(std::string_view key, std::string_view sourceKind,
                   const std::optional<std::string>& appBundleID) {
  if (sourceKind == "followup") {
    if (appBundleID && !appBundleID->empty()) return "screen:" + *appBundleID;
    return "screen";
  }
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t colon = key.find(':', start);
    parts.push_back(key.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() >= 3 && (parts[0] == "list" || parts[0] == "mail") && !parts[1].empty()) {
    return std::string(parts[0]) + ":" + std::string(parts[1]);
  }
  return std::string(sourceKind);
}

std::map<std::string, ListLatencySummary> summarize(const std::vector<ListLatencySample>& samples,
                                                    int64_t target) {
  std::map<std::string, std::vector<int64_t>> latencies;
  std::map<std::string, int64_t> unmeasured;
  for (const ListLatencySample& s : samples) {
    std::vector<int64_t>& list = latencies[s.source];
    if (std::optional<int64_t> l = s.latencyMs()) {
      list.push_back(*l);
    } else {
      ++unmeasured[s.source];
    }
  }
  std::map<std::string, ListLatencySummary> out;
  for (auto& entry : latencies) {
    const std::string& group = entry.first;
    std::vector<int64_t>& list = entry.second;
    std::sort(list.begin(), list.end());
    ListLatencySummary summary;
    const int64_t n = static_cast<int64_t>(list.size());
    summary.measured = n;
    summary.unmeasured = unmeasured[group];
    if (n > 0) {
      auto percentile = [&](int64_t p) {
        return list[static_cast<size_t>((n * p + 99) / 100 - 1)];
      };
      summary.p50Ms = percentile(50);
      summary.p90Ms = percentile(90);
      summary.maxMs = list.back();
      summary.withinTarget =
          std::count_if(list.begin(), list.end(), [&](int64_t l) { return l <= target; });
    }
    out.emplace(group, summary);
  }
  return out;
}

}  // namespace ListLatency

int64_t stampWorkEvidence(TavrelStore& store, const std::vector<WorkEvidenceStamp>& stamps,
                          int64_t createdSince) {
  return store.dbQueue().write([&](Database& db) {
    int64_t stamped = 0;
    for (const WorkEvidenceStamp& s : stamps) {
      db.execute(
          "UPDATE work_items SET evidence_at = MIN(?, created_at) WHERE key = ? "
          "AND evidence_at IS NULL AND created_at >= ?",
          {s.at, s.key, createdSince});
      stamped += db.changesCount();
    }
    return stamped;
  });
}

int64_t stampWorkEvidence(TavrelStore& store, const std::string& keyPrefix, int64_t at,
                          int64_t createdSince, int64_t createdUntil) {
  if (keyPrefix.empty()) return 0;
  return store.dbQueue().write([&](Database& db) {
    // substr and length count code points, so the prefix is compared literally.
    db.execute(
        "UPDATE work_items SET evidence_at = MIN(?, created_at) "
        "WHERE substr(key, 1, length(?)) = ? AND evidence_at IS NULL "
        "AND created_at BETWEEN ? AND ?",
        {at, keyPrefix, keyPrefix, createdSince, createdUntil});
    return db.changesCount();
  });
}

std::vector<ListLatencySample> listLatencySamples(TavrelStore& store, int64_t since,
                                                  int64_t until) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<ListLatencySample> out;
    for (const Row& r : db.fetchAll(
             "SELECT w.id, w.key, w.source_kind, w.created_at, w.evidence_at, s.app_bundle_id "
             "FROM work_items w LEFT JOIN followups f ON f.id = w.source_id "
             "LEFT JOIN snapshots s ON s.id = f.snapshot_id "
             "WHERE w.created_at >= ? AND w.created_at < ? ORDER BY w.created_at, w.id",
             {since, until})) {
      out.push_back({r.getInt64("id"),
                     ListLatency::source(r.getString("key"), r.getString("source_kind"),
                                         r.getOptionalString("app_bundle_id")),
                     r.getInt64("created_at"), r.getOptionalInt64("evidence_at")});
    }
    return out;
  });
}

}  // namespace tavrel::store
