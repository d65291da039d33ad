#include "tools/catalogue/standard_catalogue.h"

#include "tools/catalogue/call_tools.h"
#include "tools/catalogue/catalogue_errors.h"
#include "tools/catalogue/manual_tool.h"
#include "tools/catalogue/search_memory_tool.h"
#include "tools/catalogue/snapshot_tools.h"
#include "tools/catalogue/work_list_tools.h"

namespace tavrel::tools {

const std::vector<std::string>& RetrievalTools::names() {
  static const std::vector<std::string> kNames = {"get_recent_activity", "get_working_memory",
                                                  "search_memory", "get_snapshots", "read_session"};
  return kNames;
}

std::vector<std::shared_ptr<MemoryTool>> RetrievalTools::reading(
    std::shared_ptr<MemoryReading> reader) {
  std::shared_ptr<RecentActivityReading> activity = reader;
  std::shared_ptr<SnapshotRecordReading> records = reader;
  return {std::make_shared<RecentActivityTool>(activity),
          std::make_shared<WorkingMemoryTool>(activity),
          std::make_shared<SearchMemoryTool>(records), std::make_shared<GetSnapshotsTool>(records),
          std::make_shared<ReadSessionTool>(records)};
}

std::vector<std::shared_ptr<MemoryTool>> RetrievalTools::wiki(std::shared_ptr<WikiReading> reader) {
  return {std::make_shared<ListWikiTool>(reader), std::make_shared<SearchWikiTool>(reader),
          std::make_shared<GetWikiPageTool>(reader)};
}

std::shared_ptr<MemoryTool> RetrievalTools::chronicle(std::shared_ptr<WorkStretchReading> stretches,
                                                      ToolDefinition definition,
                                                      std::string timeZone) {
  return std::make_shared<StretchChronicleTool>(std::move(definition), std::move(stretches),
                                                std::move(timeZone));
}

std::shared_ptr<MemoryTool> RetrievalTools::timeReport(std::shared_ptr<TimeLedgerReading> ledger,
                                                       std::string timeZone) {
  return std::make_shared<TimeReportTool>(std::move(ledger), std::move(timeZone));
}

const std::vector<std::string>& StandardCatalogue::names() {
  static const std::vector<std::string> kNames = {
      "get_recent_activity", "get_working_memory", "search_memory",    "get_snapshots",
      "read_session",        "get_chronicle",      "list_wiki",        "search_wiki",
      "get_wiki_page",       "list_followups",     "search_calls",     "get_call",
      "get_time_report",     "list_time_rules",    "read_manual",      "pause_capture",
      "resume_capture",      "add_exclusion",      "remove_exclusion", "list_exclusions",
      "delete_memory",       "set_identity_fact",  "list_work"};
  return kNames;
}

ToolRegistry StandardCatalogue::make(const Dependencies& d, ToolTraceObserver onTrace) {
  if (!d.store) throw ToolCatalogueError::missingService("app database");
  if (!d.sessions) throw ToolCatalogueError::missingService("capture sessions");
  if (!d.time) throw ToolCatalogueError::missingService("time tracker");
  if (!d.control) throw ToolCatalogueError::missingService("control surface");
  store::TavrelStore& store = *d.store;
  auto activity = std::make_shared<SessionActivity>(*d.sessions);
  auto records = std::make_shared<StoreRecords>(store);

  std::vector<std::shared_ptr<MemoryTool>> tools = {
      std::make_shared<RecentActivityTool>(activity), std::make_shared<WorkingMemoryTool>(activity),
      std::make_shared<SearchMemoryTool>(records),    std::make_shared<GetSnapshotsTool>(records),
      std::make_shared<ReadSessionTool>(records),     std::make_shared<ChronicleTool>(d.chronicle),
  };
  for (auto& tool : RetrievalTools::wiki(d.wiki)) tools.push_back(std::move(tool));
  tools.push_back(std::make_shared<ListFollowupsTool>(d.followups));
  tools.push_back(std::make_shared<SearchCallsTool>(store));
  tools.push_back(std::make_shared<GetCallTool>(store));
  tools.push_back(std::make_shared<TimeReportTool>(*d.time, store, d.timeZone));
  tools.push_back(std::make_shared<ListTimeRulesTool>(*d.time));
  tools.push_back(std::make_shared<ReadManualTool>(d.manualPath, d.guidePath));
  for (auto& tool : controlTools(d.control)) tools.push_back(std::move(tool));
  tools.push_back(deleteMemoryTool(store, d.control, d.memoryDeletionCount));
  tools.push_back(setIdentityFactTool(store));
  tools.push_back(std::make_shared<ListWorkTool>(store));
  return ToolRegistry(std::move(tools), std::move(onTrace));
}

}  // namespace tavrel::tools
