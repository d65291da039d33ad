// The wire format of the app's local socket, described once for the server, the client and
// the MCP bridge.
//
// The socket is a Unix-domain stream socket, "tavrel.sock" in the support directory by
// default, created with mode 0600. One message is one JSON value on one line: compact UTF-8
// JSON (keys of every object in ascending order, "/" written as "\/") followed by one line
// feed. A line of at most `maxFrameBytes` bytes (not counting the line feed) is accepted.
// The server skips empty lines and answers the lines of one connection one at a time, in
// order; the clients of this system send one request per connection.
//
// Request: {"jsonrpc":"2.0","id":<any>,"method":<string>,"params":<any>}; a missing id is
// answered with null, missing params count as {}.
// Reply: {"jsonrpc":"2.0","id":<the request's>,"result":<any>} or
//        {"jsonrpc":"2.0","id":<id or null>,"error":{"code":<int>,"message":<string>}}.
//
// Errors:
//   -32700 "not JSON"                             the line is not JSON (id null)
//   -32600 "missing method"                       no string "method"
//   -32601 "unknown method '<name>'"              not one of the five methods
//   -32602 "params.name is required"              tools/call without a non-empty name
//   -32602 "params.arguments must be an object"   arguments neither object, null nor missing
//   -32603 "status could not be encoded" / "tool definitions could not be encoded"
//   -32603 "encoding failed"                      the fixed line `kEncodingFailedLine`
//   -32000 "request exceeds maxFrameBytes (N)"    an over-long line (id null)
//
// Methods and results:
//   ping          {"ok":true,"now_ms":<ms since 1970>}
//   status        the status report (below)
//   capabilities  {"protocol_version":1,"methods":["ping","status","capabilities",
//                 "tools/list","tools/call"]}
//   tools/list    {"tools":[<definition>...],"schema_version":"2026-10-15"}
//   tools/call    params {"name","arguments","confirmed"}; result {"result":<tool result>}
//
// Tool result: {"kind":"success","payload":<any>,"summary":<string>},
// {"kind":"needs_confirmation","prompt":<string>} or
// {"kind":"failure","code":<word>,"message":<string>}.
//
// Status report: "app_version" (string), "capturing", "paused" (booleans), "paused_until"
// (integer, left out when none), "permission_granted" (boolean), "snapshot_count",
// "session_count" (integers), "heartbeat_at" (integer, left out when none).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tool_json.h"
#include "tools/tool_values.h"

namespace tavrel::localapi {

using tools::ToolJSON;

namespace LocalAPIProtocol {
inline constexpr int version = 1;
inline constexpr std::array<const char*, 5> methods = {"ping", "status", "capabilities",
                                                       "tools/list", "tools/call"};
inline constexpr const char* toolSchemaVersion = "2026-10-15";
}  // namespace LocalAPIProtocol

namespace TavrelLocalAPIModule {
inline constexpr const char* version = "0.1.0";
}

// The app's status as the status method returns it.
struct StatusReport {
  std::string appVersion;
  bool capturing = false;
  bool paused = false;
  std::optional<int64_t> pausedUntil;
  bool permissionGranted = false;
  int64_t snapshotCount = 0;
  int64_t sessionCount = 0;
  std::optional<int64_t> heartbeatAt;

  bool operator==(const StatusReport&) const = default;
};

// The JSON-RPC error codes of the socket and the bridge.
namespace RPCError {
inline constexpr int parse = -32700;
inline constexpr int invalidRequest = -32600;
inline constexpr int methodNotFound = -32601;
inline constexpr int invalidParams = -32602;
inline constexpr int internal = -32603;
inline constexpr int frameTooLong = -32000;
}  // namespace RPCError

// The line a server writes when a reply cannot be encoded (with its line feed).
inline constexpr std::string_view kEncodingFailedLine =
    "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32603,\"message\":\"encoding "
    "failed\"}}\n";

namespace Wire {

ToolJSON encode(const StatusReport& report);
ToolJSON encode(const std::vector<tools::ToolDefinition>& definitions);
ToolJSON encode(const tools::ToolResult& result);

// Throw `LocalAPIError::protocolError` "could not read a StatusReport" and "could not read a
// Array<ToolDefinition>".
StatusReport decodeStatusReport(const ToolJSON& json);
std::vector<tools::ToolDefinition> decodeDefinitions(const ToolJSON& json);

// Reads a tool result object. A missing or non-string "kind" fails with "unknown tool result
// kind 'nil'", another word with "unknown tool result kind '<word>'"; a success without
// "payload" with "success result has no payload". A failure's unknown or missing code reads
// as internal_error; missing texts read as "". Throws `LocalAPIError::protocolError`.
tools::ToolResult decodeToolResult(const ToolJSON& json);

}  // namespace Wire

namespace JSONRPCResponse {

// The success envelope as compact bytes with a line feed; `kEncodingFailedLine` when it
// cannot be encoded. Never throws.
std::string result(const ToolJSON& id, const ToolJSON& result);
// The error envelope as compact bytes with a line feed; never throws.
std::string error(const ToolJSON& id, int64_t code, const std::string& message);

}  // namespace JSONRPCResponse

// "request exceeds maxFrameBytes (N)".
std::string frameTooLongMessage(size_t maxFrameBytes);

}  // namespace tavrel::localapi
