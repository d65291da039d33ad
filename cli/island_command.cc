#include "cli/island_command.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <variant>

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

// The arguments and time-out of one verb, or the usage error for wrong words.
struct Request {
  json::Object arguments;
  std::optional<double> timeout;
};

std::variant<Request, CLIError> requestFor(const std::vector<std::string>& words) {
  if (words.empty()) {
    return CLIError::usage(
        "island needs a verb: state, open, close, orbit <slot>, mic, fresh, away <minutes>, "
        "ask <sentence>.");
  }
  const std::string& verb = words[0];
  Request request;
  request.arguments.emplace_back("action", verb);
  if (verb == "state" || verb == "open" || verb == "close" || verb == "mic" || verb == "fresh") {
    if (words.size() != 1) return CLIError::usage("island " + verb + " takes no arguments.");
    return request;
  }
  if (verb == "orbit") {
    bool known = words.size() == 2 &&
                 std::find(kOrbitSlots.begin(), kOrbitSlots.end(), words[1]) != kOrbitSlots.end();
    if (!known) {
      std::vector<std::string> slots(kOrbitSlots.begin(), kOrbitSlots.end());
      return CLIError::usage("island orbit takes one of: " + platform::join(slots, ", ") + ".");
    }
    request.arguments.emplace_back("slot", words[1]);
    return request;
  }
  if (verb == "away") {
    std::optional<int64_t> minutes;
    if (words.size() == 2) minutes = parseWholeNumber(words[1]);
    if (!minutes || *minutes < 1) {
      return CLIError::usage("island away takes the minutes away, a whole number \u2265 1.");
    }
    request.arguments.emplace_back("minutes", *minutes);
    return request;
  }
  if (verb == "ask") {
    if (words.size() < 2) return CLIError::usage("island ask takes the sentence to ask.");
    std::vector<std::string> sentence(words.begin() + 1, words.end());
    int ask = askSeconds();
    request.arguments.emplace_back("text", platform::join(sentence, " "));
    request.arguments.emplace_back("timeout", ask);
    request.timeout = ask + 5.0;
    return request;
  }
  return CLIError::usage("Unknown island verb \"" + verb + "\".");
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

AppCommandResult run(const std::vector<std::string>& words, bool json, FlowTransport& transport) {
  try {
    auto request = requestFor(words);
    if (auto* error = std::get_if<CLIError>(&request)) return *error;
    const Request& r = std::get<Request>(request);
    FlowReply reply = transport.call(kTool, JSONObject::text(r.arguments), r.timeout);
    if (auto failure = replyFailure(reply)) return *failure;
    auto payload = JSONObject::parse(reply.payloadJSON);
    if (!payload) {
      return CLIError::failure(std::string("Tavrel answered ") + kTool +
                               " with something that is not a JSON object.");
    }
    if (json) {
      Out::text(JSONObject::pretty(reply.payloadJSON));
    } else if (words[0] == "ask") {
      Out::text(answerLine(*payload));
    } else {
      Out::text(line(words[0], *payload));
    }
    return 0;
  } catch (const CLIError& e) {
    return e;
  } catch (const std::exception& e) {
    return CLIError::failure(e.what());
  }
}

}  // namespace tavrel::cli::IslandCLI
