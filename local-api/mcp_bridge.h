// `MCPBridge`: the Model Context Protocol front of the system.
//
// Each `handle` call takes one MCP message (a JSON-RPC 2.0 object) and answers it with at
// most one reply; tools are reached only through an `MCPBackend`. The bridge knows nothing
// of transports: `tavrel-mcp` feeds it the lines of its standard input (backend: the local
// API client), MCP over HTTP feeds it request bodies (backend: the in-process registry).
//
// Beyond relaying tools it keeps three behaviours of its own:
// - degraded mode: while the backend cannot be reached, tools/list offers only the status
//   tool "tavrel_status"; `checkRecovered()` tells the transport when the backend answers
//   again, and the transport then sends `listChangedNotification`;
// - the user's task list as one subscribable resource "tavrel://list", read through the
//   app's tool "wait_for_list_change" and polled with `pollSubscription()` every
//   `listPollSeconds` seconds;
// - diagnostics through the log callback that name only error codes and known tool names,
//   never arguments, results or the user's text.
//
// Replies are compact JSON with sorted keys (tool_json.h). Backend failures never become
// JSON-RPC errors on tools/call: they come back as text content with "isError" true.
//
// Thread-safe: the three mutable fields sit behind a mutex that is never held across a
// backend call, so several requests may be in flight at once and finish in any order.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "local-api/mcp_backend.h"

namespace tavrel::localapi {

class MCPBridge {
 public:
  struct Options {
    // "serverInfo" "name" of initialize.
    std::string serverName;
    // "serverInfo" "version" when the app's status cannot be read.
    std::string serverVersion;
    // Every tools/call is forwarded as confirmed, and the text for a tool that still wants
    // confirmation changes.
    bool allowControl = false;
    // The task-list resource and its subscription exist.
    bool listResource = false;
  };
  // Receives each diagnostic line, without prefix or line feed; callable from any thread.
  using Log = std::function<void(const std::string&)>;

  static constexpr std::array<const char*, 4> supportedProtocolVersions = {
      "2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
  static constexpr const char* preferredProtocolVersion = "2025-11-25";
  static constexpr const char* fallbackToolName = "tavrel_status";
  static constexpr const char* listChangedNotification =
      R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})";
  static constexpr const char* listResourceURI = "tavrel://list";
  static constexpr const char* listChangeTool = "wait_for_list_change";
  static constexpr int listPollSeconds = 3;
  static constexpr const char* listUpdatedNotification =
      R"({"jsonrpc":"2.0","method":"notifications/resources/updated","params":{"uri":"tavrel://list"}})";
  // The status tool's description, also the text for an app that is not running.
  static const char* const fallbackText;
  // The "instructions" of initialize.
  static const std::string& instructions();

  MCPBridge(std::shared_ptr<MCPBackend> client, Options options, Log log);

  // The reply to one message (UTF-8, without its line feed), or none when no reply is due
  // (a message without an id). Never throws.
  std::optional<std::string> handle(std::string_view line);
  // True exactly when the bridge was degraded and the backend answers a ping now.
  bool checkRecovered();
  // `listUpdatedNotification` when the subscribed list's revision rose since the last poll.
  std::optional<std::string> pollSubscription();

  bool isDegraded() const;
  bool isSubscribed() const;

  // {"content":[{"type":"text","text":T}],"isError":E} for a tool result.
  static ToolJSON content(const tools::ToolResult& result, bool allowControl);
  static ToolJSON errorContent(const std::string& text);
  // The fallback text for an app that is not running (no socket, or nobody listening);
  // "tavrel: " + the error's description otherwise.
  static std::string unreachableText(const std::exception& error);
  static std::string describe(const std::exception& error);

 private:
  ToolJSON initialize(const ToolJSON& params);
  ToolJSON listTools();
  std::string callTool(const ToolJSON& id, const ToolJSON& params);
  ToolJSON statusTool();
  ToolJSON listResources();
  std::string readResource(const ToolJSON& id, const ToolJSON& params);
  std::string subscription(const ToolJSON& id, const ToolJSON& params, bool on);

  std::shared_ptr<MCPBackend> client_;
  Options options_;
  Log log_;

  mutable std::mutex mutex_;
  bool degraded_ = false;
  bool subscribed_ = false;
  std::optional<int64_t> subscribedRev_;
};

// The diagnostics' vocabulary: the tool names that may appear in a log line, and the code
// of an error.
namespace MCPDiagnosticMetadata {
const std::set<std::string>& tools();
// "protocol_error", "remote_error(<code>)", "not_running", "connection_refused",
// "timeout", or "other_error".
std::string error(const std::exception& error);
}  // namespace MCPDiagnosticMetadata

}  // namespace tavrel::localapi
