// The tool registry: the catalogue of tools and the one door through which a tool call runs.
//
// A registry keeps its tools in a fixed order, publishes their definitions filtered for each
// kind of caller, and runs a call: it finds the tool, applies the caller's permissions,
// validates the arguments against the tool's schema, runs the tool, maps whatever the tool
// throws to a failure, times the call and hands one `ToolTrace` to its observer.
//
// A registry is an immutable value: every operation that changes the catalogue gives a new
// registry, and derived registries share the same tool values. `invoke` may run from many
// threads at once and takes no lock; the trace observer must be safe to call concurrently.
//
//   ToolRegistry registry({searchTool, pauseTool}, [](const ToolTrace& t) { ... });
//   ToolResult r = registry.invoke({"search_memory", args, ToolCaller::mcp, false}, context);
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/tool_registry_interface.h"
#include "tools/tool_values.h"

namespace tavrel::tools {

// Receives one trace per call; may be called from several calls at once.
using ToolTraceObserver = std::function<void(const ToolTrace&)>;

class ToolRegistry : public ToolRegistryInterface {
 public:
  // A registry of `tools` in the given order (a name may occur twice; the first tool of a
  // name is the one found by name) with the given observer (may be empty).
  explicit ToolRegistry(std::vector<std::shared_ptr<MemoryTool>> tools,
                        ToolTraceObserver onTrace = {});

  // The tools in catalogue order.
  const std::vector<std::shared_ptr<MemoryTool>>& tools() const { return ordered_; }
  const ToolTraceObserver& onTrace() const { return onTrace_; }

  // The same tools with the observer replaced.
  ToolRegistry reportingTraces(ToolTraceObserver onTrace) const;
  // `transform` applied to each tool, in order; same observer.
  ToolRegistry mapping(
      const std::function<std::shared_ptr<MemoryTool>(const std::shared_ptr<MemoryTool>&)>&
          transform) const;
  // Appends, in their order, those of `tools` whose names this registry does not have yet
  // (checked against this registry, not against each other); same observer.
  ToolRegistry adding(const std::vector<std::shared_ptr<MemoryTool>>& tools) const;
  // The tools whose kind is in `kinds`, in order; same observer.
  ToolRegistry filtered(const std::set<ToolKind>& kinds) const;

  // Every definition in catalogue order, repeated names included.
  std::vector<ToolDefinition> definitions() const override;
  // The definition of the tool found under `name` (the first of that name), or none.
  std::optional<ToolDefinition> definition(std::string_view name) const override;

  // Runs one call; never throws. In order: an unknown name is refused (the message lists only
  // the tools the request's caller sees); the effective context takes the request's caller
  // and `confirmed` (a caller that differs from the context's gets that caller's default
  // permissions); an mcp call of a list-changing action tool runs only with list changes
  // allowed; a control or action tool runs only with control permission or when open to every
  // client; the arguments must pass the tool's schema; the tool runs on the validated
  // arguments, and what it throws becomes a failure (`ToolFailure::map`). Every outcome is
  // traced once, before `invoke` returns, when an observer is set.
  ToolResult invoke(const ToolCallRequest& request, const ToolContext& context) override;

  // Tells a tool that the user refused a call: an unknown name or arguments that break the
  // schema end it silently; otherwise the tool's `denied` runs with the validated arguments
  // and `context` with the request's caller and `confirmed` false. Nothing is traced; never
  // throws.
  void reportDenied(const ToolCallRequest& request, const ToolContext& context) const;

 private:
  MemoryTool* find(std::string_view name) const;
  void trace(ToolTrace record) const;

  std::vector<std::shared_ptr<MemoryTool>> ordered_;
  std::map<std::string, std::shared_ptr<MemoryTool>, std::less<>> byName_;
  ToolTraceObserver onTrace_;
};

}  // namespace tavrel::tools
