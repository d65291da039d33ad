#include "store/flow/flow_open_session.h"

#include <sqlite3.h>

#include <algorithm>

#include "platform/record_statements.h"
#include "store/flow/flow_events.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::DatabaseError;

namespace {

constexpr const char* kOpenSessionSQL =
    "SELECT * FROM flow_sessions WHERE ended_at IS NULL ORDER BY started_at DESC, id DESC LIMIT 1";

// Key sets of finished reducer steps, kept for the next step on this thread. A step builds
// one set per lane (tens of kilobytes each, hundreds of lanes) and frees them all at its end;
// handed back to the allocator, that memory goes back to the system and every step would
// fault it in again page by page. At most this many sets are kept.
constexpr size_t kRecycledEventKeySets = 256;

std::vector<FlowEventKeys>& recycledEventKeys() {
  thread_local std::vector<FlowEventKeys> sets;
  return sets;
}

FlowEventKeys takeRecycledEventKeys() {
  std::vector<FlowEventKeys>& sets = recycledEventKeys();
  if (sets.empty()) return {};
  FlowEventKeys keys = std::move(sets.back());
  sets.pop_back();
  keys.clear();
  return keys;
}

void recycleEventKeys(FlowSessionSnapshot& snapshot) {
  std::vector<FlowEventKeys>& sets = recycledEventKeys();
  for (auto& [lane, keys] : snapshot.appliedEventKeys) {
    if (sets.size() >= kRecycledEventKeySets) break;
    sets.push_back(std::move(keys));
  }
}

// Whether `error` is the unique index on provider_event_key refusing a repeated delivery.
bool isRepeatedDelivery(const DatabaseError& error) {
  return error.extendedResultCode() == SQLITE_CONSTRAINT_UNIQUE &&
         error.message().find("flow_lane_observations.provider_event_key") != std::string::npos;
}

}  // namespace

// ---- FlowEventKeys -------------------------------------------------------------------------

FlowEventKeys::FlowEventKeys(std::initializer_list<std::string_view> keys) {
  reserve(keys.size());
  for (std::string_view key : keys) insert(key);
}

void FlowEventKeys::reserve(size_t count, size_t bytes) {
  spans_.reserve(count);
  bytes_.reserve(bytes);
  size_t slots = 8;
  while (slots < count * 2) slots *= 2;
  if (slots > slots_.size()) rehash(slots);
}

void FlowEventKeys::clear() {
  bytes_.clear();
  spans_.clear();
  std::fill(slots_.begin(), slots_.end(), Slot{0, 0});
}

size_t FlowEventKeys::find(std::string_view key, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.entry == 0) return i;
    if (slot.hash == hash && this->key(slot.entry - 1) == key) return i;
  }
}

void FlowEventKeys::rehash(size_t slotCount) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slotCount, Slot{0, 0});
  const size_t mask = slotCount - 1;
  for (const Slot& slot : old) {
    if (slot.entry == 0) continue;
    size_t i = static_cast<size_t>(slot.hash) & mask;
    while (slots_[i].entry != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

bool FlowEventKeys::insert(std::string_view key) {
  if ((spans_.size() + 1) * 2 > slots_.size()) rehash(std::max<size_t>(8, slots_.size() * 2));
  const uint64_t hash = std::hash<std::string_view>{}(key);
  const size_t i = find(key, hash);
  if (slots_[i].entry != 0) return false;
  spans_.push_back({bytes_.size(), key.size()});
  bytes_.append(key);
  slots_[i] = {hash, static_cast<uint32_t>(spans_.size())};
  return true;
}

bool FlowEventKeys::contains(std::string_view key) const {
  if (slots_.empty()) return false;
  return slots_[find(key, std::hash<std::string_view>{}(key))].entry != 0;
}

bool FlowEventKeys::operator==(const FlowEventKeys& other) const {
  if (size() != other.size()) return false;
  return std::all_of(begin(), end(), [&](std::string_view key) { return other.contains(key); });
}

// ---- Inside a caller's read or write -------------------------------------------------------

std::optional<FlowSessionRecord> openFlowSession(Database& db) {
  return platform::fetchRecord<FlowSessionRecord>(db, kOpenSessionSQL);
}

std::vector<FlowLaneRecord> flowLanes(Database& db, int64_t sessionID, bool openOnly) {
  std::string sql = "SELECT * FROM flow_lanes WHERE session_id = ?";
  if (openOnly) sql += " AND lifetime = 'open'";
  sql += " ORDER BY ordinal ASC, id ASC";
  return platform::fetchRecords<FlowLaneRecord>(db, sql, {sessionID});
}

FlowEventKeys flowAppliedEventKeys(Database& db, int64_t laneID, int64_t limit) {
  // The reducer asks this for every lane of the session on every step: the keys are read
  // straight from the statement, without building rows.
  FlowEventKeys keys = takeRecycledEventKeys();
  const size_t expected = static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(limit, 0), 4096));
  keys.reserve(expected, expected * 32);
  platform::Statement& statement = db.cachedStatement(
      "SELECT provider_event_key FROM flow_lane_observations\n"
      "WHERE lane_id = ? AND provider_event_key IS NOT NULL\n"
      "ORDER BY id DESC LIMIT ?");
  statement.bind({laneID, limit});
  while (statement.step()) {
    const auto* text = sqlite3_column_text(statement.raw(), 0);
    const int length = sqlite3_column_bytes(statement.raw(), 0);
    keys.insert(std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
  }
  statement.reset();
  return keys;
}

std::optional<int64_t> flowFocusEpisodeStart(Database& db, int64_t laneID) {
  // Asked for every lane on every step: one prepared statement, read in place.
  platform::Statement& statement = db.cachedStatement(
      "SELECT to_value, observed_at FROM flow_lane_observations\n"
      "WHERE lane_id = ? AND field = 'focus'\n"
      "ORDER BY observed_at DESC, id DESC LIMIT 1");
  statement.bind({laneID});
  std::optional<int64_t> start;
  if (statement.step()) {
    const auto* text = sqlite3_column_text(statement.raw(), 0);
    const std::string_view to(text ? reinterpret_cast<const char*>(text) : "",
                              static_cast<size_t>(sqlite3_column_bytes(statement.raw(), 0)));
    if (to == "front") start = sqlite3_column_int64(statement.raw(), 1);
  }
  statement.reset();
  return start;
}

int64_t nextFlowLaneID(Database& db) {
  std::optional<int64_t> largest = db.fetchInt64("SELECT MAX(id) FROM flow_lanes");
  return largest ? *largest + 1 : 1;
}

bool flowObservationExists(Database& db, const std::string& providerEventKey) {
  return db
      .fetchOne("SELECT 1 FROM flow_lane_observations WHERE provider_event_key = ? LIMIT 1",
                {providerEventKey})
      .has_value();
}

std::optional<FlowSessionSnapshot> flowSessionSnapshot(
    Database& db, const FlowSessionRecord& session,
    const std::optional<std::string>& providerEventKey) {
  if (!session.id) return std::nullopt;
  FlowSessionSnapshot snapshot;
  snapshot.session = session;
  snapshot.lanes = flowLanes(db, *session.id, false);
  for (const FlowLaneRecord& lane : snapshot.lanes) {
    const int64_t laneID = lane.id.value_or(0);
    snapshot.appliedEventKeys[laneID] =
        flowAppliedEventKeys(db, laneID, kFlowAppliedEventKeyWindow);
    if (std::optional<int64_t> start = flowFocusEpisodeStart(db, laneID)) {
      snapshot.focusEpisodeStarts[laneID] = *start;
    }
  }
  snapshot.nextLaneID = nextFlowLaneID(db);
  snapshot.eventKeyExists = providerEventKey && flowObservationExists(db, *providerEventKey);
  return snapshot;
}

int64_t insertFlowLane(Database& db, const FlowLaneRecord& lane) {
  FlowLaneRecord row = lane;
  platform::insertRecord(db, row);
  return *row.id;
}

void updateFlowLane(Database& db, const FlowLaneRecord& lane) {
  if (!lane.id) throw StoreError::invalidArgument("updateFlowLane: the lane has no id");
  db.execute(
      "UPDATE flow_lanes SET kind = ?, title = ?, anchor_json = ?, project_id = ?, "
      "proposed_from_snapshot_id = ?, by_hand = ?, pinned = ?, lifetime = ?, run = ?, "
      "pending = ?, pending_since = ?, focus = ?, provider_session_id = ?, turn = ?, "
      "finished_at = ?, first_attention_at = ?, decision_at = ?, sustained_at = ?, "
      "blocked_reason = ?, close_reason = ?, ordinal = ?, closed_at = ? WHERE id = ?",
      {lane.kind,
       lane.title,
       lane.anchorJSON,
       platform::dbValue(lane.projectID),
       platform::dbValue(lane.proposedFromSnapshotID),
       platform::dbValue(lane.byHand),
       platform::dbValue(lane.pinned),
       lane.lifetime,
       lane.run,
       lane.pending,
       platform::dbValue(lane.pendingSince),
       lane.focus,
       platform::dbValue(lane.providerSessionID),
       lane.turn,
       platform::dbValue(lane.finishedAt),
       platform::dbValue(lane.firstAttentionAt),
       platform::dbValue(lane.decisionAt),
       platform::dbValue(lane.sustainedAt),
       platform::dbValue(lane.blockedReason),
       platform::dbValue(lane.closeReason),
       lane.ordinal,
       platform::dbValue(lane.closedAt),
       *lane.id});
  if (db.changesCount() == 0) throw StoreError::notFound("flow_lanes", *lane.id);
}

std::optional<int64_t> insertFlowObservation(Database& db,
                                             const FlowLaneObservationRecord& observation) {
  // A deleted snapshot would have taken the observation with it by its cascade.
  if (observation.snapshotID &&
      !db.fetchOne("SELECT 1 FROM snapshots WHERE id = ?", {*observation.snapshotID})) {
    return std::nullopt;
  }
  FlowLaneObservationRecord row = observation;
  try {
    platform::insertRecord(db, row);
  } catch (const DatabaseError& error) {
    if (row.providerEventKey && isRepeatedDelivery(error)) return std::nullopt;
    throw;
  }
  return row.id;
}

// ---- Handle operations ---------------------------------------------------------------------

void runOpenFlowSessionStep(TavrelStore& store, const std::optional<std::string>& providerEventKey,
                            const FlowStepBody& step) {
  store.dbQueue().write([&](Database& db) {
    std::optional<FlowSessionSnapshot> snapshot;
    if (std::optional<FlowSessionRecord> session = openFlowSession(db)) {
      snapshot = flowSessionSnapshot(db, *session, providerEventKey);
    }
    const FlowWriteSet writes = step(snapshot);
    for (const FlowLaneRecord& lane : writes.laneInserts) insertFlowLane(db, lane);
    for (const FlowLaneRecord& lane : writes.laneUpdates) updateFlowLane(db, lane);
    for (const FlowLaneObservationRecord& o : writes.observations) insertFlowObservation(db, o);
    for (const FlowEventRecord& event : writes.events) insertFlowEvent(db, event);
    if (snapshot) recycleEventKeys(*snapshot);
  });
}

std::optional<FlowSessionSnapshot> openFlowSessionSnapshot(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) -> std::optional<FlowSessionSnapshot> {
    std::optional<FlowSessionRecord> session = openFlowSession(db);
    if (!session) return std::nullopt;
    return flowSessionSnapshot(db, *session, std::nullopt);
  });
}

std::optional<FlowSessionSnapshot> flowSessionSnapshot(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) -> std::optional<FlowSessionSnapshot> {
    std::optional<FlowSessionRecord> session = platform::fetchRecord<FlowSessionRecord>(
        db, "SELECT * FROM flow_sessions WHERE id = ?", {id});
    if (!session) return std::nullopt;
    return flowSessionSnapshot(db, *session, std::nullopt);
  });
}

}  // namespace tavrel::store
