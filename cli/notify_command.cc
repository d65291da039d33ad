#include "cli/notify_command.h"

#include <unistd.h>

#include "cli/arguments.h"
#include "cli/blocking.h"
#include "cli/json_object.h"
#include "cli/output.h"
#include "platform/process_info.h"

namespace tavrel::cli::NotifyCLI {
namespace {

constexpr double kNotifySeconds = 10;

std::string replyLine(const FlowReply& reply, bool json) {
  switch (reply.kind) {
    case FlowReply::Kind::ok:
      if (json) return reply.payloadJSON;
      return "tavrel notify: " + (reply.summary.empty() ? std::string("shown") : reply.summary) +
             ".";
    case FlowReply::Kind::refused:
      return "tavrel notify: Tavrel would not take it (" + reply.text + ").";
    case FlowReply::Kind::unreachable:
      return "tavrel notify: " + reply.text + ", so nothing was shown.";
    case FlowReply::Kind::notRunning:
      break;
  }
  return "tavrel notify: Tavrel is not running, so nothing was shown.";
}

// The last piece of a path split at "/" with empty pieces dropped; the whole path when it
// has none.
std::string lastPiece(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path;
  size_t slash = path.rfind('/', end);
  return path.substr(slash == std::string::npos ? 0 : slash + 1,
                     end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

}  // namespace

int run(const std::vector<std::string>& words, bool json, FlowTransport& transport,
        const std::function<std::optional<std::string>()>& defaultSender) {
  ArgumentList args(words);
  json::Object arguments;
  bool hasSender = false;
  for (const char* name : {"body", "sound", "open", "from"}) {
    if (auto value = args.option(name)) {
      arguments.emplace_back(name, *value);
      hasSender = hasSender || std::string_view(name) == "from";
    }
  }
  if (!hasSender) {
    if (auto sender = defaultSender()) arguments.emplace_back("from", *sender);
  }
  std::vector<std::string> rest = args.rest();
  if (rest.empty() || rest.front().empty()) {
    throw CLIError::usage(
        "notify needs something to say: tavrel notify \"Build finished\" [--body \u2026] "
        "[--sound Glass|none] [--open <url>] [--from <name>]");
  }
  if (rest.size() > 1) {
    throw CLIError::usage("notify takes one title. Put the rest in --body, in quotes.");
  }
  arguments.emplace_back("title", rest.front());
  std::string argumentsJSON = JSONObject::text(arguments);
  FlowReply reply =
      Blocking::run([&] { return transport.call("notify", argumentsJSON, kNotifySeconds); });
  Out::text(replyLine(reply, json));
  return 0;
}

std::optional<std::string> senderFromAncestry() {
  auto agent = platform::ProcessAncestry::agent(
      platform::ProcessAncestry::entries(static_cast<int32_t>(::getpid())));
  if (!agent) return std::nullopt;
  std::string name = lastPiece(agent->path);
  if (name.empty()) return std::nullopt;
  return name;
}

int notify(const CommandCall& call) {
  return run(call.arguments, call.json(), *call.transport, senderFromAncestry);
}

}  // namespace tavrel::cli::NotifyCLI
