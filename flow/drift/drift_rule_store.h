// What the drift engine keeps in the app database: the drift rules and the session's parked
// distractions.
//
// `DriftRuleStore` reads and writes `drift_rules` rows as `DriftRule`s and seeds the
// built-in list; `FlowQueue` parks distractions in `flow_queue` and lists them as
// `FlowQueueItem`s with the app name, title and address of the snapshot each one points to
// (never copied into the row). Both hold only the store and cache nothing; store errors pass
// through unchanged, except that a parked item whose snapshot cannot be read is listed
// without name, title and address.
//
//   DriftRuleStore rules(store);
//   rules.seed(DriftEngine::builtinRules(listData), now);   // built-in rows not stored yet
//   FlowQueue(store).park(sessionID, "com.browser", snapshotID, now);
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "flow/drift/drift_values.h"
#include "flow/drift/review_values.h"
#include "store/records/flow_records.h"
#include "store/tavrel_store.h"

namespace tavrel::flow {

// The row of a rule, created at `createdAt`.
store::DriftRuleRecord driftRuleRecord(const DriftRule& rule, int64_t createdAt);
// The rule of a row; none when its kind or source is not a known word.
std::optional<DriftRule> driftRuleFromRecord(const store::DriftRuleRecord& record);

class DriftRuleStore {
 public:
  explicit DriftRuleStore(store::TavrelStore& store) : store_(&store) {}

  // Every readable rule, by source word then id.
  std::vector<DriftRule> rules() const;
  // Stores the rule (its own id is not used) and returns the row id; a rule with the same
  // kind, pattern and source already stored keeps its row, hits and creation time.
  int64_t write(const DriftRule& rule, int64_t at) const;
  void deleteRule(int64_t id) const;
  void bumpHits(int64_t id) const;
  // Writes the built-in rules of `rules` whose kind and pattern no stored built-in rule has;
  // returns how many it wrote. A store error stops seeding; rules written before it stay.
  int64_t seed(const std::vector<DriftRule>& rules, int64_t at) const;

 private:
  store::TavrelStore* store_;
};

class FlowQueue {
 public:
  explicit FlowQueue(store::TavrelStore& store) : store_(&store) {}

  // Parks a distraction (unresolved) and returns its id.
  int64_t park(int64_t sessionID, const std::string& appBundleID, int64_t snapshotID,
               int64_t at) const;
  // The session's unresolved items, oldest parked first, at most `limit`.
  std::vector<FlowQueueItem> parked(int64_t sessionID, int64_t limit) const;
  // The same over resolved and unresolved items.
  std::vector<FlowQueueItem> all(int64_t sessionID, int64_t limit) const;
  std::optional<FlowQueueItem> item(int64_t id) const;
  // Resolves the item unless it is resolved already.
  void resolve(int64_t id, FlowQueueResolution resolution, int64_t at) const;
  // Resolves every unresolved item of the session as expired; returns how many.
  int64_t expire(int64_t sessionID, int64_t at) const;

 private:
  std::optional<FlowQueueItem> itemOf(const store::FlowQueueRecord& record) const;
  std::vector<FlowQueueItem> itemsOf(const std::vector<store::FlowQueueRecord>& records) const;
  store::TavrelStore* store_;
};

}  // namespace tavrel::flow
