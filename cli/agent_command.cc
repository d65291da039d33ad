#include "cli/agent_command.h"

#include <algorithm>
#include <cmath>

#include "cli/app_call.h"
#include "cli/json_object.h"
#include "cli/output.h"
#include "cli/time_values.h"
#include "platform/text.h"

namespace tavrel::cli::AgentCLI {
namespace {

size_t characterCount(const std::string& text) { return platform::graphemeCount(text); }

}  // namespace

int list(const CommandCall& call) {
  if (!call.arguments.empty()) throw CLIError::usage("agent list takes no arguments.");
  FlowReply reply = answerFromApp(call, "connected_agents", "{}");
  if (call.json()) {
    Out::text(JSONObject::pretty(reply.payloadJSON));
    return 0;
  }
  std::vector<JSONObject> agents = payloadObject(reply, "connected_agents").objects("agents");
  if (agents.empty()) {
    Out::text(reply.summary);
    return 0;
  }
  size_t width = 0;
  for (const auto& agent : agents) {
    if (auto name = agent.string("name")) width = std::max(width, characterCount(*name));
  }
  std::vector<std::string> lines;
  for (const auto& agent : agents) {
    std::string name = agent.string("name").value_or("?");
    std::string line = name;
    size_t shown = characterCount(name);
    if (shown < width) line.append(width - shown, ' ');
    line += "  ";
    line += agent.string("how").value_or("");
    if (auto since = agent.number("since");
        since && std::isfinite(*since) && std::fabs(*since) < 9.2e18) {
      line += " \u00B7 since " +
              TimeFormat::local(static_cast<int64_t>(std::trunc(*since)), "yyyy-MM-dd HH:mm:ss");
    }
    if (agent.boolean("needs_repair") == true) line += " \u00B7 needs repair";
    lines.push_back(std::move(line));
  }
  lines.emplace_back();
  lines.push_back(reply.summary);
  Out::lines(lines);
  return 0;
}

int story(const CommandCall& call) {
  if (call.arguments.size() > 1) {
    throw CLIError::usage("agent story takes one argument: the agent's session id, or latest.");
  }
  std::string session = call.arguments.empty() ? "latest" : call.arguments[0];
  FlowReply reply = answerFromApp(call, "agent_story", JSONObject::text({{"session", session}}));
  if (call.json()) {
    Out::text(JSONObject::pretty(reply.payloadJSON));
  } else {
    Out::text(payloadObject(reply, "agent_story").string("markdown").value_or(reply.summary));
  }
  return 0;
}

int refuseVerb(const CommandCall& call) {
  refuseVerbSaying(call, "agent needs a verb: list, or story <session|latest>.", false);
}

}  // namespace tavrel::cli::AgentCLI
