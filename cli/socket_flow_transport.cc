// The client side of one tool call over the app's local socket: one call of the local API
// client (local-api/local_api_client.h), whose outcome or error becomes the FlowReply the
// commands print.
#include "cli/socket_flow_transport.h"

#include <cmath>
#include <cstdio>

#include "local-api/local_api_client.h"
#include "local-api/local_api_errors.h"
#include "platform/files.h"

namespace tavrel::cli {
namespace {

std::string formatSeconds(double seconds) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f s", seconds);
  return buf;
}

// The tool's answer as the reply the commands read.
FlowReply toolReply(const tools::ToolResult& result) {
  switch (result.kind) {
    case tools::ToolResult::Kind::success:
      return FlowReply::ok(tools::jsonString(result.payload), result.summary);
    case tools::ToolResult::Kind::needsConfirmation:
      return FlowReply::refused("Tavrel wants a confirmation the CLI cannot give: " +
                                result.prompt);
    case tools::ToolResult::Kind::failure:
      return FlowReply::refused(result.message);
  }
  return FlowReply::refused(result.message);
}

// A socket error as the reply the commands read.
FlowReply errorReply(const localapi::LocalAPIError& e, double timeout) {
  using Kind = localapi::LocalAPIError::Kind;
  switch (e.kind()) {
    case Kind::notRunning:
      return FlowReply::notRunning();
    case Kind::connectionRefused:
      return FlowReply::unreachable("nothing is listening on the Tavrel socket");
    case Kind::timeout:
      return FlowReply::unreachable("Tavrel did not answer within " + formatSeconds(timeout));
    case Kind::remote:
      return FlowReply::unreachable("Tavrel refused the call (" + std::to_string(e.code()) + ": " +
                                    e.message() + ")");
    case Kind::protocolError:
      return FlowReply::unreachable("Tavrel said something this CLI could not read (" +
                                    e.message() + ")");
  }
  return FlowReply::unreachable("the call to Tavrel failed (" + e.description() + ")");
}

}  // namespace

SocketFlowTransport::SocketFlowTransport(std::optional<std::string> socketPath, double idleTimeout)
    : socketPath_(socketPath ? *socketPath
                             : platform::joinPath(platform::supportDirectory(), "tavrel.sock")),
      idleTimeout_(idleTimeout) {}

FlowReply SocketFlowTransport::call(const std::string& name, const std::string& argumentsJSON,
                                    std::optional<double> timeout) {
  const double t = timeout.value_or(idleTimeout_);
  try {
    tools::ToolJSON arguments = tools::decode(argumentsJSON);
    // A time-out must be finite and not negative; anything else waits without limit.
    double wait = std::isfinite(t) && t > 0 ? t : 0;
    localapi::LocalAPIClient client({socketPath_, kMaxFrameBytes, wait, 64});
    return toolReply(client.callTool(name, arguments, false));
  } catch (const localapi::LocalAPIError& e) {
    return errorReply(e, t);
  } catch (const Error& e) {
    return FlowReply::unreachable("the call to Tavrel failed (" + e.description() + ")");
  } catch (const std::exception& e) {
    return FlowReply::unreachable("the call to Tavrel failed (" + std::string(e.what()) + ")");
  }
}

}  // namespace tavrel::cli
