// The tool registry (see tool_registry.h).
#include "tools/tool_registry.h"

#include <chrono>
#include <utility>

#include "tools/schema.h"
#include "tools/tool_failure.h"
#include "tools/tools_errors.h"
#include "tools/work_tools.h"

namespace tavrel::tools {
namespace {

std::string resultKindOf(const ToolResult& result) {
  switch (result.kind) {
    case ToolResult::Kind::success:
      return "success";
    case ToolResult::Kind::needsConfirmation:
      return "needs_confirmation";
    case ToolResult::Kind::failure:
      return "failure:" + std::string(wordOf(result.code));
  }
  return "failure:internal_error";
}

// The context a call runs with: the request's caller and confirmation. A request whose caller
// differs from the context's gets that caller's default permissions, so a context granted to
// one caller never lends its permissions to another.
ToolContext effectiveContext(const ToolCallRequest& request, const ToolContext& given) {
  ToolContext c = given;
  if (request.caller != given.caller) {
    bool trusted = request.caller != ToolCaller::mcp;
    c.allowControlTools = trusted;
    c.allowListChanges = trusted;
  }
  c.caller = request.caller;
  c.confirmed = request.confirmed;
  return c;
}

}  // namespace

ToolRegistry::ToolRegistry(std::vector<std::shared_ptr<MemoryTool>> tools,
                           ToolTraceObserver onTrace)
    : ordered_(std::move(tools)), onTrace_(std::move(onTrace)) {
  for (const std::shared_ptr<MemoryTool>& tool : ordered_) byName_.try_emplace(tool->name(), tool);
}

ToolRegistry ToolRegistry::reportingTraces(ToolTraceObserver onTrace) const {
  return ToolRegistry(ordered_, std::move(onTrace));
}

ToolRegistry ToolRegistry::mapping(
    const std::function<std::shared_ptr<MemoryTool>(const std::shared_ptr<MemoryTool>&)>& transform)
    const {
  std::vector<std::shared_ptr<MemoryTool>> out;
  out.reserve(ordered_.size());
  for (const std::shared_ptr<MemoryTool>& tool : ordered_) out.push_back(transform(tool));
  return ToolRegistry(std::move(out), onTrace_);
}

ToolRegistry ToolRegistry::adding(const std::vector<std::shared_ptr<MemoryTool>>& tools) const {
  std::vector<std::shared_ptr<MemoryTool>> out = ordered_;
  for (const std::shared_ptr<MemoryTool>& tool : tools) {
    if (!byName_.contains(tool->name())) out.push_back(tool);
  }
  if (out.size() == ordered_.size()) return *this;
  return ToolRegistry(std::move(out), onTrace_);
}

ToolRegistry ToolRegistry::filtered(const std::set<ToolKind>& kinds) const {
  std::vector<std::shared_ptr<MemoryTool>> out;
  for (const std::shared_ptr<MemoryTool>& tool : ordered_) {
    if (kinds.contains(tool->definition().kind)) out.push_back(tool);
  }
  return ToolRegistry(std::move(out), onTrace_);
}

std::vector<ToolDefinition> ToolRegistry::definitions() const {
  std::vector<ToolDefinition> out;
  out.reserve(ordered_.size());
  for (const std::shared_ptr<MemoryTool>& tool : ordered_) out.push_back(tool->definition());
  return out;
}

std::optional<ToolDefinition> ToolRegistry::definition(std::string_view name) const {
  MemoryTool* tool = find(name);
  if (!tool) return std::nullopt;
  return tool->definition();
}

MemoryTool* ToolRegistry::find(std::string_view name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second.get();
}

void ToolRegistry::trace(ToolTrace record) const {
  // An observer that throws must not turn a finished call into an error.
  try {
    onTrace_(record);
  } catch (...) {
  }
}

ToolResult ToolRegistry::invoke(const ToolCallRequest& request, const ToolContext& context) {
  // 1. The start, on the monotonic clock.
  const auto start = std::chrono::steady_clock::now();
  auto finish = [&](const std::string& name, std::string summary, ToolResult result) {
    if (onTrace_) {
      auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::steady_clock::now() - start);
      ToolTrace t;
      t.name = name;
      t.argumentsSummary = std::move(summary);
      t.durationMs = elapsed.count() / 1'000'000;
      t.resultKind = resultKindOf(result);
      t.resultSize =
          result.isSuccess() ? static_cast<int64_t>(encodedByteCount(result.payload)) : 0;
      trace(std::move(t));
    }
    return result;
  };

  try {
    // 2. The tool. An unknown name lists only what this caller may see.
    MemoryTool* tool = find(request.name);
    if (!tool) {
      std::string names;
      for (const ToolDefinition& d : definitionsFor(request.caller)) {
        if (!names.empty()) names += ", ";
        names += d.name;
      }
      return finish(
          request.name, "",
          ToolResult::failure(ToolErrorCode::unknownTool,
                              "unknown tool '" + request.name + "'. Available: " + names));
    }

    // 3-4. The effective context and the arguments' summary.
    const ToolDefinition& def = tool->definition();
    ToolContext effective = effectiveContext(request, context);
    std::string summary = ToolTrace::summarize(request.arguments, def.inputSchema);

    // 5. The list-change rule, then 6. the kind rule.
    bool listChange = effective.caller == ToolCaller::mcp && def.kind == ToolKind::action &&
                      WorkTools::listChangeNames().contains(def.name);
    if (listChange && !effective.allowListChanges) {
      return finish(def.name, std::move(summary),
                    ToolResult::failure(ToolErrorCode::notPermitted, WorkTools::listChangeRefusal));
    }
    if (!listChange && def.kind != ToolKind::retrieval && !effective.allowControlTools &&
        !def.openToEveryClient) {
      return finish(def.name, std::move(summary),
                    ToolResult::failure(ToolErrorCode::notPermitted,
                                        def.name + " is a " + std::string(wordOf(def.kind)) +
                                            " tool and is not enabled for this " +
                                            std::string(wordOf(effective.caller)) + " client"));
    }

    // 7. The arguments.
    ToolJSON arguments;
    try {
      arguments = SchemaValidator::validate(request.arguments, def.inputSchema);
    } catch (const ToolArgumentError& e) {
      return finish(def.name, std::move(summary),
                    ToolResult::failure(ToolErrorCode::invalidArguments, e.description()));
    } catch (const Error& e) {
      return finish(
          def.name, std::move(summary),
          ToolResult::failure(ToolErrorCode::invalidArguments, "arguments: " + e.description()));
    }

    // 8. The tool; what it throws becomes a failure.
    ToolResult result;
    try {
      result = tool->invoke(arguments, effective);
    } catch (...) {
      result = ToolFailure::mapCurrent(def.name);
    }
    // 9.
    return finish(def.name, std::move(summary), std::move(result));
  } catch (...) {
    // Nothing above throws but for want of memory; the registry still answers.
    return ToolFailure::mapCurrent(request.name);
  }
}

void ToolRegistry::reportDenied(const ToolCallRequest& request, const ToolContext& context) const {
  try {
    MemoryTool* tool = find(request.name);
    if (!tool) return;
    ToolJSON arguments =
        SchemaValidator::validate(request.arguments, tool->definition().inputSchema);
    ToolContext c = context;
    c.caller = request.caller;
    c.confirmed = false;
    tool->denied(arguments, c);
  } catch (...) {
  }
}

}  // namespace tavrel::tools
