#include "cli/flow_command.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

#include "cli/app_call.h"
#include "cli/arguments.h"
#include "cli/blocking.h"
#include "cli/flow_time.h"
#include "cli/output.h"
#include "cli/text_layout.h"
#include "cli/time_values.h"
#include "platform/process_info.h"
#include "platform/text.h"

namespace tavrel::cli::FlowCLI {
namespace {

// Standard input up to one byte past the frame limit, so that an oversized payload is
// known as such without being held whole.
std::string readStandardInputUpToLimit() {
  std::string bytes;
  char buffer[65536];
  while (bytes.size() <= kSignalPayloadLimit) {
    size_t want = std::min(sizeof buffer, kSignalPayloadLimit + 1 - bytes.size());
    ssize_t n = ::read(STDIN_FILENO, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

std::string waitingWording(std::optional<int64_t> waiting) {
  if (!waiting || *waiting == 0) return "nothing waiting";
  return std::to_string(*waiting) + " waiting";
}

// An id: a plain whole number of at least 1.
std::optional<int64_t> positiveID(const std::string& text) {
  std::optional<int64_t> id = parseWholeNumber(text);
  if (!id || *id < 1) return std::nullopt;
  return id;
}

void refuseRest(ArgumentList& args, const std::string& message) {
  if (!args.rest().empty()) throw CLIError::usage(message);
}

FlowAnswer answered(const std::pair<JSONObject, std::string>& reply, std::string text) {
  return {std::move(text), reply.second};
}

// A decimal number with an optional fraction, digits only around one ".".
std::optional<double> decimalAmount(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool digit = false, point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  return std::strtod(std::string(text).c_str(), nullptr);
}

}  // namespace

Environment Environment::standard(FlowTransport& transport) {
  Environment env;
  env.transport = &transport;
  env.now = nowMs();
  env.readStandardInput = readStandardInputUpToLimit;
  if (const char* term = std::getenv("TERM_PROGRAM")) env.termProgram = term;
  env.ancestors = [] {
    return platform::ProcessAncestry::executablePaths(static_cast<int32_t>(::getpid()));
  };
  env.agentProcess = []() -> std::optional<AgentProcess> {
    auto agent = platform::ProcessAncestry::agent(
        platform::ProcessAncestry::entries(static_cast<int32_t>(::getpid())));
    if (!agent) return std::nullopt;
    return AgentProcess{agent->pid, agent->startedAt};
  };
  env.waitBetweenPolls = [] { std::this_thread::sleep_for(std::chrono::seconds(2)); };
  return env;
}

int run(const std::vector<std::string>& words, bool json, const Environment& env) {
  if (words.empty()) {
    throw CLIError::usage(
        "flow needs a verb: start, next, recap, status, signal, lane, stop, drift, eval, "
        "replay, profile, trace, day, feedback.");
  }
  const std::string& verb = words.front();
  std::vector<std::string> rest(words.begin() + 1, words.end());
  if (verb == "signal") {
    FlowSignalOutcome outcome = signal(rest, env);
    Out::error(outcome.line);
    if (json && outcome.json) Out::text(JSONObject::pretty(*outcome.json));
    return 0;
  }
  FlowAnswer answer;
  if (verb == "start") {
    answer = start(rest, env);
  } else if (verb == "next" || verb == "recap") {
    answer = pull(rest, verb == "recap", env);
  } else if (verb == "status") {
    answer = status(rest, env);
  } else if (verb == "lane") {
    answer = lane(rest, env);
  } else if (verb == "stop") {
    answer = stop(rest, env);
  } else if (verb == "drift") {
    answer = drift(rest, env);
  } else if (verb == "trace") {
    answer = trace(rest, env);
  } else if (verb == "day") {
    answer = day(rest, env);
  } else if (verb == "feedback") {
    answer = feedback(rest, env);
  } else if (verb == "eval") {
    answer = eval(rest, env);
  } else if (verb == "replay") {
    answer = replay(rest, env);
  } else if (verb == "profile") {
    answer = profile(rest, env);
  } else {
    throw CLIError::usage("Unknown flow verb \"" + verb + "\".");
  }
  Out::text(json ? JSONObject::pretty(answer.json) : answer.text);
  return 0;
}

std::pair<JSONObject, std::string> ask(const std::string& tool, const json::Object& arguments,
                                       std::optional<double> timeout, const Environment& env) {
  std::string argumentsJSON = JSONObject::text(arguments);
  FlowTransport& transport = *env.transport;
  FlowReply reply = Blocking::run([&] { return transport.call(tool, argumentsJSON, timeout); });
  if (auto failure = replyFailure(reply)) throw *failure;
  JSONObject object = payloadObject(reply, tool);
  return {std::move(object), reply.payloadJSON};
}

std::string counted(int64_t count, std::string_view singular, std::string_view plural) {
  if (count == 1) return "1 " + std::string(singular);
  if (count == 0) return "no " + std::string(plural);
  return std::to_string(count) + " " + std::string(plural);
}

std::optional<int64_t> sinceInstant(std::string_view text, int64_t now) {
  std::string trimmed = platform::trimmed(text, platform::TrimSet::whitespaces);
  std::string_view t = trimmed;
  if (!t.empty() && (t.back() == 'h' || t.back() == 'd')) {
    if (auto amount = decimalAmount(t.substr(0, t.size() - 1)); amount && *amount > 0) {
      double seconds = *amount * (t.back() == 'h' ? 3600.0 : 86400.0);
      double at = std::trunc((static_cast<double>(now) / 1000.0 - seconds) * 1000.0);
      if (!std::isfinite(at) || at < -9.2e18 || at > 9.2e18) return std::nullopt;
      return static_cast<int64_t>(at);
    }
  }
  // YYYY-MM-DD, midnight UTC.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  }
  auto number = [&](size_t from, size_t count) {
    int value = 0;
    for (size_t i = from; i < from + count; ++i) value = value * 10 + (t[i] - '0');
    return value;
  };
  std::chrono::year_month_day day{std::chrono::year(number(0, 4)),
                                  std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                  std::chrono::day(static_cast<unsigned>(number(8, 2)))};
  if (!day.ok()) return std::nullopt;
  return static_cast<int64_t>(std::chrono::sys_days(day).time_since_epoch().count()) * 86'400'000;
}

std::string message(const CLIError& error) {
  switch (error.kind()) {
    case CLIError::Kind::usage:
    case CLIError::Kind::failure:
      return error.value();
    case CLIError::Kind::noDatabase:
      return "No Tavrel database at " + error.value() + ".";
    case CLIError::Kind::notRunning:
      break;
  }
  return "Tavrel.app is not running.";
}

// ---- start

FlowAnswer start(const std::vector<std::string>& words, const Environment& env) {
  ArgumentList args(words);
  std::optional<std::string> until = args.option("until");
  std::optional<std::string> forSpan = args.option("for");
  refuseRest(args, "flow start takes no positional arguments.");
  if (until && forSpan) throw CLIError::usage("flow start takes --until or --for, not both.");
  json::Object arguments{{"source", "cli"}};
  if (until) {
    std::optional<int64_t> end = FlowTime::nextOccurrence(*until, env.now);
    if (!end) {
      throw CLIError::usage("--until takes a 24-hour time like 15:30, not \"" + *until + "\".");
    }
    arguments.emplace_back("end_at", *end);
  }
  if (forSpan) {
    std::optional<int64_t> minutes = FlowTime::minutes(*forSpan);
    if (!minutes) {
      throw CLIError::usage("--for takes a span like 90m or 2h, not \"" + *forSpan + "\".");
    }
    if (*minutes < 1 || *minutes > 720) {
      throw CLIError::usage("--for must be between 1m and 12h, not \"" + *forSpan + "\".");
    }
    arguments.emplace_back("minutes", *minutes);
  }
  auto reply = ask("flow_start", arguments, std::nullopt, env);
  const JSONObject& r = reply.first;
  int64_t id = r.integer("session_id").value_or(0);
  int64_t startedAt = r.integer("started_at").value_or(env.now);
  int64_t plannedEnd = r.integer("planned_end_at").value_or(env.now);
  return answered(reply, "Flow session " + std::to_string(id) + " started, " +
                             FlowTime::span(plannedEnd - startedAt) + ", until " +
                             TimeFormat::local(plannedEnd, "HH:mm") + ".");
}

// ---- status, next, recap

bool isOpenEnded(const JSONObject& session) {
  return session.string("source") == "ambient" ||
         session.integer("planned_end_at") == std::numeric_limits<int64_t>::max();
}

std::string left(const JSONObject& session, int64_t now) {
  if (isOpenEnded(session)) return "no planned end";
  int64_t planned = session.integer("planned_end_at").value_or(now);
  if (planned < now || planned - now < 1) return "past its end";
  return FlowTime::span(planned - now) + " left";
}

std::string describe(const JSONObject& lane) {
  std::string why = lane.string("pending").value_or("none");
  if (why == "none") why = lane.string("reason").value_or("open");
  if (why == "previous_front") {
    why = "where you were";
  } else if (why == "fill_the_wait") {
    why = "something while you wait";
  } else {
    for (char& c : why) {
      if (c == '_') c = ' ';
    }
  }
  return lane.string("title").value_or("an untitled lane") + " \u2014 " + why + " (lane " +
         std::to_string(lane.integer("lane_id").value_or(0)) + ")";
}

FlowAnswer status(const std::vector<std::string>& words, const Environment& env) {
  ArgumentList args(words);
  bool all = args.flag("all");
  refuseRest(args, "flow status takes no arguments but --all.");
  auto reply = ask("get_flow_status", {{"all_lanes", all}}, std::nullopt, env);
  const JSONObject& r = reply.first;
  std::optional<JSONObject> session = r.object("session");
  if (!session) return answered(reply, "No flow session is running.");
  std::optional<int64_t> waiting = r.integer("waiting");
  if (!waiting) waiting = session->integer("waiting");
  std::string text = "Flow session " + std::to_string(session->integer("session_id").value_or(0)) +
                     ": " + waitingWording(waiting) + ", " +
                     counted(session->integer("lanes").value_or(0), "lane", "lanes") + ", " +
                     left(*session, env.now) + ".";
  if (std::optional<JSONObject> window = r.object("window_read")) {
    auto count = [&](const char* key) { return std::to_string(window->integer(key).value_or(0)); };
    text += " window_read: " + count("calls_last_minute") + "/" + count("bucket_per_minute") +
            " this minute, " + count("calls_today") + " today, " + count("decisions_last_hour") +
            " decision(s) in the last hour.";
  }
  return answered(reply, std::move(text));
}

FlowAnswer pull(const std::vector<std::string>& words, bool recap, const Environment& env) {
  ArgumentList args(words);
  refuseRest(args, std::string("flow ") + (recap ? "recap" : "next") + " takes no arguments.");
  auto reply = ask("flow_pull", {{"recap", recap}}, std::nullopt, env);
  const JSONObject& r = reply.first;
  std::optional<JSONObject> session = r.object("session");
  if (!session) return answered(reply, "No flow session is running.");
  std::string id = std::to_string(session->integer("session_id").value_or(0));
  std::string leftWording = left(*session, env.now);
  std::vector<JSONObject> ranked = r.objects("ranked");
  if (!ranked.empty()) {
    std::string top = describe(ranked.front());
    if (!recap) return answered(reply, "Next: " + top + ".");
    return answered(reply, "Where you were: " + top + "; " +
                               waitingWording(session->integer("waiting")) + ", " + leftWording +
                               ".");
  }
  int64_t lanes = session->integer("lanes").value_or(0);
  if (lanes < 1) {
    if (!recap) return answered(reply, "Flow session " + id + " has no lanes yet.");
    return answered(reply, "Back in flow session " + id + ": no lanes yet, " + leftWording + ".");
  }
  std::string c = counted(lanes, "open lane", "open lanes") + ", nothing ready to do next";
  if (!recap) return answered(reply, "Flow session " + id + ": " + c + ".");
  return answered(reply, "Back in flow session " + id + ": " + c + ", " + leftWording + ".");
}

// ---- lane, stop

FlowAnswer lane(const std::vector<std::string>& words, const Environment& env) {
  ArgumentList args(words);
  std::optional<std::string> byHand = args.option("by-hand");
  refuseRest(args, "flow lane takes the lane id after --by-hand, not on its own.");
  if (!byHand) throw CLIError::usage("flow lane needs --by-hand <id>.");
  std::optional<int64_t> id = positiveID(*byHand);
  if (!id) throw CLIError::usage("--by-hand takes a lane id, not \"" + *byHand + "\".");
  auto reply = ask("flow_lane", {{"lane_id", *id}, {"by_hand", true}}, std::nullopt, env);
  std::optional<std::string> title;
  if (auto laneObject = reply.first.object("lane")) title = laneObject->string("title");
  std::string idText = std::to_string(*id);
  return answered(
      reply, "Lane " + idText + " is yours by hand: " + title.value_or("lane " + idText) + ".");
}

FlowAnswer stop(const std::vector<std::string>& words, const Environment& env) {
  ArgumentList args(words);
  std::optional<std::string> sessionID = args.option("session-id");
  refuseRest(args, "flow stop takes only --session-id <id>.");
  json::Object arguments{{"reason", "stop"}};
  if (sessionID) {
    std::optional<int64_t> id = positiveID(*sessionID);
    if (!id) throw CLIError::usage("--session-id takes a positive session id.");
    arguments.emplace_back("session_id", *id);
  }
  auto reply = ask("flow_stop", arguments, std::nullopt, env);
  const JSONObject& r = reply.first;
  int64_t started = r.integer("started_at").value_or(env.now);
  int64_t ended = r.integer("ended_at").value_or(env.now);
  return answered(reply, "Flow session " + std::to_string(r.integer("session_id").value_or(0)) +
                             " ended after " + FlowTime::span(ended - started) + ", " +
                             counted(r.integer("lanes").value_or(0), "lane", "lanes") + ".");
}

// ---- drift

FlowAnswer drift(const std::vector<std::string>& words, const Environment& env) {
  if (words.empty()) throw CLIError::usage("flow drift needs list, add or remove.");
  const std::string& action = words.front();
  ArgumentList args(std::vector<std::string>(words.begin() + 1, words.end()));
  std::optional<std::string> app = args.option("app");
  std::optional<std::string> domain = args.option("domain");
  std::vector<std::string> rest = args.rest();
  if (app && domain) {
    throw CLIError::usage("flow drift " + action + " takes --app or --domain, not both.");
  }
  std::optional<std::string> kind;
  std::string pattern;
  if (app || domain) {
    kind = app ? "app" : "domain";
    pattern = platform::trimmed(app ? *app : *domain, platform::TrimSet::whitespacesAndNewlines);
  }
  json::Object arguments{{"action", action}};
  if (action == "list") {
    if (kind || !rest.empty()) throw CLIError::usage("flow drift list takes no arguments.");
  } else if (action == "add") {
    if (!rest.empty()) {
      throw CLIError::usage(
          "flow drift add takes --app <bundle id> or --domain <domain>, nothing else.");
    }
    if (!kind || pattern.empty()) {
      throw CLIError::usage("flow drift add needs --app <bundle id> or --domain <domain>.");
    }
    arguments.emplace_back("kind", *kind);
    arguments.emplace_back("pattern", pattern);
  } else if (action == "remove") {
    if (!rest.empty()) {
      if (kind) {
        throw CLIError::usage("flow drift remove takes a rule id or --app / --domain, not both.");
      }
      std::optional<int64_t> id = rest.size() == 1 ? positiveID(rest.front()) : std::nullopt;
      if (!id) {
        std::string joined;
        for (const auto& word : rest) joined += (joined.empty() ? "" : " ") + word;
        throw CLIError::usage("flow drift remove takes a rule id, not \"" + joined + "\".");
      }
      arguments.emplace_back("id", *id);
    } else if (kind && !pattern.empty()) {
      arguments.emplace_back("kind", *kind);
      arguments.emplace_back("pattern", pattern);
    } else {
      throw CLIError::usage(
          "flow drift remove needs a rule id, --app <bundle id> or --domain <domain>.");
    }
  } else {
    throw CLIError::usage("Unknown flow drift action \"" + action + "\". Use list, add or remove.");
  }
  auto reply = ask("flow_drift", arguments, std::nullopt, env);
  const JSONObject& r = reply.first;
  auto orMark = [](std::optional<std::string> text) { return text.value_or("?"); };
  if (action == "list") {
    std::vector<JSONObject> rules = r.objects("rules");
    if (rules.empty()) return answered(reply, "The drift list is empty.");
    std::string text;
    for (const JSONObject& rule : rules) {
      if (!text.empty()) text += "\n";
      text += std::to_string(rule.integer("id").value_or(0)) + "\t" +
              orMark(rule.string("source")) + "\t" + orMark(rule.string("kind")) + "\t" +
              rule.string("pattern").value_or("");
      int64_t hits = rule.integer("hits").value_or(0);
      if (hits >= 1) text += "\t" + std::to_string(hits) + (hits == 1 ? " hit" : " hits");
    }
    return answered(reply, std::move(text));
  }
  std::optional<JSONObject> rule = r.object("rule");
  int64_t id = rule ? rule->integer("id").value_or(0) : 0;
  if (action == "add") {
    std::string shown = rule ? rule->string("pattern").value_or(pattern) : pattern;
    return answered(reply,
                    "Drift rule " + std::to_string(id) + " added: " + *kind + " " + shown + ".");
  }
  std::string ruleKind = rule ? orMark(rule->string("kind")) : "?";
  std::string rulePattern = rule ? rule->string("pattern").value_or("") : "";
  if (r.object("exception")) {
    return answered(reply, "Built-in drift rule " + std::to_string(id) + " excepted: " + ruleKind +
                               " " + rulePattern +
                               " will not be alerted. Remove the exception to put it back.");
  }
  return answered(reply, "Drift rule " + std::to_string(id) + " removed: " + ruleKind + " " +
                             rulePattern + ".");
}

// ---- signal

std::string signalLine(const JSONObject& reply, const std::string& event) {
  std::string note = reply.string("note").value_or("recorded");
  if (note == "unreadable") {
    return "Tavrel could not read the payload, so the " + event + " signal changed nothing.";
  }
  if (!reply.has("waiting")) {
    return "no flow session is running, so the " + event + " signal changed nothing.";
  }
  std::string w = waitingWording(reply.integer("waiting"));
  std::optional<int64_t> applied = reply.integer("applied");
  if (!applied || *applied < 1) return event + " changed nothing (" + note + "); " + w + ".";
  if (auto laneID = reply.integer("lane_id")) {
    return event + " moved lane " + std::to_string(*laneID) + "; " + w + ".";
  }
  return event + " applied; " + w + ".";
}

FlowSignalOutcome signal(const std::vector<std::string>& words, const Environment& env) {
  auto line = [](const std::string& sentence) {
    return FlowSignalOutcome{"tavrel flow signal: " + sentence, std::nullopt};
  };
  std::string provider = "claude_code";
  try {
    ArgumentList args(words);
    if (auto given = args.option("provider")) provider = *given;
    if (provider != "claude_code" && provider != "codex" && provider != "cursor" &&
        provider != "gemini_cli") {
      return line("\"" + oneLine(provider) +
                  "\" is not an agent Tavrel has a hook for, so nothing was sent.");
    }
    if (!args.rest().empty()) {
      return line("flow signal takes the payload on stdin, not as arguments, so nothing was sent.");
    }
  } catch (const CLIError& error) {
    return line(oneLine(message(error)) + " Nothing was sent.");
  }
  std::string bytes = env.readStandardInput();
  if (bytes.size() > kSignalPayloadLimit) {
    return line("the payload is over " + std::to_string(kSignalPayloadLimit) +
                " bytes, so nothing was sent.");
  }
  std::string payload =
      platform::trimmed(platform::repairedUTF8(bytes), platform::TrimSet::whitespacesAndNewlines);
  if (payload.empty()) return line("nothing arrived on stdin, so there was nothing to send.");
  std::optional<JSONObject> parsed = JSONObject::parse(payload);
  if (!parsed) return line("stdin was not a JSON object, so there was nothing to send.");
  std::string event =
      parsed->string("hook_event_name")
          .value_or(parsed->string("event").value_or(parsed->string("hook").value_or("")));
  std::string after = event.empty() ? "hook" : event;

  json::Object arguments{{"payload", payload}, {"provider", provider}};
  if (env.termProgram) {
    std::string term =
        platform::trimmed(*env.termProgram, platform::TrimSet::whitespacesAndNewlines);
    if (!term.empty()) arguments.emplace_back("term_program", term);
  }
  std::vector<std::string> ancestors = env.ancestors();
  if (!ancestors.empty()) {
    json::Array list;
    for (auto& path : ancestors) list.emplace_back(std::move(path));
    arguments.emplace_back("ancestors", std::move(list));
  }
  if (std::optional<AgentProcess> agent = env.agentProcess()) {
    arguments.emplace_back("agent_pid", agent->pid);
    arguments.emplace_back("agent_started_at", agent->startedAt);
  }
  std::string argumentsJSON = JSONObject::text(arguments);
  FlowTransport& transport = *env.transport;
  FlowReply reply =
      Blocking::run([&] { return transport.call("flow_signal", argumentsJSON, std::nullopt); });
  switch (reply.kind) {
    case FlowReply::Kind::ok:
      if (auto object = JSONObject::parse(reply.payloadJSON)) {
        // A sentence that begins with a missing event names it "the hook".
        std::string sentence = signalLine(*object, after);
        if (event.empty() && sentence.rfind("hook ", 0) == 0) sentence = "the " + sentence;
        return {"tavrel flow signal: " + sentence, reply.payloadJSON};
      }
      return line("Tavrel answered with something unreadable, so the " + after +
                  " signal was dropped.");
    case FlowReply::Kind::refused:
      return line(oneLine("Tavrel would not take it (" + reply.text + "), so the " + after +
                          " signal was dropped."));
    case FlowReply::Kind::unreachable:
      return line(oneLine(reply.text + ", so the " + after + " signal was dropped."));
    case FlowReply::Kind::notRunning:
      break;
  }
  return line("Tavrel is not running, so the " + after + " signal was dropped.");
}

// ---- the rows

int verb(const CommandCall& call) {
  std::vector<std::string> words = call.arguments;
  words.insert(words.begin(), call.verb);
  return run(words, call.json(), Environment::standard(*call.transport));
}

int refuseVerb(const CommandCall& call) {
  refuseVerbSaying(call,
                   "flow needs a verb: start, next, recap, status, signal, lane, stop, drift, "
                   "eval, replay, profile, trace, day, feedback.",
                   true);
}

}  // namespace tavrel::cli::FlowCLI
