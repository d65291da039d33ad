// The fact replay's store side: live facts admitted under another version of the fact
// selector's policy, and the record of a replay that overruled one.
//
// When the selector's policy changes, the nightly review asks the selector again about the
// first evidence line of recent live facts (cold, warm or hot) whose policy_version is not
// the current one (NULL counts as another). An upheld fact is only stamped with the current
// version (setFactPolicyVersion, facts.h); an overruled one gets a replay label and is
// cooled and stamped here, in one write. Either way it leaves the replay set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/records/decision_label_records.h"
#include "store/records/fact_records.h"
#include "store/records/snapshot_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// One fact to replay with its first evidence span (smallest id) and its session.
struct ReplayableFact {
  FactRecord fact{};
  FactEvidenceRecord evidence{};
  SessionRecord session{};
  bool operator==(const ReplayableFact&) const = default;
};

// Live facts created at or after `since` in a session, not under `currentVersion`, ordered
// by session, creation time and id; at most `limit` rows are read, and those without
// evidence or whose session row is gone are then left out.
std::vector<ReplayableFact> factsToReplay(TavrelStore& store, int64_t since,
                                          const std::string& currentVersion, int64_t limit);

// Live facts created at or after `since` not under `currentVersion`, with or without a
// session.
int64_t factsUnderOtherPolicy(TavrelStore& store, const std::string& currentVersion, int64_t since);

// In one write: files `label` as a new decision label overruled by the replay (verdict
// overruled_by_replay, the replay's answer and model, judged at `now`, label source
// "replay", policy version `currentVersion`; its other fields as given), then cools the fact
// to cold, stamps `currentVersion` and `updated_at` = now. Returns whether the fact existed
// and was not already cold. A fact id that names nothing still files the label.
bool recordReplayDisagreement(TavrelStore& store, int64_t factID, const std::string& currentVersion,
                              const DecisionLabelRecord& label, const std::string& replayAnswerJSON,
                              const std::string& model, int64_t now);

}  // namespace tavrel::store
