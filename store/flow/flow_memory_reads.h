// Flow's reads and writes of tables other areas own: how much text stood in each focused
// field of a capture session (the "wrote replies by hand" tip's evidence), the user's answer
// that a chat was a distraction, and the memory item a flow item points at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/records/chronicle_records.h"
#include "store/records/fact_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

struct SnapshotFocusedLength {
  int64_t id = 0;
  int64_t capturedAt = 0;
  std::string appName;
  // LENGTH of the focused value: characters.
  int64_t length = 0;
  bool operator==(const SnapshotFocusedLength&) const = default;
};

// The capture session's snapshots that have a focused value, oldest first.
std::vector<SnapshotFocusedLength> snapshotFocusedLengths(TavrelStore& store, int64_t sessionID);

// In one write: the run's first verdict becomes "contradicted" by the user, the detector's
// row in the app counts one more attempt without a success, and a non-empty `pattern` is
// learned as an app drift rule unless it already is.
void recordChatDistraction(TavrelStore& store, int64_t runID, const std::string& detector,
                           const std::string& bundleID, const std::optional<std::string>& pattern,
                           int64_t at);

// The fact whatever its state, with its first three evidence rows, or only `evidenceID`
// when given and the fact's own. None for an id below 1 (without a read) or a missing fact.
std::optional<FactWithEvidence> flowMemoryFact(TavrelStore& store, int64_t id,
                                               std::optional<int64_t> evidenceID);
// The follow-up whatever its status; none for an id below 1 or a missing row.
std::optional<FollowupRecord> flowMemoryFollowup(TavrelStore& store, int64_t id);

}  // namespace tavrel::store
