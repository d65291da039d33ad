// `LocalAPIClient`: the client side of the app's local socket (see wire.h).
//
// Every call opens a new connection, sends one request line ({"id":1,"jsonrpc":"2.0",
// "method":...,"params":...}), reads one reply line and closes. The client keeps nothing
// between calls: copies are interchangeable and one client may serve many threads at once.
//
//   LocalAPIClient client({LocalAPIConfig::defaultSocketPath(), 8'000'000, 1.5, 64});
//   tools::ToolResult r = client.callTool("list_work", tools::object(), false);
//
// Every operation throws `LocalAPIError` (see blocking_socket_client.h for the transport's
// cases); a JSON-RPC error reply is `remote` (code and message), looked at before "result".
// A tool that fails is a returned failure result, not an error.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "local-api/local_api_config.h"
#include "local-api/mcp_backend.h"

namespace tavrel::localapi {

class LocalAPIClient : public MCPBackend {
 public:
  explicit LocalAPIClient(LocalAPIConfig config) : config_(std::move(config)) {}

  const LocalAPIConfig& config() const { return config_; }

  // One request; returns the reply's "result" (null included). Throws `json::WriteError`
  // before sending when the params hold a real that is not finite.
  ToolJSON send(const std::string& method, const ToolJSON& params) const;

  // "status", read into a report ("could not read a StatusReport").
  StatusReport status() override;
  // "ping"; the round trip in seconds, whatever the reply holds.
  double ping() override;
  // "tools/list": the definitions ("tools/list result has no 'tools'", "could not read a
  // Array<ToolDefinition>") and "schema_version" when it is a string.
  ToolCatalog toolCatalog() override;
  std::vector<tools::ToolDefinition> listTools();
  // "capabilities": the protocol version (0 when unreadable) and the string method names.
  std::pair<int64_t, std::vector<std::string>> capabilities();
  // "tools/call" with {"name","arguments","confirmed"} ("tools/call result has no 'result'").
  tools::ToolResult callTool(const std::string& name, const ToolJSON& arguments,
                             bool confirmed) override;

 private:
  LocalAPIConfig config_;
};

}  // namespace tavrel::localapi
