// `tavrel flow <verb>`: the command line's hand on the running app's flow. Its verbs are
// rows of the command table (cli/command_table.cc): signal, start, next, recap, status,
// lane, stop, drift, eval, replay, profile, trace, day and feedback. None opens the
// database; each is one or a few tool calls to the running app.
//
// A verb takes everything from outside the process through an `Environment`, so that it
// can run against a scripted transport, a fixed clock and fixed standard input:
//
//   FlowCLI::Environment env = FlowCLI::Environment::standard(transport);
//   FlowCLI::FlowAnswer answer = FlowCLI::status({"--all"}, env);
//   Out::text(answer.text);   // "Flow session 12: 2 waiting, 3 lanes, 45m left."
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command_table.h"
#include "cli/flow_transport.h"
#include "cli/json_object.h"

namespace tavrel::cli::FlowCLI {

// The nearest AI-agent process above this one.
struct AgentProcess {
  int32_t pid = 0;
  // Milliseconds since 1970.
  int64_t startedAt = 0;
};

// Everything a verb takes from outside the process. Built once per command; nothing in it
// changes while a verb runs, so `now` is the same instant for every reading of one command.
struct Environment {
  // How a verb calls one app tool; borrowed for the length of the command.
  FlowTransport* transport = nullptr;
  // Milliseconds since 1970, taken once before the verb runs.
  int64_t now = 0;
  // The whole standard input (at most one byte past the socket's frame limit).
  std::function<std::string()> readStandardInput;
  // $TERM_PROGRAM; none when unset.
  std::optional<std::string> termProgram;
  // Executable paths of the processes above this one, nearest first.
  std::function<std::vector<std::string>()> ancestors;
  // The nearest AI-agent process above this one, if any.
  std::function<std::optional<AgentProcess>()> agentProcess;
  // The pause between two status polls of a job (2 s).
  std::function<void()> waitBetweenPolls;

  // The environment of a command run by a user: the clock, standard input, $TERM_PROGRAM and
  // this process's ancestry.
  static Environment standard(FlowTransport& transport);
};

// What a verb (signal excepted) answers: one sentence, and the JSON printed instead under
// --json (the app's reply payload as received).
struct FlowAnswer {
  std::string text;
  std::string json;
};

// What `flow signal` answers: its one line, and the app's reply payload when it was an
// object.
struct FlowSignalOutcome {
  std::string line;
  std::optional<std::string> json;
};

// The largest payload `flow signal` sends: the socket's frame limit.
inline constexpr size_t kSignalPayloadLimit = 8'000'000;

// Runs `words` (the verb first) and prints the answer: the text, or under `json` the JSON
// re-indented; `signal`'s line goes to standard error. Returns 0; throws CLIError.
int run(const std::vector<std::string>& words, bool json, const Environment& env);

// Calls one flow tool: the reply object and its JSON text. A refusal fails with the app's
// words, an unreachable app with the transport's sentence raised and ended with a full stop,
// no app with CLIError::notRunning, a payload that is no object with "Tavrel answered <tool>
// with something that is not a JSON object.".
std::pair<JSONObject, std::string> ask(const std::string& tool, const json::Object& arguments,
                                       std::optional<double> timeout, const Environment& env);

// "1 lane", "no lanes", "12 lanes".
std::string counted(int64_t count, std::string_view singular, std::string_view plural);

// "48h" and "1.5d" (now minus that many hours or days, fractions allowed, above 0) or a
// calendar day "YYYY-MM-DD" (its midnight in UTC), in milliseconds; none for anything else.
std::optional<int64_t> sinceInstant(std::string_view text, int64_t now);

// The sentence of an error worded inside a line: the text of `usage` and `failure`, "No
// Tavrel database at <path>." and "Tavrel.app is not running.".
std::string message(const CLIError& error);

// The verbs.
FlowAnswer start(const std::vector<std::string>& words, const Environment& env);
FlowAnswer status(const std::vector<std::string>& words, const Environment& env);
FlowAnswer pull(const std::vector<std::string>& words, bool recap, const Environment& env);
FlowAnswer lane(const std::vector<std::string>& words, const Environment& env);
FlowAnswer stop(const std::vector<std::string>& words, const Environment& env);
FlowAnswer drift(const std::vector<std::string>& words, const Environment& env);
FlowAnswer trace(const std::vector<std::string>& words, const Environment& env);
FlowAnswer day(const std::vector<std::string>& words, const Environment& env);
FlowAnswer feedback(const std::vector<std::string>& words, const Environment& env);
FlowAnswer eval(const std::vector<std::string>& words, const Environment& env);
FlowAnswer replay(const std::vector<std::string>& words, const Environment& env);
FlowAnswer profile(const std::vector<std::string>& words, const Environment& env);

// The job protocol of eval, replay and profile: polls `tool`'s status of `jobID` every
// `waitBetweenPolls` (at most 3600 times), writing a progress line per tenth to standard
// error, until the job leaves "running"; the answer is its job line. `total` is the expected
// total when the status gives none; `out` plays no part.
FlowAnswer poll(const std::string& tool, const std::string& jobID, int64_t total,
                const std::optional<std::string>& out, const Environment& env);
// "Eval 7 done: 40 / 40, 2 error(s). note → /out.jsonl."
std::string jobLine(const JSONObject& status);
// Throws the failure of a job that was refused, failed or interrupted.
void refuseIfStopped(const JSONObject& status);

// The folder the trace and day pages go to by default, "~" expanded.
std::string tracesFolder();
FlowSignalOutcome signal(const std::vector<std::string>& words, const Environment& env);

// The wordings the session verbs share.
bool isOpenEnded(const JSONObject& session);
std::string left(const JSONObject& session, int64_t now);
std::string describe(const JSONObject& lane);
std::string signalLine(const JSONObject& reply, const std::string& event);

// The rows' handlers: `run` of the row's verb in the standard environment over the call's
// socket, and the refusal of a missing ("flow needs a verb: …") or unknown verb ("Unknown
// flow verb "<verb>".").
int verb(const CommandCall& call);
[[noreturn]] int refuseVerb(const CommandCall& call);

}  // namespace tavrel::cli::FlowCLI

namespace tavrel::cli::FlowTraceLog {

// The last `minutes` minutes (at least 1) of the app's flow log from the system's log tool,
// header lines and focus ticks dropped, each line indented four blanks; or one italic line
// saying why there is none. Never fails.
std::string read(int64_t minutes);
// The log tool's output as `read` returns it.
std::string keep(std::string_view output);
// `ms` as local "yyyyMMdd-HHmm".
std::string stamp(int64_t ms);

}  // namespace tavrel::cli::FlowTraceLog
