// The store side of decision replay: recorded decisions to replay, a flow lane's state at a
// past moment, and the labels a replay writes back.
//
// Databases of every schema age are met here: a query-only handle never migrates, so the
// five columns added to "decision_labels" after it was created (label_source,
// policy_version, question_version, options_count, candidate_set_hash) may be missing. Each
// operation that touches them first asks the table which columns it has (a read of its own).
// Without label_source no label counts as a replay's, labels read as the model's, and
// nothing is written.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/records/decision_label_records.h"
#include "store/records/flow_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// One unit of replay: a recorded batch with its fresh labels in id order, or one label that
// was recorded outside any batch.
struct ReplayDecisionBatch {
  std::optional<DecisionBatchRecord> batch{};
  std::vector<DecisionLabelRecord> labels{};
  bool operator==(const ReplayDecisionBatch&) const = default;
};

// A flow lane's run and pending values at a moment.
struct ReplayLaneState {
  // "unknown" when no run observation precedes the moment.
  std::string run = "unknown";
  // "none" when no pending observation precedes the moment.
  std::string pending = "none";
  bool operator==(const ReplayLaneState&) const = default;
};

// One decision label a replay writes; every field fills the column of the same name, and
// `createdAt` also fills judged_at when a verdict is present.
struct ReplayLabelWrite {
  std::string role{};
  std::string question{};
  std::string kind{};
  std::optional<std::string> targetTable{};
  std::optional<int64_t> targetID{};
  std::string stateJSON{};
  std::string questionJSON{};
  std::string sourceIDs{};
  std::string answerJSON{};
  std::optional<double> confidence{};
  std::string servedBy{};
  std::string model{};
  std::optional<std::string> judgeVerdict{};
  std::optional<std::string> judgeAnswerJSON{};
  std::optional<std::string> judgeModel{};
  int64_t createdAt = 0;
  std::optional<int64_t> batchID{};
  // The guarded columns, written only where the table has them.
  std::string labelSource{};
  std::string policyVersion{};
  std::string questionVersion{};
  int64_t optionsCount = 0;
  std::string candidateSetHash{};
  bool operator==(const ReplayLabelWrite&) const = default;
};

// The columns of "decision_labels" that a database may lack, in the order in which present
// ones are appended to an insert.
const std::vector<std::string>& decisionLabelGuardedColumns();

// The column names of "decision_labels".
std::set<std::string> decisionLabelColumns(TavrelStore& store);
// Whether "decision_labels" has label_source (so replay labels can be told apart and
// written).
bool decisionLabelsCarryLabelSource(TavrelStore& store);

// Fresh batches of `role` made at or after `since` that hold at least one fresh label not
// written by a replay, newest first, each with those labels; then, while fewer than `limit`
// were found, fresh unbatched labels of the role, newest first. Never more than `limit` in
// all.
std::vector<ReplayDecisionBatch> replayDecisionBatches(TavrelStore& store, const std::string& role,
                                                       int64_t since, int64_t limit);

// The lane's run and pending values from its observations at or before `at` (the last of
// each field wins; equal times by the higher id); none when it has no such observation.
std::optional<ReplayLaneState> replayLaneState(TavrelStore& store, int64_t laneID, int64_t at);

// Writes the labels ("fresh", not applied) in one write, guarded columns only where present,
// and returns how many; 0 without writing when the table lacks label_source.
int64_t insertReplayLabels(TavrelStore& store, const std::vector<ReplayLabelWrite>& labels);

// Labels of the role written by a replay; 0 when the table lacks label_source.
int64_t replayLabelCount(TavrelStore& store, const std::string& role);

// Sensor readings a model actually made (model neither "rule" nor "none", no error kind),
// created at or after `since`, of `sensor` when one is given; newest first (equal times by
// the higher id), at most `limit` (a negative limit reads them all), whole rows.
std::vector<FlowSensorRunRecord> replayFlowSensorRuns(TavrelStore& store,
                                                      const std::optional<std::string>& sensor,
                                                      int64_t since, int64_t limit);

// The instruction pack of `sensor` at `version` for the app `bundleID`, stale or not; an
// absent bundle id and "" both find the pack stored for every app.
std::optional<FlowSensorPackRecord> flowSensorPack(TavrelStore& store, const std::string& sensor,
                                                   const std::optional<std::string>& bundleID,
                                                   int64_t version);

}  // namespace tavrel::store
