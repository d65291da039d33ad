// One request line in, one response line out: the method handling of the app's socket.
//
// `RequestDispatcher::dispatch` runs one JSON-RPC request for a peer under its consent
// decision and returns the newline-terminated response with a record for the server's
// timing log and trace. It decides which tools a client sees and may run, builds the context
// of every tool call, and hands control tools that an MCP client asks to run "confirmed" to
// the user in the app (`ControlConfirmationPolicy`) instead of trusting the client.
//
// It holds only immutable parts and may run on many threads at once; it blocks while the
// status provider, a tool or the confirmation card works, and never throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "local-api/consent.h"
#include "local-api/peer_identity.h"
#include "local-api/wire.h"
#include "tools/tool_registry_interface.h"

namespace tavrel::localapi {

// The app's confirmation card for control tools.
class ControlConfirmationPolicy {
 public:
  virtual ~ControlConfirmationPolicy() = default;
  // True when the user approved the action in the app, false when declined, none when the
  // app has no card for that tool. Blocks while the card is shown.
  virtual std::optional<bool> confirm(const PeerInfo& peer, const std::string& tool,
                                      const std::string& prompt) = 0;
};

// Returns the app's status; may throw.
using StatusProvider = std::function<StatusReport()>;

// The record of one dispatched request.
struct Dispatched {
  Dispatched() = default;
  Dispatched(std::string method, std::optional<std::string> tool = std::nullopt,
             std::optional<bool> ok = std::nullopt)
      : method(std::move(method)), tool(std::move(tool)), ok(ok) {}

  // The method name for the five methods; "<unparsed>" (not JSON), "<none>" (no string
  // method) or "<unknown>".
  std::string method;
  // A tools/call that passed the name and argument checks, or was refused by consent.
  std::optional<std::string> tool;
  // For such a call: false for a refusal or a failure result, true otherwise.
  std::optional<bool> ok;

  bool operator==(const Dispatched&) const = default;
};

namespace DispatchTexts {
inline constexpr const char* actionRefusal = "action tools are not available through the local API";
inline constexpr const char* noCardSuffix =
    " Tavrel did not run it. A control tool over MCP is confirmed by the user in the Tavrel "
    "app, never by the client, and this build has no confirmation card for it yet \u2014 ask "
    "the user to do it in Tavrel or with the bundled CLI (Tavrel.app/Contents/Helpers/tavrel).";
inline constexpr const char* declinedSuffix =
    " Tavrel did not run it: the user declined in the app. Do not retry unless the user asks "
    "again.";
// The text budget of every socket call, in characters.
inline constexpr int maxTextChars = 60000;
}  // namespace DispatchTexts

class RequestDispatcher {
 public:
  RequestDispatcher(std::shared_ptr<tools::ToolRegistryInterface> registry,
                    std::shared_ptr<ControlConfirmationPolicy> confirmation, StatusProvider status,
                    std::function<int64_t()> nowMs);

  struct Outcome {
    std::string response;  // newline-terminated
    Dispatched dispatched;
  };

  Outcome dispatch(std::string_view line, const PeerInfo& peer,
                   const ConsentDecision& decision) const;

  // mcp for the MCP helper and for peers without a name; cli for a peer named "tavrel";
  // mcp for every other peer.
  static tools::ToolCaller callerFor(const PeerInfo& peer);

  const tools::ToolRegistryInterface& registry() const { return *registry_; }

 private:
  Outcome toolsList(const ToolJSON& id, const PeerInfo& peer,
                    const ConsentDecision& decision) const;
  Outcome toolsCall(const ToolJSON& id, const ToolJSON& params, const PeerInfo& peer,
                    const ConsentDecision& decision) const;

  std::shared_ptr<tools::ToolRegistryInterface> registry_;
  std::shared_ptr<ControlConfirmationPolicy> confirmation_;
  StatusProvider status_;
  std::function<int64_t()> nowMs_;
};

}  // namespace tavrel::localapi
