#include "flow/drift/drift_rule_store.h"

#include <set>
#include <string>

#include "store/flow/flow_drift.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::flow {

store::DriftRuleRecord driftRuleRecord(const DriftRule& rule, int64_t createdAt) {
  return {.id = rule.id,
          .kind = std::string(enumText(rule.kind)),
          .pattern = rule.pattern(),
          .source = std::string(enumText(rule.source)),
          .hits = rule.hits,
          .createdAt = createdAt};
}

std::optional<DriftRule> driftRuleFromRecord(const store::DriftRuleRecord& record) {
  const std::optional<DriftRuleKind> kind = enumFromText<DriftRuleKind>(record.kind);
  const std::optional<DriftRuleSource> source = enumFromText<DriftRuleSource>(record.source);
  if (!kind || !source) return std::nullopt;
  return DriftRule(record.id, *kind, record.pattern, *source, record.hits);
}

// ---- Rules -----------------------------------------------------------------------------------

std::vector<DriftRule> DriftRuleStore::rules() const {
  std::vector<DriftRule> out;
  for (const store::DriftRuleRecord& record : store::driftRules(*store_, std::nullopt)) {
    if (std::optional<DriftRule> rule = driftRuleFromRecord(record))
      out.push_back(std::move(*rule));
  }
  return out;
}

int64_t DriftRuleStore::write(const DriftRule& rule, int64_t at) const {
  store::DriftRuleRecord record = driftRuleRecord(rule, at);
  record.id.reset();
  return store::upsertDriftRule(*store_, record);
}

void DriftRuleStore::deleteRule(int64_t id) const { store::deleteDriftRule(*store_, id); }

void DriftRuleStore::bumpHits(int64_t id) const { store::bumpDriftRuleHits(*store_, id); }

int64_t DriftRuleStore::seed(const std::vector<DriftRule>& given, int64_t at) const {
  std::set<std::string> stored;
  for (const DriftRule& rule : rules()) {
    if (rule.source == DriftRuleSource::builtin) {
      stored.insert(std::string(enumText(rule.kind)) + ":" + rule.pattern());
    }
  }
  int64_t written = 0;
  for (const DriftRule& rule : given) {
    if (rule.source != DriftRuleSource::builtin) continue;
    if (stored.contains(std::string(enumText(rule.kind)) + ":" + rule.pattern())) continue;
    write(rule, at);
    ++written;
  }
  return written;
}

// ---- Parked distractions ---------------------------------------------------------------------

int64_t FlowQueue::park(int64_t sessionID, const std::string& appBundleID, int64_t snapshotID,
                        int64_t at) const {
  return store::insertFlowQueueItem(*store_, {.sessionID = sessionID,
                                              .parkedAt = at,
                                              .appBundleID = appBundleID,
                                              .snapshotID = snapshotID});
}

std::optional<FlowQueueItem> FlowQueue::itemOf(const store::FlowQueueRecord& record) const {
  if (!record.id) return std::nullopt;
  FlowQueueItem item{.id = *record.id,
                     .sessionID = record.sessionID,
                     .parkedAt = record.parkedAt,
                     .appBundleID = record.appBundleID,
                     .snapshotID = record.snapshotID,
                     .resolvedAt = record.resolvedAt};
  if (record.resolution) item.resolution = enumFromText<FlowQueueResolution>(*record.resolution);
  std::optional<store::SnapshotRecord> snapshot;
  try {
    snapshot = store::snapshot(*store_, record.snapshotID);
  } catch (const Error&) {
    // Listed without the snapshot's texts.
  }
  if (snapshot) {
    item.appName = snapshot->appName;
    item.title = snapshot->windowTitle;
    item.url = snapshot->url;
  }
  return item;
}

std::vector<FlowQueueItem> FlowQueue::itemsOf(
    const std::vector<store::FlowQueueRecord>& records) const {
  std::vector<FlowQueueItem> out;
  for (const store::FlowQueueRecord& record : records) {
    if (std::optional<FlowQueueItem> item = itemOf(record)) out.push_back(std::move(*item));
  }
  return out;
}

std::vector<FlowQueueItem> FlowQueue::parked(int64_t sessionID, int64_t limit) const {
  return itemsOf(store::flowQueue(*store_, sessionID, true, limit));
}

std::vector<FlowQueueItem> FlowQueue::all(int64_t sessionID, int64_t limit) const {
  return itemsOf(store::flowQueue(*store_, sessionID, false, limit));
}

std::optional<FlowQueueItem> FlowQueue::item(int64_t id) const {
  const std::optional<store::FlowQueueRecord> record = store::flowQueueItem(*store_, id);
  if (!record) return std::nullopt;
  return itemOf(*record);
}

void FlowQueue::resolve(int64_t id, FlowQueueResolution resolution, int64_t at) const {
  store::resolveFlowQueueItem(*store_, id, at, std::string(enumText(resolution)));
}

int64_t FlowQueue::expire(int64_t sessionID, int64_t at) const {
  return store::expireFlowQueue(*store_, sessionID, at,
                                std::string(enumText(FlowQueueResolution::expired)));
}

}  // namespace tavrel::flow
