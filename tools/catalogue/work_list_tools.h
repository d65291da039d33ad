// The task-list tools: `list_work` reads the user's list, `add_work_item` puts tasks on it and
// `update_work_item` changes them (done, drop, later, a day, rename, reopen) or takes back the
// last change made through these tools (`undo`, within ten minutes, work_days.h).
//
// Every change records who made it (the person when the call is interactive, else the tool)
// and where (chat, mcp or cli by caller). One task's steps run in one write, so a task is
// never left half changed; when a store error stops a call part-way, the tasks changed before
// it are recorded for `undo` before the failure is returned.
//
// The two changing tools are not in the standard catalogue: a host that lets its clients
// change the list adds `WorkTools::actions(store)`.
//
//   ToolRegistry registry({std::make_shared<ListWorkTool>(store)});
//   registry = registry.adding(WorkTools::actions(store));
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records/work_records.h"
#include "store/tavrel_store.h"
#include "tools/catalogue/work_days.h"
#include "tools/tool_values.h"
#include "tools/work_tools.h"

namespace tavrel::tools {

namespace WorkTools {
// A task as a result row: "id", "title", "state", "source", and when present "app",
// "due_at" (local ISO text in the current zone) with "due_at_ms", "scheduled_for",
// "snoozed_until_ms", "started_at_ms".
ToolJSON row(const store::WorkItemRecord& item);
// The app a key names: "list:<app>:…" or "mail:<app>:…"; none otherwise.
std::optional<std::string> app(std::string_view key);
// `add_work_item` and `update_work_item` over `store` (which must outlive them), in the
// current zone, sharing `WorkUndoLog::shared()`.
std::vector<std::shared_ptr<MemoryTool>> actions(store::TavrelStore& store);
}  // namespace WorkTools

// `list_work`: today's list (open tasks planned for today or due by its end, awake now) or the
// whole list (everything but archived).
class ListWorkTool : public MemoryTool {
 public:
  // `store` must outlive the tool; days are those of `timeZone` (empty: the current zone).
  explicit ListWorkTool(store::TavrelStore& store, std::string timeZone = {});
  const ToolDefinition& definition() const override { return definition_; }
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override;

 private:
  store::TavrelStore& store_;
  std::string timeZone_;
  ToolDefinition definition_;
};

// `add_work_item`: one task or up to twenty, keyed by their normalised titles; a closed task
// with the same words comes back instead of a new one.
class AddWorkItemTool : public MemoryTool {
 public:
  // The most tasks one call takes.
  static constexpr size_t maxItems = 20;

  struct Item {
    std::string title;
    std::optional<std::string> day;
    std::vector<int64_t> snapshotIDs;
    std::vector<std::string> links;
    bool operator==(const Item&) const = default;
  };

  AddWorkItemTool(store::TavrelStore& store, std::string timeZone, WorkUndoLog& undo);
  const ToolDefinition& definition() const override { return definition_; }
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override;

  // Reads the arguments into 1 to 20 items; throws `ToolArgumentError` before anything is
  // written.
  static std::vector<Item> items(const ToolJSON& arguments, int64_t now, std::string_view timeZone);
  // Attaches the item's first six known snapshots and first six https links to the task;
  // returns how many were attached.
  int64_t attach(const Item& item, int64_t workItemID, int64_t at);

 private:
  store::TavrelStore& store_;
  std::string timeZone_;
  WorkUndoLog& undo_;
  ToolDefinition definition_;
};

// `update_work_item`: one verb over tasks chosen by ids or by words of their titles.
class UpdateWorkItemTool : public MemoryTool {
 public:
  // The most tasks one call changes.
  static constexpr size_t maxTasks = 50;

  UpdateWorkItemTool(store::TavrelStore& store, std::string timeZone, WorkUndoLog& undo);
  const ToolDefinition& definition() const override { return definition_; }
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override;

  // The ids of up to 50 tasks among the first 500 of the whole list, closed ones when
  // `closed` is set and open ones otherwise, whose folded title holds every word of `words`.
  std::vector<int64_t> matching(std::string_view words, bool closed);
  // Takes back the last change of the undo log, when it is at most ten minutes old.
  ToolResult takeBack(const ToolContext& context);

 private:
  store::TavrelStore& store_;
  std::string timeZone_;
  WorkUndoLog& undo_;
  ToolDefinition definition_;
};

}  // namespace tavrel::tools
