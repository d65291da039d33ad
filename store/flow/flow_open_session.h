// The open flow session transaction: one reducer step of the flow session model.
//
// Every change of a lane goes through one step. `transactOpenFlowSession` runs it as one
// write under the cross-process write lease:
//   1. read the open session (newest open row: started_at, then id, descending);
//   2. build its snapshot (lanes, applied event keys, focus episodes, next lane id, whether
//      the delivery's provider event key is already stored);
//   3. call the reducer with the snapshot, or none when no session is open;
//   4. write the returned lane inserts, lane updates, observations and events, in that order,
//      so later writes may name a lane inserted by the same step.
// Any failure rolls the whole step back, the reducer's result included.
//
// Observations are the one place where a refusal is absorbed: a second delivery of a hook
// event carries a provider event key that is already stored, and the unique index
// idx_flow_obs_event refuses it. Exactly that refusal skips the observation and the step
// goes on; so does an observation whose cited snapshot has been deleted (its cascade would
// have removed it). Any other constraint failure (a missing lane, a missing field) fails the
// step: dropping it silently would store the lane change without its history.
//
// The `platform::Database&` operations run inside a read or write the caller holds and open
// no transaction of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/database.h"
#include "store/records/flow_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// A set of provider event keys.
//
// A reducer step builds one per lane of the session (up to 2,000 keys each, hundreds of
// lanes), so the set keeps every key's bytes in one buffer and finds them through an
// open-addressing table of (hash, key index) slots: a handful of allocations per set
// instead of two per key. Keys are compared byte for byte only when their hashes match.
class FlowEventKeys {
 public:
  class const_iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using reference = std::string_view;
    using iterator_category = std::forward_iterator_tag;
    const_iterator() = default;
    std::string_view operator*() const { return keys_->key(index_); }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    friend class FlowEventKeys;
    const_iterator(const FlowEventKeys* keys, size_t index) : keys_(keys), index_(index) {}
    const FlowEventKeys* keys_ = nullptr;
    size_t index_ = 0;
  };

  using iterator = const_iterator;
  using value_type = std::string_view;

  FlowEventKeys() = default;
  FlowEventKeys(std::initializer_list<std::string_view> keys);

  // Room for `count` keys of `bytes` bytes in all without growing.
  void reserve(size_t count, size_t bytes = 0);
  // Empties the set and keeps its room.
  void clear();
  // Adds the key; false when it is already there.
  bool insert(std::string_view key);
  bool contains(std::string_view key) const;
  size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
  size_t size() const { return spans_.size(); }
  bool empty() const { return spans_.empty(); }
  // In insertion order.
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, spans_.size()}; }

  // Set equality: the same keys, in any order.
  bool operator==(const FlowEventKeys& other) const;

 private:
  struct Span {
    size_t offset;
    size_t length;
  };
  struct Slot {
    uint64_t hash;
    uint32_t entry;  // key index + 1; 0 marks an empty slot
  };
  std::string_view key(size_t index) const {
    return std::string_view(bytes_).substr(spans_[index].offset, spans_[index].length);
  }
  // The slot holding `key`, or the empty slot where it would go.
  size_t find(std::string_view key, uint64_t hash) const;
  void rehash(size_t slotCount);

  std::string bytes_;
  std::vector<Span> spans_;
  std::vector<Slot> slots_;  // a power of two in size, at most half full
};

// What a reducer step sees of one session.
struct FlowSessionSnapshot {
  FlowSessionRecord session{};
  // Every lane, open and closed, by ordinal then id.
  std::vector<FlowLaneRecord> lanes{};
  // Per lane: the provider event keys of its newest 2000 keyed observations (by id).
  std::map<int64_t, FlowEventKeys> appliedEventKeys{};
  // Per lane whose latest focus observation went to "front": that observation's instant.
  std::map<int64_t, int64_t> focusEpisodeStarts{};
  // One more than the largest lane id of the whole table, or 1.
  int64_t nextLaneID = 1;
  // Whether an observation with the step's provider event key is stored anywhere.
  bool eventKeyExists = false;
  bool operator==(const FlowSessionSnapshot&) const = default;
};

// What a reducer step writes, in this order.
struct FlowWriteSet {
  // Stored with the id each carries (normally handed out from `nextLaneID`, upward).
  std::vector<FlowLaneRecord> laneInserts{};
  // Whole-row rewrites by id.
  std::vector<FlowLaneRecord> laneUpdates{};
  std::vector<FlowLaneObservationRecord> observations{};
  std::vector<FlowEventRecord> events{};
};

// The applied-key window per lane in a snapshot.
inline constexpr int64_t kFlowAppliedEventKeyWindow = 2000;

// Runs one reducer step (above). `step` gets the snapshot of the open session (built with
// `providerEventKey`) or none, runs with the transaction open and the lease held, and returns
// the writes and its result. Its failure, or any failing write, leaves nothing stored.
using FlowStepBody = std::function<FlowWriteSet(const std::optional<FlowSessionSnapshot>&)>;
void runOpenFlowSessionStep(TavrelStore& store, const std::optional<std::string>& providerEventKey,
                            const FlowStepBody& step);

template <class Step>
auto transactOpenFlowSession(TavrelStore& store, const std::optional<std::string>& providerEventKey,
                             Step&& step)
    -> decltype(step(std::declval<const std::optional<FlowSessionSnapshot>&>()).second) {
  using Result = decltype(step(std::declval<const std::optional<FlowSessionSnapshot>&>()).second);
  std::optional<Result> result;
  runOpenFlowSessionStep(store, providerEventKey,
                         [&](const std::optional<FlowSessionSnapshot>& snapshot) {
                           auto [writes, value] = step(snapshot);
                           result.emplace(std::move(value));
                           return std::move(writes);
                         });
  return std::move(*result);
}

// The open session's snapshot (built without a key), or none. One read; may be out of date
// by the time the caller acts on it.
std::optional<FlowSessionSnapshot> openFlowSessionSnapshot(TavrelStore& store);
// The snapshot of session `id`, open or ended, or none when there is no such row.
std::optional<FlowSessionSnapshot> flowSessionSnapshot(TavrelStore& store, int64_t id);

// ---- Inside a caller's read or write -------------------------------------------------------

// The newest open session, or none.
std::optional<FlowSessionRecord> openFlowSession(platform::Database& db);
// None when the session record has no id.
std::optional<FlowSessionSnapshot> flowSessionSnapshot(
    platform::Database& db, const FlowSessionRecord& session,
    const std::optional<std::string>& providerEventKey);
// The session's lanes (only open ones when `openOnly`), by ordinal then id.
std::vector<FlowLaneRecord> flowLanes(platform::Database& db, int64_t sessionID, bool openOnly);
// The provider event keys of the lane's newest `limit` keyed observations, by id.
FlowEventKeys flowAppliedEventKeys(platform::Database& db, int64_t laneID, int64_t limit);
// The instant of the lane's latest focus observation when it went to "front", else none.
std::optional<int64_t> flowFocusEpisodeStart(platform::Database& db, int64_t laneID);
int64_t nextFlowLaneID(platform::Database& db);
bool flowObservationExists(platform::Database& db, const std::string& providerEventKey);
// Inserts every column, with the record's id when set. No conflict clause: a second open lane
// of one provider session in one session, or an id in use, fails. Returns the row id.
int64_t insertFlowLane(platform::Database& db, const FlowLaneRecord& lane);
// Rewrites every column but session_id and created_at. invalidArgument("updateFlowLane: the
// lane has no id") without an id; notFound("flow_lanes", id) when no row has it.
void updateFlowLane(platform::Database& db, const FlowLaneRecord& lane);
// Inserts the observation and returns its id; none when its provider event key is already
// stored or its snapshot no longer exists. Every other failure is thrown.
std::optional<int64_t> insertFlowObservation(platform::Database& db,
                                             const FlowLaneObservationRecord& observation);

}  // namespace tavrel::store
