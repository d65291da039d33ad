#include "local-api/registry_mcp_backend.h"

#include <set>

namespace tavrel::localapi {

using tools::ToolCaller;
using tools::ToolDefinition;

RegistryMCPBackend::RegistryMCPBackend(std::shared_ptr<tools::ToolRegistryInterface> registry,
                                       ConsentDecision decision, StatusProvider status,
                                       std::function<int64_t()> nowMs)
    : registry_(std::move(registry)),
      decision_(std::move(decision)),
      status_(std::move(status)),
      nowMs_(std::move(nowMs)) {}

StatusReport RegistryMCPBackend::status() { return status_(); }

ToolCatalog RegistryMCPBackend::toolCatalog() {
  ToolCatalog catalog;
  catalog.tools = registry_->definitionsFor(ToolCaller::mcp);
  if (decision_.allowControlTools) {
    std::set<std::string> listed;
    for (const ToolDefinition& d : catalog.tools) listed.insert(d.name);
    for (ToolDefinition& d : registry_->definitions()) {
      if (d.kind == tools::ToolKind::control && !listed.count(d.name)) {
        catalog.tools.push_back(std::move(d));
      }
    }
  }
  for (ToolDefinition& d :
       decision_.listChangeDefinitions(*registry_, ToolCaller::mcp, catalog.tools)) {
    catalog.tools.push_back(std::move(d));
  }
  catalog.schemaVersion = LocalAPIProtocol::toolSchemaVersion;
  return catalog;
}

tools::ToolResult RegistryMCPBackend::callTool(const std::string& name, const ToolJSON& arguments,
                                               bool confirmed) {
  if (std::optional<tools::ToolResult> refusal =
          decision_.actionRefusal(name, *registry_, actionRefusal)) {
    return *refusal;
  }
  std::optional<ToolDefinition> definition = registry_->definition(name);
  bool asConfirmed = confirmed && !(definition && definition->requiresConfirmation);
  tools::ToolContext context = tools::ToolContext::make(
      ToolCaller::mcp, nowMs_(), decision_.allowFullText, DispatchTexts::maxTextChars,
      decision_.allowControlTools, asConfirmed, true, {}, std::nullopt, decision_.allowListChanges,
      decision_.label, std::nullopt);
  return registry_->invoke({name, arguments, ToolCaller::mcp, asConfirmed}, context);
}

}  // namespace tavrel::localapi
