// Sensor instruction packs ("flow_sensor_packs"): the guidance a model sensor's prompt
// carries, versioned per sensor and app (an absent app is the pack for every app). Writing a
// pack retires the key's earlier packs: they go stale and lose their text, and their
// versions still count, so a key's versions never repeat. Lookups compare the app with
// "bundle_id IS ?", keeping the every-app packs apart from an app named "".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/records/flow_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Newest built first, stale packs included.
std::vector<FlowSensorPackRecord> flowSensorPacks(TavrelStore& store, int64_t limit);
// The newest fresh pack of the app itself, else the newest fresh every-app pack.
std::optional<FlowSensorPackRecord> latestFlowSensorPack(
    TavrelStore& store, const std::string& sensor, const std::optional<std::string>& bundleID);
// Writes the pack under the caller's version: overwrites text, build time, sources and state
// of the key's pack with that version (returning its id), else inserts the record.
int64_t upsertFlowSensorPack(TavrelStore& store, const FlowSensorPackRecord& pack);
// A new fresh pack one version above the key's highest; the key's other packs go stale.
FlowSensorPackRecord writeFlowSensorPack(TavrelStore& store, const std::string& sensor,
                                         const std::optional<std::string>& bundleID,
                                         const std::string& text, const std::string& builtFromJSON,
                                         int64_t at);
// A fresh pack goes stale and loses its text; anything else is left alone.
void setFlowSensorPackStale(TavrelStore& store, int64_t id);
// Every pack that is not stale, by id.
std::vector<FlowSensorPackRecord> exportFlowSensorPacks(TavrelStore& store);

}  // namespace tavrel::store
