// The judge queue: the decisions waiting for a verdict, as the memory judge, the planner and
// the label report read them.
//
// A label waits when it has no verdict and is fresh. Lone labels and role counts leave out
// labels written by a replay; a live (fresh) batch offers every waiting label it holds,
// whatever its source.
//
// Sampling. `sampleEvery` maps a role to a step n: for n > 1 only the items whose sampling id
// satisfies (id - 1) % n == 0 are offered and counted (ids 1, n + 1, 2n + 1, ...). The sampling
// id is a lone label's own id, and a batch's id for the batch and every label in it, so the
// role counts always match what the other two reads can offer. Roles absent from the map,
// or with a step of 1 or less, are not thinned.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "store/records/decision_label_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

using SampleEvery = std::map<std::string, int64_t>;

struct UnjudgedBatch {
  DecisionBatchRecord batch{};
  // The batch's waiting labels, by id.
  std::vector<DecisionLabelRecord> labels{};
  bool operator==(const UnjudgedBatch&) const = default;
};

struct UnjudgedRole {
  std::string role{};
  // Waiting, non-replay labels of the role in the sample.
  int64_t count = 0;
  // The oldest of them (created_at).
  int64_t oldestAt = 0;
  bool operator==(const UnjudgedRole&) const = default;
};

// Waiting lone labels of the role not written by a replay, oldest first (ties by id).
std::vector<DecisionLabelRecord> unjudgedDecisionLabels(TavrelStore& store,
                                                        const std::string& role, int64_t limit,
                                                        const SampleEvery& sampleEvery);
// Live batches of the role holding a waiting label, oldest first, each with those labels.
std::vector<UnjudgedBatch> unjudgedDecisionBatches(TavrelStore& store, const std::string& role,
                                                   int64_t limit,
                                                   const SampleEvery& sampleEvery);
// Every role with a waiting label in the sample, the one waiting longest first.
std::vector<UnjudgedRole> unjudgedDecisionRoles(TavrelStore& store,
                                                const SampleEvery& sampleEvery);

}  // namespace tavrel::store
