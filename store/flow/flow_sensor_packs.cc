#include "store/flow/flow_sensor_packs.h"

#include "platform/record_statements.h"
#include "store/flow/flow_limits.h"

namespace tavrel::store {

using platform::Database;
using Pack = FlowSensorPackRecord;

std::vector<Pack> flowSensorPacks(TavrelStore& store, int64_t limit) {
  requireFlowLimit(limit, "flowSensorPacks");
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<Pack>(
        db, "SELECT * FROM flow_sensor_packs ORDER BY built_at DESC, id DESC LIMIT ?", {limit});
  });
}

std::optional<Pack> latestFlowSensorPack(TavrelStore& store, const std::string& sensor,
                                         const std::optional<std::string>& bundleID) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecord<Pack>(db,
                                       "SELECT * FROM flow_sensor_packs\n"
                                       "WHERE sensor = ? AND state = 'fresh'\n"
                                       "AND (bundle_id IS NULL OR bundle_id = ?)\n"
                                       "ORDER BY (bundle_id IS NULL) ASC, version DESC, id DESC\n"
                                       "LIMIT 1",
                                       {sensor, platform::dbValue(bundleID)});
  });
}

int64_t upsertFlowSensorPack(TavrelStore& store, const Pack& pack) {
  return store.dbQueue().write([&](Database& db) {
    std::optional<int64_t> existing = db.fetchInt64(
        "SELECT id FROM flow_sensor_packs\n"
        "WHERE sensor = ? AND bundle_id IS ? AND version = ?",
        {pack.sensor, platform::dbValue(pack.bundleID), pack.version});
    if (!existing) {
      Pack row = pack;
      platform::insertRecord(db, row);
      return *row.id;
    }
    db.execute(
        "UPDATE flow_sensor_packs\n"
        "SET text = ?, built_at = ?, built_from_json = ?, state = ?\n"
        "WHERE id = ?",
        {pack.text, pack.builtAt, pack.builtFromJSON, pack.state, *existing});
    return *existing;
  });
}

Pack writeFlowSensorPack(TavrelStore& store, const std::string& sensor,
                         const std::optional<std::string>& bundleID, const std::string& text,
                         const std::string& builtFromJSON, int64_t at) {
  return store.dbQueue().write([&](Database& db) {
    const int64_t highest = db.fetchInt64(
                                  "SELECT MAX(version) FROM flow_sensor_packs\n"
                                  "WHERE sensor = ? AND bundle_id IS ?",
                                  {sensor, platform::dbValue(bundleID)})
                                .value_or(0);
    db.execute(
        "UPDATE flow_sensor_packs SET state = 'stale', text = ''\n"
        "WHERE sensor = ? AND bundle_id IS ? AND state <> 'stale'",
        {sensor, platform::dbValue(bundleID)});
    Pack pack{.sensor = sensor,
              .bundleID = bundleID,
              .text = text,
              .version = highest + 1,
              .builtAt = at,
              .builtFromJSON = builtFromJSON,
              .state = "fresh"};
    platform::insertRecord(db, pack);
    return pack;
  });
}

void setFlowSensorPackStale(TavrelStore& store, int64_t id) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE flow_sensor_packs SET state = ?, text = ''\nWHERE id = ? AND state <> ?",
               {"stale", id, "stale"});
  });
}

std::vector<Pack> exportFlowSensorPacks(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) {
    return platform::fetchRecords<Pack>(
        db, "SELECT * FROM flow_sensor_packs WHERE state <> 'stale' ORDER BY id ASC");
  });
}

}  // namespace tavrel::store
