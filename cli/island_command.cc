#include "cli/island_command.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cli/app_call.h"
#include "cli/arguments.h"
#include "cli/output.h"
#include "platform/text.h"

namespace tavrel::cli::IslandCLI {
namespace {

constexpr const char* kTool = "island_control";
constexpr const char* kDot = " \u00B7 ";
// The slots "island orbit" accepts, in the order the usage message lists them.
constexpr std::array<const char*, 2> kOrbitSlots = {"ask", "open"};

std::string seconds(double ms, const char* format) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, ms / 1000.0);
  return buf;
}

// A number of the hover area cut toward zero; a value no whole number holds shows as "?".
std::string wholeNumber(double d) {
  if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return "?";
  return std::to_string(static_cast<int64_t>(std::trunc(d)));
}

// Asks "island_control" for `call.verb` with `arguments` added to {"action": verb}. The
// answer must be an object; under --json it is printed here as it came and none is returned.
std::optional<JSONObject> send(const CommandCall& call, json::Object arguments,
                               std::optional<double> timeout = std::nullopt) {
  arguments.emplace_back("action", call.verb);
  FlowReply reply = answerFromApp(call, kTool, JSONObject::text(arguments), timeout);
  JSONObject payload = payloadObject(reply, kTool);
  if (!call.json()) return payload;
  Out::text(JSONObject::pretty(reply.payloadJSON));
  return std::nullopt;
}

// Sends the verb and prints the state line of the answer.
int sendForState(const CommandCall& call, json::Object arguments) {
  if (auto state = send(call, std::move(arguments))) Out::text(line(call.verb, *state));
  return 0;
}

}  // namespace

int askSeconds() {
  const char* raw = std::getenv("TAVREL_ASK_TIMEOUT");
  if (!raw || !*raw) return 90;
  auto value = parseWholeNumber(raw);
  if (!value || *value < 5 || *value > 300) return 90;
  return static_cast<int>(*value);
}

std::string answerLine(const JSONObject& reply) {
  std::vector<std::string> head;
  head.push_back(reply.string("route").value_or("?"));
  if (auto first = reply.number("first_token_ms")) head.push_back(seconds(*first, "%.1f s first"));
  if (auto total = reply.number("total_ms")) head.push_back(seconds(*total, "%.1f s"));
  auto tools = reply.strings("tools");
  head.push_back(tools && !tools->empty() ? platform::join(*tools, ", ") : "no tools");
  if (reply.boolean("timed_out") == true) head.push_back("TIMED OUT");

  std::string out = platform::join(head, kDot);
  if (auto failure = reply.string("failure")) out += "\n!! " + *failure;
  out += "\n" + reply.string("answer").value_or("(empty)");
  if (auto notes = reply.strings("notes")) {
    for (const auto& note : *notes) out += "\n\u00B7 " + note;
  }
  return out;
}

std::string line(const std::string& /*verb*/, const JSONObject& reply) {
  if (reply.boolean("on_screen") != true) return "The island is not on screen.";
  std::vector<std::string> parts;
  parts.push_back(reply.boolean("open") == true ? "island open" : "island closed");
  if (reply.boolean("expanded") == true) parts.push_back("grown");
  if (auto mode = reply.string("mode")) parts.push_back("mode " + *mode);
  if (auto task = reply.string("task_state")) parts.push_back("task " + *task);
  if (reply.boolean("listening") == true) parts.push_back("listening");
  if (reply.boolean("pointer_inside") == true) parts.push_back("pointer inside");
  if (reply.boolean("held_by_script") == true) parts.push_back("held");
  if (auto rect = reply.doubles("hot_rect"); rect && rect->size() == 4) {
    const auto& r = *rect;
    parts.push_back("hot " + wholeNumber(r[0]) + "," + wholeNumber(r[1]) + " " + wholeNumber(r[2]) +
                    "\u00D7" + wholeNumber(r[3]));
  }
  return platform::join(parts, kDot);
}

int verbAlone(const CommandCall& call) {
  if (!call.arguments.empty()) {
    throw CLIError::usage("island " + call.verb + " takes no arguments.");
  }
  return sendForState(call, {});
}

int orbit(const CommandCall& call) {
  const std::vector<std::string>& words = call.arguments;
  bool known = words.size() == 1 &&
               std::find(kOrbitSlots.begin(), kOrbitSlots.end(), words[0]) != kOrbitSlots.end();
  if (!known) {
    std::vector<std::string> slots(kOrbitSlots.begin(), kOrbitSlots.end());
    throw CLIError::usage("island orbit takes one of: " + platform::join(slots, ", ") + ".");
  }
  return sendForState(call, {{"slot", words[0]}});
}

int away(const CommandCall& call) {
  std::optional<int64_t> minutes;
  if (call.arguments.size() == 1) minutes = parseWholeNumber(call.arguments[0]);
  if (!minutes || *minutes < 1) {
    throw CLIError::usage("island away takes the minutes away, a whole number \u2265 1.");
  }
  return sendForState(call, {{"minutes", *minutes}});
}

int ask(const CommandCall& call) {
  if (call.arguments.empty()) throw CLIError::usage("island ask takes the sentence to ask.");
  int wait = askSeconds();
  auto answer =
      send(call, {{"text", platform::join(call.arguments, " ")}, {"timeout", wait}}, wait + 5.0);
  if (answer) Out::text(answerLine(*answer));
  return 0;
}

int refuseVerb(const CommandCall& call) {
  refuseVerbSaying(call,
                   "island needs a verb: state, open, close, orbit <slot>, mic, fresh, away "
                   "<minutes>, ask <sentence>.",
                   true);
}

}  // namespace tavrel::cli::IslandCLI
