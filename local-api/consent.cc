#include "local-api/consent.h"

#include <unistd.h>

#include <set>

#include "tools/work_tools.h"

namespace tavrel::localapi {

using tools::ToolDefinition;
using tools::ToolKind;

ConsentDecision ConsentDecision::make(bool allowed, bool allowFullText, bool allowControlTools,
                                      std::string label, std::optional<bool> allowListChanges) {
  return {allowed, allowFullText, allowControlTools, allowListChanges.value_or(allowControlTools),
          std::move(label)};
}

ConsentDecision ConsentDecision::denied() { return {false, false, false, false, "denied"}; }

std::vector<ToolDefinition> ConsentDecision::listChangeDefinitions(
    const tools::ToolRegistryInterface& registry, tools::ToolCaller caller,
    const std::vector<ToolDefinition>& listed) const {
  std::vector<ToolDefinition> out;
  if (!allowListChanges) return out;
  std::set<std::string> names;
  for (const ToolDefinition& d : listed) names.insert(d.name);
  for (ToolDefinition& d : registry.definitions()) {
    if (d.kind != ToolKind::action || !tools::WorkTools::listChangeNames().count(d.name) ||
        names.count(d.name)) {
      continue;
    }
    out.push_back(caller == tools::ToolCaller::mcp ? d.mcpView() : std::move(d));
  }
  return out;
}

std::optional<tools::ToolResult> ConsentDecision::actionRefusal(
    const std::string& name, const tools::ToolRegistryInterface& registry,
    const std::string& otherwise) const {
  std::optional<ToolDefinition> d = registry.definition(name);
  if (!d || d->kind != ToolKind::action) return std::nullopt;
  if (tools::WorkTools::listChangeNames().count(name)) {
    if (allowListChanges) return std::nullopt;
    return tools::ToolResult::failure(tools::ToolErrorCode::notPermitted,
                                      tools::WorkTools::listChangeRefusal);
  }
  return tools::ToolResult::failure(tools::ToolErrorCode::notPermitted, otherwise);
}

ConsentDecision SameUserConsent::decide(const PeerInfo& peer, std::stop_token) {
  if (peer.uid != static_cast<uint32_t>(::getuid())) return ConsentDecision::denied();
  std::optional<std::string> name = peer.executableName();
  return ConsentDecision::make(true, true, false, name ? *name : "pid " + std::to_string(peer.pid),
                               false);
}

}  // namespace tavrel::localapi
