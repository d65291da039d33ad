#include "tools/tool_registry_interface.h"

namespace tavrel::tools {

std::vector<ToolDefinition> ToolRegistryInterface::definitionsFor(ToolCaller caller) const {
  std::vector<ToolDefinition> out;
  for (ToolDefinition& d : definitions()) {
    switch (caller) {
      case ToolCaller::assistant:
        out.push_back(std::move(d));
        break;
      case ToolCaller::cli:
        if (d.kind != ToolKind::action) out.push_back(std::move(d));
        break;
      case ToolCaller::mcp:
        if (d.kind == ToolKind::retrieval || d.openToEveryClient) out.push_back(d.mcpView());
        break;
    }
  }
  return out;
}

std::optional<ToolDefinition> ToolRegistryInterface::definition(std::string_view name) const {
  for (ToolDefinition& d : definitions()) {
    if (d.name == name) return std::move(d);
  }
  return std::nullopt;
}

}  // namespace tavrel::tools
