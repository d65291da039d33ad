// `get_recent_activity` and `get_working_memory`: the present, without a model.
//
// get_recent_activity lists the moments of the last few minutes, newest first, each with a
// short excerpt; get_working_memory lists the sessions of the last few hours, newest first,
// each with the whole text of its newest moment (within the call's text budget) or, with
// `text: false`, as a bare index. Sessions past the limit or the budget are counted in
// "omitted_count", never returned with an empty text.
//
// Both read through `RecentActivityReading`; `SessionActivity` forwards to the capture
// sessions' `SessionManager`.
//
//   auto activity = std::make_shared<SessionActivity>(sessionManager);
//   ToolRegistry registry({std::make_shared<RecentActivityTool>(activity)});
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sessions/recent_activity.h"
#include "sessions/session_engine.h"
#include "tools/tool_values.h"

namespace tavrel::tools {

class RecentActivityReading {
 public:
  virtual ~RecentActivityReading() = default;
  virtual std::vector<sessions::ActivityItem> recentActivity(int64_t minutes, int64_t limit,
                                                             int64_t excerptChars, int64_t now) = 0;
  virtual std::vector<sessions::WorkingMemoryItem> workingMemory(int64_t hours, int64_t now) = 0;
};

// The reader over the capture sessions; `sessions` must outlive it.
class SessionActivity : public RecentActivityReading {
 public:
  explicit SessionActivity(sessions::SessionManager& sessions) : sessions_(sessions) {}
  std::vector<sessions::ActivityItem> recentActivity(int64_t minutes, int64_t limit,
                                                     int64_t excerptChars, int64_t now) override;
  std::vector<sessions::WorkingMemoryItem> workingMemory(int64_t hours, int64_t now) override;

 private:
  sessions::SessionManager& sessions_;
};

class RecentActivityTool : public MemoryTool {
 public:
  explicit RecentActivityTool(std::shared_ptr<RecentActivityReading> activity);
  const ToolDefinition& definition() const override { return definition_; }
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override;

 private:
  std::shared_ptr<RecentActivityReading> activity_;
  ToolDefinition definition_;
};

class WorkingMemoryTool : public MemoryTool {
 public:
  explicit WorkingMemoryTool(std::shared_ptr<RecentActivityReading> activity);
  const ToolDefinition& definition() const override { return definition_; }
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override;

 private:
  std::shared_ptr<RecentActivityReading> activity_;
  ToolDefinition definition_;
};

}  // namespace tavrel::tools
