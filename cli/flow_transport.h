// How the app commands of `tavrel` ask the running app for something: one tool call by
// name, with JSON arguments, answered by one of four outcomes. The commands never open a
// socket and never see a socket error; whatever happens on the way arrives as a FlowReply.
//
//   SocketFlowTransport transport(options.socketPath, 1.5);
//   FlowReply reply = transport.call("island_control", R"({"action":"state"})");
//   if (reply.kind == FlowReply::Kind::ok) Out::text(JSONObject::pretty(reply.payloadJSON));
#pragma once

#include <optional>
#include <string>

#include "cli/cli_errors.h"

namespace tavrel::cli {

// The answer of one tool call.
struct FlowReply {
  enum class Kind {
    // The tool answered: `payloadJSON` is its result as compact JSON (keys sorted, "/"
    // written as "\/"), `summary` its one-line summary (possibly empty).
    ok,
    // The app answered and would not do it: `text` is the tool's own failure message, or
    // the sentence for a confirmation the command line cannot give.
    refused,
    // The call did not complete; `text` says why.
    unreachable,
    // No socket file at the configured path: the app is not running.
    notRunning,
  };

  Kind kind = Kind::notRunning;
  std::string payloadJSON;
  std::string summary;
  std::string text;

  static FlowReply ok(std::string payloadJSON, std::string summary) {
    return {Kind::ok, std::move(payloadJSON), std::move(summary), {}};
  }
  static FlowReply refused(std::string text) { return {Kind::refused, {}, {}, std::move(text)}; }
  static FlowReply unreachable(std::string text) {
    return {Kind::unreachable, {}, {}, std::move(text)};
  }
  static FlowReply notRunning() { return {}; }

  // The reply as a developer reads it in a message: `refused("…")`, `unreachable("…")`,
  // `ok(payloadJSON: "…", summary: "…")` or `notRunning`; texts are quoted with backslash
  // escapes for quotes, backslashes and control characters.
  std::string debugDescription() const;

  bool operator==(const FlowReply&) const = default;
};

// The interface through which a command calls one tool of the running app.
class FlowTransport {
 public:
  virtual ~FlowTransport() = default;
  // Calls the tool `name` with `argumentsJSON` (JSON text, an object in practice) and waits
  // at most `timeout` seconds for each step of the exchange (absent: the transport's own
  // idle time-out). Blocks the calling thread; never throws.
  virtual FlowReply call(const std::string& name, const std::string& argumentsJSON,
                         std::optional<double> timeout = std::nullopt) = 0;
};

// The failure that a refused, unreachable or not-running reply turns into for the commands
// that report the app's answer as it is (cli/app_call.h); none for `ok`. A refusal is passed
// on unchanged; an unreachable text gets its first letter raised and a full stop added.
std::optional<CLIError> replyFailure(const FlowReply& reply);

}  // namespace tavrel::cli
