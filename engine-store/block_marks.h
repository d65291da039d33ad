// Block marks: for each window key, where a text block enters the window's snapshots and
// where it leaves them, so that the snapshots showing a block are found as runs
// (`block_runs`: from an enter mark up to, not including, the next leave mark).
//
// The capture import calls onInsert after storing a snapshot; an erasure calls rebuild for
// the window keys it touched. Marks go to the writer's raw target through insertRaw; reads
// go through the plain names, which in the split layout are the union views of all months.
//
//   "SELECT s.id FROM block_runs r JOIN snapshots s ON " + BlockMarks::inRun() + " WHERE ..."
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine-store/store_access.h"

namespace tavrel::engine::BlockMarks {

struct Mark {
  std::string block;
  std::optional<double> t;
  std::string snapshot;
  int64_t enter = 1;
  friend bool operator==(const Mark&, const Mark&) = default;
};

// The body of the block_runs view.
std::string_view runsViewBody();
// A snapshot row named `alias` lies in the block run row named r.
StoreSQL inRunAs(const StoreIdentifier& alias);
// inRunAs("s").
const StoreSQL& inRun();
// The same condition with a fetched run's values as its ten parameters (runArgs).
const StoreSQL& inRunArgs();
std::vector<StoreValue> runArgs(const StoreRow& run);
StoreValue value(const StoreCell& cell);

// Enter marks of blocks new in `current` (sorted), then leave marks of blocks gone from it.
std::vector<Mark> step(const std::set<std::string>& previous, const std::set<std::string>& current,
                       std::optional<double> t, const std::string& snapshot);
void onInsert(const EngineWriter& writer, const StoreValue& snapshot);
void rebuild(const EngineWriter& writer, const StoreValue& winKey);
void rebuildAll(const EngineWriter& writer);

}  // namespace tavrel::engine::BlockMarks
