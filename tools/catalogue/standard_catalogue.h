// The standard tool catalogue, and the retrieval tool sets a host assembles over readers of
// its own.
//
// `StandardCatalogue::make` builds the 23 tools the app serves to its assistant, to MCP
// clients and to the command line, in their fixed order: the memory's retrieval tools, the
// time and manual tools, the control tools (capture, exclusions, deletion, identity facts)
// and `list_work`. None is an action or open to every client, so the assistant and the
// command line see all 23 and MCP clients the 16 retrieval tools. The two task-list tools
// that change the list are added apart by a host that allows it (`WorkTools::actions`).
//
//   ToolRegistry registry = StandardCatalogue::make(deps, onTrace)
//                               .adding(WorkTools::actions(store));
//
// `RetrievalTools` builds the same retrieval tools over other readers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sessions/session_engine.h"
#include "store/tavrel_store.h"
#include "time/time_tracker.h"
#include "tools/catalogue/activity_tools.h"
#include "tools/catalogue/control_tools.h"
#include "tools/catalogue/memory_tools.h"
#include "tools/catalogue/snapshot_reading.h"
#include "tools/catalogue/time_report_tool.h"
#include "tools/tool_registry.h"

namespace tavrel::tools {

// A reader of both the recent activity and the snapshot records of one memory.
class MemoryReading : public RecentActivityReading, public SnapshotRecordReading {};

namespace RetrievalTools {
// get_recent_activity, get_working_memory, search_memory, get_snapshots, read_session.
const std::vector<std::string>& names();
// The five tools of `names`, in that order, over one reader.
std::vector<std::shared_ptr<MemoryTool>> reading(std::shared_ptr<MemoryReading> reader);
// list_wiki, search_wiki, get_wiki_page over one reader.
std::vector<std::shared_ptr<MemoryTool>> wiki(std::shared_ptr<WikiReading> reader);
// get_chronicle over work stretches, publishing `definition`, periods cut in `timeZone`.
std::shared_ptr<MemoryTool> chronicle(std::shared_ptr<WorkStretchReading> stretches,
                                      ToolDefinition definition, std::string timeZone);
// get_time_report over a ledger, days and results in `timeZone` (empty: the current zone).
std::shared_ptr<MemoryTool> timeReport(std::shared_ptr<TimeLedgerReading> ledger,
                                       std::string timeZone);
}  // namespace RetrievalTools

namespace StandardCatalogue {

// What the catalogue is built over. The store, the sessions and the tracker must outlive the
// registry. A reader left empty makes its tools answer with the missing-service failure.
struct Dependencies {
  store::TavrelStore* store = nullptr;
  sessions::SessionManager* sessions = nullptr;
  time::TimeTracker* time = nullptr;
  std::shared_ptr<ControlSurface> control;
  std::string manualPath;
  std::optional<std::string> guidePath;
  // The user's zone for get_time_report (empty: the current zone).
  std::string timeZone;
  MemoryDeletionCount memoryDeletionCount;
  // The memory's readers; over the app database, `StoreChronicleReading` and
  // `StoreFollowupReading` of `store`.
  std::shared_ptr<ChronicleReading> chronicle;
  std::shared_ptr<WikiReading> wiki;
  std::shared_ptr<FollowupReading> followups;
};

// The 23 names in catalogue order.
const std::vector<std::string>& names();
// The standard catalogue. Throws `ToolCatalogueError::missingService` when the store, the
// sessions, the tracker or the control surface is missing.
ToolRegistry make(const Dependencies& dependencies, ToolTraceObserver onTrace = {});

}  // namespace StandardCatalogue

}  // namespace tavrel::tools
