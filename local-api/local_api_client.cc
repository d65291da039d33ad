#include "local-api/local_api_client.h"

#include <chrono>

#include "local-api/blocking_socket_client.h"
#include "local-api/local_api_errors.h"

namespace tavrel::localapi {

ToolJSON LocalAPIClient::send(const std::string& method, const ToolJSON& params) const {
  std::string request = tools::encoded(
      tools::object({{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}}));
  request.push_back('\n');
  std::string reply = BlockingSocketClient::roundTrip(request, config_.socketPath,
                                                      config_.maxFrameBytes, config_.idleTimeout);
  std::optional<ToolJSON> parsed = tools::tryDecode(reply);
  if (!parsed) throw LocalAPIError::protocolError("response was not JSON");
  if (const ToolJSON* error = parsed->find("error")) {
    const ToolJSON* code = error->find("code");
    const ToolJSON* message = error->find("message");
    throw LocalAPIError::remote(code ? tools::intValue(*code).value_or(0) : 0,
                                message && message->isString() ? message->asString() : "");
  }
  if (const ToolJSON* result = parsed->find("result")) return *result;
  throw LocalAPIError::protocolError("response has neither result nor error");
}

StatusReport LocalAPIClient::status() {
  return Wire::decodeStatusReport(send("status", tools::object()));
}

double LocalAPIClient::ping() {
  auto start = std::chrono::steady_clock::now();
  send("ping", tools::object());
  auto elapsed = std::chrono::steady_clock::now() - start;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1e9;
}

ToolCatalog LocalAPIClient::toolCatalog() {
  ToolJSON result = send("tools/list", tools::object());
  const ToolJSON* tools = result.find("tools");
  if (!tools) throw LocalAPIError::protocolError("tools/list result has no 'tools'");
  ToolCatalog catalog;
  catalog.tools = Wire::decodeDefinitions(*tools);
  if (const ToolJSON* version = result.find("schema_version"); version && version->isString()) {
    catalog.schemaVersion = version->asString();
  }
  return catalog;
}

std::vector<tools::ToolDefinition> LocalAPIClient::listTools() { return toolCatalog().tools; }

std::pair<int64_t, std::vector<std::string>> LocalAPIClient::capabilities() {
  ToolJSON result = send("capabilities", tools::object());
  const ToolJSON* version = result.find("protocol_version");
  std::vector<std::string> methods;
  if (const ToolJSON* list = result.find("methods"); list && list->isArray()) {
    for (const ToolJSON& m : list->asArray()) {
      if (m.isString()) methods.push_back(m.asString());
    }
  }
  return {version ? tools::intValue(*version).value_or(0) : 0, std::move(methods)};
}

tools::ToolResult LocalAPIClient::callTool(const std::string& name, const ToolJSON& arguments,
                                           bool confirmed) {
  ToolJSON result =
      send("tools/call",
           tools::object({{"name", name}, {"arguments", arguments}, {"confirmed", confirmed}}));
  const ToolJSON* inner = result.find("result");
  if (!inner) throw LocalAPIError::protocolError("tools/call result has no 'result'");
  return Wire::decodeToolResult(*inner);
}

}  // namespace tavrel::localapi
