// `search_calls` and `get_call`: the meetings and calls the app listened to.
//
// search_calls lists the most recent calls, or those whose spoken words match a query, each
// with its roster and number of kept turns; get_call reads one call: its roster, its summary
// when one was written and its transcript turn by turn, each turn spending the call's text
// budget and naming the snapshot its words live in (so a quote can be checked with
// get_snapshots).
//
//   ToolRegistry registry({std::make_shared<SearchCallsTool>(store),
//                          std::make_shared<GetCallTool>(store)});
//
// The tools hold no mutable state; the store must outlive them.
#pragma once

#include "store/tavrel_store.h"
#include "tools/tool_values.h"

namespace tavrel::tools {

class SearchCallsTool : public MemoryTool {
 public:
  explicit SearchCallsTool(store::TavrelStore& store);
  const ToolDefinition& definition() const override { return definition_; }
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override;

 private:
  store::TavrelStore& store_;
  ToolDefinition definition_;
};

class GetCallTool : public MemoryTool {
 public:
  // The most turns one call returns.
  static constexpr int64_t maxTurns = 600;

  explicit GetCallTool(store::TavrelStore& store);
  const ToolDefinition& definition() const override { return definition_; }
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override;

 private:
  store::TavrelStore& store_;
  ToolDefinition definition_;
};

}  // namespace tavrel::tools
