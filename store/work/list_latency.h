// List latency and evidence stamps: a work item is created some time after the first
// evidence of its task was captured; `work_items.evidence_at` keeps that moment, and list
// latency is how long after it the task appeared on the list.
//
// Stamps only reach items created since a run started (`createdSince`), never change an
// evidence time already set, and never put it after the item's creation.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/tavrel_store.h"

namespace tavrel::store {

struct WorkEvidenceStamp {
  std::string key;
  int64_t at = 0;
  bool operator==(const WorkEvidenceStamp&) const = default;
};

struct ListLatencySample {
  int64_t workItemID = 0;
  std::string source{};
  int64_t createdAt = 0;
  std::optional<int64_t> evidenceAt{};
  std::optional<int64_t> latencyMs() const {
    if (!evidenceAt) return std::nullopt;
    return createdAt - *evidenceAt;
  }
  bool operator==(const ListLatencySample&) const = default;
};

struct ListLatencySummary {
  int64_t measured = 0;
  int64_t unmeasured = 0;
  std::optional<int64_t> p50Ms{};
  std::optional<int64_t> p90Ms{};
  std::optional<int64_t> maxMs{};
  int64_t withinTarget = 0;
  bool operator==(const ListLatencySummary&) const = default;
};

namespace ListLatency {

inline constexpr int64_t targetMs = 60'000;
// The source group: "screen[:app]" for follow-up items; "list:app" or "mail:account" for keys
// of three or more parts with a non-empty second part; else the source kind.
std::string source(std::string_view key, std::string_view sourceKind,
                   const std::optional<std::string>& appBundleID);
// Per group: latencies measured and not, the 50th and 90th percentile (nearest rank), the
// largest, and how many are within `target`.
std::map<std::string, ListLatencySummary> summarize(const std::vector<ListLatencySample>& samples,
                                                    int64_t target = targetMs);

}  // namespace ListLatency

// Stamps each key's item created at or after `createdSince` that has no evidence time, in one
// write; returns the items stamped.
int64_t stampWorkEvidence(TavrelStore& store, const std::vector<WorkEvidenceStamp>& stamps,
                          int64_t createdSince);
// Stamps the items whose key begins with `keyPrefix` created within [createdSince,
// createdUntil]; an empty prefix stamps nothing and writes nothing.
int64_t stampWorkEvidence(TavrelStore& store, const std::string& keyPrefix, int64_t at,
                          int64_t createdSince, int64_t createdUntil);
// The items created in [since, until), by creation, then id.
std::vector<ListLatencySample> listLatencySamples(TavrelStore& store, int64_t since, int64_t until);

}  // namespace tavrel::store
