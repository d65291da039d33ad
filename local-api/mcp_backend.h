// `MCPBackend`: what the MCP bridge needs of a tool source. The local API client implements
// it over the app's socket (in `tavrel-mcp`); `RegistryMCPBackend` implements it in process,
// straight on a tool registry (MCP over HTTP in the app).
//
// Implementations allow concurrent calls. Errors are `LocalAPIError` values or any other
// error; the bridge tells them apart for its texts and diagnostics.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "local-api/wire.h"
#include "tools/tool_values.h"

namespace tavrel::localapi {

// The tools a client may see, in the order to publish them, with the schema version.
struct ToolCatalog {
  std::vector<tools::ToolDefinition> tools;
  std::optional<std::string> schemaVersion;
};

class MCPBackend {
 public:
  virtual ~MCPBackend() = default;
  // The app's status report.
  virtual StatusReport status() = 0;
  // Proof that the backend answers: the round trip in seconds (not used by the bridge).
  virtual double ping() = 0;
  // The tools this client may see; `description` already holds the text to publish.
  virtual ToolCatalog toolCatalog() = 0;
  // Runs one tool with an object of arguments; `confirmed`: the caller asks for the call to
  // count as confirmed.
  virtual tools::ToolResult callTool(const std::string& name, const ToolJSON& arguments,
                                     bool confirmed) = 0;
};

}  // namespace tavrel::localapi
