// `get_snapshots` and `read_session`: the tools that open what the search and activity tools
// only point at.
//
// get_snapshots gives whole moments by id, in the order asked, unknown ids under "missing";
// read_session reads one session end to end: its record, its newest moments as excerpts with
// unchanged repeats of one screen folded into one row, and the newest moment in full. Both
// spend one text budget per call (a cap of 1,000 characters per text without full-text
// permission) and mark rows whose text was read from the screen (snapshot_reading.h).
//
//   auto tool = std::make_shared<GetSnapshotsTool>(std::make_shared<StoreRecords>(store));
//
// The tools hold no mutable state; calls may run concurrently when the reader allows it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "store/records/snapshot_records.h"
#include "tools/catalogue/snapshot_reading.h"
#include "tools/tool_values.h"

namespace tavrel::tools {

class GetSnapshotsTool : public MemoryTool {
 public:
  explicit GetSnapshotsTool(std::shared_ptr<SnapshotRecordReading> records);
  // Over `StoreRecords` of `store`, which must outlive the tool.
  explicit GetSnapshotsTool(store::TavrelStore& store);
  const ToolDefinition& definition() const override { return definition_; }
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override;

 private:
  std::shared_ptr<SnapshotRecordReading> records_;
  ToolDefinition definition_;
};

class ReadSessionTool : public MemoryTool {
 public:
  // Consecutive moments of one unchanged screen: the newest of them, how many, their first and
  // last capture times and their ids in order.
  struct SnapshotRun {
    store::SnapshotRecord snapshot;
    int64_t repeats = 1;
    int64_t firstAt = 0;
    int64_t lastAt = 0;
    std::vector<int64_t> frameIDs;
  };

  explicit ReadSessionTool(std::shared_ptr<SnapshotRecordReading> records);
  explicit ReadSessionTool(store::TavrelStore& store);
  const ToolDefinition& definition() const override { return definition_; }
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override;

  // A moment joins the run before it when its text hash, title and address equal the run's.
  static std::vector<SnapshotRun> runs(const std::vector<store::SnapshotRecord>& snapshots);
  // An object row with "read_from_screen": true; any other value unchanged.
  static ToolJSON markedScreenRead(ToolJSON row);

 private:
  std::shared_ptr<SnapshotRecordReading> records_;
  ToolDefinition definition_;
};

}  // namespace tavrel::tools
