// Client consent: what the app allows one client of its socket.
//
// Every connecting process needs a `ConsentDecision` before it is served. The app decides
// through a `ConsentPolicy` (a `ChangeNotifyingConsentPolicy` can also withdraw consent
// later); `SameUserConsent` is the ready-made policy. The decision then shapes the client's
// tools: `listChangeDefinitions` adds the task-list tools for a client allowed to change the
// list, and `actionRefusal` refuses the action tools it may not run.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "local-api/peer_identity.h"
#include "tools/tool_registry_interface.h"

namespace tavrel::localapi {

struct ConsentDecision {
  // The client may connect at all.
  bool allowed = false;
  // Passed to every tool context of the client.
  bool allowFullText = false;
  // It sees and may run control tools.
  bool allowControlTools = false;
  // It sees and may run the tools that change the task list.
  bool allowListChanges = false;
  // A short name of the client, passed to every tool context as the client's name.
  std::string label;

  // `allowListChanges` not given takes the value of `allowControlTools`.
  static ConsentDecision make(bool allowed, bool allowFullText, bool allowControlTools,
                              std::string label,
                              std::optional<bool> allowListChanges = std::nullopt);
  // Every flag false, the label "denied".
  static ConsentDecision denied();

  // The definitions to append to `listed` for this decision: when list changes are allowed,
  // the registry's action tools named in `WorkTools::listChangeNames()` that are not listed
  // yet, in registry order, in their MCP view for an mcp caller.
  std::vector<tools::ToolDefinition> listChangeDefinitions(
      const tools::ToolRegistryInterface& registry, tools::ToolCaller caller,
      const std::vector<tools::ToolDefinition>& listed) const;

  // A not_permitted failure when the named tool is an action tool this client may not run:
  // a list-changing tool while list changes are not allowed (with
  // `WorkTools::listChangeRefusal`), any other action tool (with `otherwise`). None for
  // retrieval and control tools and for names the registry does not know.
  std::optional<tools::ToolResult> actionRefusal(const std::string& name,
                                                 const tools::ToolRegistryInterface& registry,
                                                 const std::string& otherwise) const;

  bool operator==(const ConsentDecision&) const = default;
};

// How the app decides. `decide` may take as long as it needs (while the app asks the user);
// it cannot fail, and it returns promptly once `stop` is requested (the answer is then
// ignored). Called from any thread.
class ConsentPolicy {
 public:
  virtual ~ConsentPolicy() = default;
  virtual ConsentDecision decide(const PeerInfo& peer, std::stop_token stop) = 0;
};

// A policy that can withdraw consent: it calls the handler, from any thread, with an
// executable path (that client) or none (every client).
class ChangeNotifyingConsentPolicy : public ConsentPolicy {
 public:
  using InvalidationHandler = std::function<void(const std::optional<std::string>& path)>;
  virtual void onInvalidation(InvalidationHandler handler) = 0;
};

// Peers of this process's user get full text, no control tools and no list changes, with
// their executable name (or "pid N") as label; others are denied.
class SameUserConsent : public ConsentPolicy {
 public:
  ConsentDecision decide(const PeerInfo& peer, std::stop_token stop) override;
};

// One client process, for sharing a pending decision.
struct PeerKey {
  int32_t pid = 0;
  std::optional<std::string> executablePath;

  auto operator<=>(const PeerKey&) const = default;
};

}  // namespace tavrel::localapi
