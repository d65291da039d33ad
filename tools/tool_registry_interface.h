// The four operations of the tool catalogue that the local API, the MCP bridge and the
// command line rely on. The tool registry implements them; the test host serves a scripted
// catalogue through the same interface.
//
// Implementations are thread-safe: the socket server and MCP over HTTP call them from many
// threads at once.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "tools/tool_values.h"

namespace tavrel::tools {

class ToolRegistryInterface {
 public:
  virtual ~ToolRegistryInterface() = default;

  // Every tool definition, in registry order.
  virtual std::vector<ToolDefinition> definitions() const = 0;

  // The definitions a caller may see, in registry order: for assistant all of them; for cli
  // the retrieval and control tools, unchanged; for mcp the retrieval tools and every tool
  // open to every client, each in its MCP view.
  virtual std::vector<ToolDefinition> definitionsFor(ToolCaller caller) const;

  // One tool's definition by name, or none.
  virtual std::optional<ToolDefinition> definition(std::string_view name) const;

  // Runs one call and returns its result; never throws. Refuses an unknown name, a tool the
  // caller or the context may not run, a list-changing action tool called by mcp while list
  // changes are not allowed, and arguments that break the tool's schema.
  virtual ToolResult invoke(const ToolCallRequest& request, const ToolContext& context) = 0;
};

}  // namespace tavrel::tools
