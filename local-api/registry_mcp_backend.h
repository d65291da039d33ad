// `RegistryMCPBackend`: the MCP backend that runs tools in process, straight on a tool
// registry, under one client's consent decision. The app builds one for MCP over HTTP.
//
// The client sees the MCP catalog, plus every control tool when control was granted, plus
// the list-changing tools when list changes were granted; it runs every call with its
// permissions. A tool that requires confirmation never runs confirmed on the client's word:
// the flag is dropped, and the confirmation stays with the user in the app. Action tools
// other than the list-changing ones are refused ("action tools are not available over
// HTTP"). Holds no mutable state; thread-safe when the registry is.
#pragma once

#include <functional>
#include <memory>

#include "local-api/consent.h"
#include "local-api/local_api_dispatch.h"
#include "local-api/mcp_backend.h"

namespace tavrel::localapi {

class RegistryMCPBackend : public MCPBackend {
 public:
  static constexpr const char* actionRefusal = "action tools are not available over HTTP";

  RegistryMCPBackend(std::shared_ptr<tools::ToolRegistryInterface> registry,
                     ConsentDecision decision, StatusProvider status,
                     std::function<int64_t()> nowMs);

  // The provider's report or its error.
  StatusReport status() override;
  // 0 at once.
  double ping() override { return 0; }
  ToolCatalog toolCatalog() override;
  // Never throws: every refusal is a failure result.
  tools::ToolResult callTool(const std::string& name, const ToolJSON& arguments,
                             bool confirmed) override;

 private:
  std::shared_ptr<tools::ToolRegistryInterface> registry_;
  ConsentDecision decision_;
  StatusProvider status_;
  std::function<int64_t()> nowMs_;
};

}  // namespace tavrel::localapi
