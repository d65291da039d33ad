// The flow's long jobs that run inside the app: `flow eval` (a sensor over a labelled
// corpus), `flow replay` (the stored intent checks through the decision path) and `flow
// profile --rebuild` (the sensor audit and pack build). Each starts its job and returns at
// once (--no-wait) or polls its status every two seconds until it leaves "running".
#include <sys/stat.h>

#include <cstdlib>

#include "cli/arguments.h"
#include "cli/blocking.h"
#include "cli/flow_command.h"
#include "cli/output.h"

namespace tavrel::cli::FlowCLI {
namespace {

constexpr double kJobCallSeconds = 30;
constexpr int kMostPolls = 3600;

// The options every job verb reads first.
struct JobWords {
  std::optional<std::string> status;
  std::optional<std::string> cancel;
};

JobWords jobWords(ArgumentList& args) {
  JobWords words;
  words.status = args.option("status");
  words.cancel = args.option("cancel");
  return words;
}

// The status or cancel call of a job named on the command line.
FlowAnswer followJob(const std::string& tool, const JobWords& words, const Environment& env) {
  bool status = words.status.has_value();
  const std::string& id = status ? *words.status : *words.cancel;
  auto reply =
      ask(tool, {{"action", status ? "status" : "cancel"}, {"job_id", id}}, kJobCallSeconds, env);
  if (status) refuseIfStopped(reply.first);
  return {jobLine(reply.first), reply.second};
}

std::optional<std::string> developerKey() {
  const char* key = std::getenv("TAVREL_DEV_VEXOLIN_KEY");
  if (key == nullptr || *key == '\0') return std::nullopt;
  return std::string(key);
}

bool absolute(const std::optional<std::string>& path) {
  return path && !path->empty() && path->front() == '/';
}

// The start call and what follows it: the answer at once under --no-wait, else the poll.
FlowAnswer startJob(
    const std::string& tool, const json::Object& arguments, bool noWait, const std::string& what,
    const Environment& env,
    const std::function<std::string(const JSONObject&, const std::string&)>& startedText,
    bool totalFromStart) {
  auto reply = ask(tool, arguments, kJobCallSeconds, env);
  std::optional<std::string> id = reply.first.string("job_id");
  if (!id) {
    throw CLIError::failure("Tavrel started the " + what + " but did not say which job it is.");
  }
  if (noWait) return {startedText(reply.first, *id), reply.second};
  int64_t total = totalFromStart ? reply.first.integer("total").value_or(0) : 0;
  return poll(tool, *id, total, std::nullopt, env);
}

}  // namespace

std::string jobLine(const JSONObject& status) {
  std::optional<std::string> kind = status.string("kind");
  std::string line = kind == "eval" ? "Eval" : kind == "replay" ? "Replay" : "Rebuild";
  line += " " + status.string("job_id").value_or("?") + " " +
          status.string("state").value_or("running");
  int64_t total = status.integer("total").value_or(0);
  if (total > 0) {
    line +=
        ": " + std::to_string(status.integer("done").value_or(0)) + " / " + std::to_string(total);
  }
  if (int64_t errors = status.integer("errors").value_or(0); errors > 0) {
    line += ", " + std::to_string(errors) + " error(s)";
  }
  if (auto note = status.string("note")) line += ". " + *note;
  if (auto out = status.string("out")) line += " \u2192 " + *out;
  return line + ".";
}

void refuseIfStopped(const JSONObject& status) {
  std::string state = status.string("state").value_or("running");
  if (state == "refused") {
    std::string reason = status.string("refused_reason").value_or("the corpus could not be read");
    if (auto line = status.integer("refused_line")) {
      throw CLIError::failure("The corpus is malformed: line " + std::to_string(*line) + ": " +
                              reason + ". Nothing was measured.");
    }
    throw CLIError::failure("The corpus was refused: " + reason + ". Nothing was measured.");
  }
  std::string id = status.string("job_id").value_or("?");
  if (state == "failed") {
    throw CLIError::failure(
        "Job " + id + " failed: " +
        status.string("note").value_or("it stopped on something it could not do") + ".");
  }
  if (state == "interrupted") {
    throw CLIError::failure(
        "Job " + id + " stopped: " + status.string("note").value_or("a flow session opened") + ".");
  }
}

FlowAnswer poll(const std::string& tool, const std::string& jobID, int64_t total,
                const std::optional<std::string>& /*out*/, const Environment& env) {
  int64_t lastTenth = -1;
  for (int calls = 0; calls < kMostPolls; ++calls) {
    env.waitBetweenPolls();
    auto reply = ask(tool, {{"action", "status"}, {"job_id", jobID}}, kJobCallSeconds, env);
    const JSONObject& status = reply.first;
    int64_t done = status.integer("done").value_or(0);
    int64_t jobTotal = status.integer("total").value_or(total);
    if (jobTotal >= 1) {
      int64_t tenth = done * 10 / jobTotal;
      if (tenth > lastTenth) {
        std::string line =
            "tavrel flow: " + std::to_string(done) + " / " + std::to_string(jobTotal);
        if (int64_t errors = status.integer("errors").value_or(0); errors >= 1) {
          line += ", " + std::to_string(errors) + " error(s)";
        }
        Out::error(line);
        lastTenth = tenth;
      }
    }
    if (status.string("state").value_or("running") != "running") {
      refuseIfStopped(status);
      return {jobLine(status), reply.second};
    }
  }
  throw CLIError::failure("Job " + jobID + " is still running after 2h; it was left alone. " +
                          "Follow it with --status " + jobID + ".");
}

FlowAnswer eval(const std::vector<std::string>& words, const Environment& env) {
  ArgumentList args(words);
  JobWords job = jobWords(args);
  std::optional<std::string> sensor = args.option("sensor");
  std::optional<std::string> corpus = args.option("corpus");
  std::optional<std::string> out = args.option("out");
  std::optional<int64_t> limit = args.intOption("limit", 1);
  std::optional<int64_t> concurrency = args.intOption("concurrency", 1);
  bool noPack = args.flag("no-pack");
  bool hard = args.flag("hard");
  bool noWait = args.flag("no-wait");
  std::string backend = args.option("backend").value_or("gateway");
  if (!args.rest().empty()) throw CLIError::usage("flow eval takes options only.");
  if (backend != "gateway" && backend != "text" && backend != "mock" && backend != "direct") {
    throw CLIError::usage("flow eval --backend takes gateway, text, mock or direct.");
  }
  std::optional<std::string> key = backend == "direct" ? developerKey() : std::nullopt;
  if (backend == "direct" && !key) {
    throw CLIError::usage(
        "flow eval --backend direct reads TAVREL_DEV_VEXOLIN_KEY from the environment, and it "
        "is not set.");
  }
  if (job.status || job.cancel) return followJob("flow_sensor_eval", job, env);
  if (!sensor) {
    throw CLIError::usage("flow eval needs --sensor <AgentWaiting|ChatAboutLane|TurnEnding>.");
  }
  if (!absolute(corpus)) throw CLIError::usage("flow eval needs --corpus <absolute path>.");
  // The app reads the corpus whole: a folder, a pipe or a device would leave it waiting.
  if (struct stat info{}; ::stat(corpus->c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    throw CLIError::usage("flow eval --corpus takes a file; " + *corpus + " is not one.");
  }
  if (!absolute(out)) throw CLIError::usage("flow eval needs --out <absolute path>.");
  json::Object arguments{{"action", "start"}, {"sensor", *sensor}, {"corpus", *corpus},
                         {"out", *out},       {"no_pack", noPack}, {"hard", hard},
                         {"backend", backend}};
  if (limit) arguments.emplace_back("limit", *limit);
  if (concurrency) arguments.emplace_back("concurrency", *concurrency);
  if (key) arguments.emplace_back("dev_key", *key);
  return startJob(
      "flow_sensor_eval", arguments, noWait, "eval", env,
      [](const JSONObject& reply, const std::string& id) {
        std::string follow = "Follow it with tavrel flow eval --status " + id + ".";
        int64_t total = reply.integer("total").value_or(0);
        if (total >= 1) {
          return "Eval " + id + " started: " + std::to_string(total) + " item(s). " + follow;
        }
        return "Eval " + id + " started, reading the corpus. " + follow;
      },
      true);
}

FlowAnswer replay(const std::vector<std::string>& words, const Environment& env) {
  ArgumentList args(words);
  JobWords job = jobWords(args);
  std::optional<std::string> since = args.option("since");
  std::optional<std::string> out = args.option("out");
  std::optional<int64_t> limit = args.intOption("limit", 1);
  std::optional<int64_t> concurrency = args.intOption("concurrency", 1);
  std::string backend = args.option("backend").value_or("gateway");
  bool noWait = args.flag("no-wait");
  if (!args.rest().empty()) throw CLIError::usage("flow replay takes options only.");
  if (job.status || job.cancel) return followJob("flow_intent_replay", job, env);
  if (backend != "gateway" && backend != "mock" && backend != "direct") {
    throw CLIError::usage("flow replay --backend takes gateway, mock or direct.");
  }
  std::optional<int64_t> from = since ? sinceInstant(*since, env.now) : std::nullopt;
  if (!from) {
    throw CLIError::usage("flow replay needs --since <hours, e.g. 48h> or <YYYY-MM-DD>.");
  }
  if (!absolute(out)) throw CLIError::usage("flow replay needs --out <absolute path>.");
  std::optional<std::string> key = backend == "direct" ? developerKey() : std::nullopt;
  if (backend == "direct" && !key) {
    throw CLIError::usage(
        "flow replay --backend direct reads TAVREL_DEV_VEXOLIN_KEY from the environment, and it "
        "is not set.");
  }
  json::Object arguments{
      {"action", "start"}, {"since", *from}, {"out", *out}, {"backend", backend}};
  if (limit) arguments.emplace_back("limit", *limit);
  if (concurrency) arguments.emplace_back("concurrency", *concurrency);
  if (key) arguments.emplace_back("dev_key", *key);
  return startJob(
      "flow_intent_replay", arguments, noWait, "replay", env,
      [](const JSONObject&, const std::string& id) {
        return "Replay " + id + " started. Follow it with tavrel flow replay --status " + id + ".";
      },
      false);
}

FlowAnswer profile(const std::vector<std::string>& words, const Environment& env) {
  ArgumentList args(words);
  JobWords job = jobWords(args);
  bool rebuild = args.flag("rebuild");
  std::optional<std::string> sensor = args.option("sensor");
  bool judgeOnly = args.flag("judge-only");
  bool packsOnly = args.flag("packs-only");
  bool noWait = args.flag("no-wait");
  if (!args.rest().empty()) throw CLIError::usage("flow profile takes options only.");
  if (job.status || job.cancel) return followJob("flow_profile_rebuild", job, env);
  if (!rebuild) {
    throw CLIError::usage("flow profile needs --rebuild, --status <id> or --cancel <id>.");
  }
  if (judgeOnly && packsOnly) {
    throw CLIError::usage("flow profile takes --judge-only or --packs-only, not both.");
  }
  json::Object arguments{{"action", "start"}, {"judge_only", judgeOnly}, {"packs_only", packsOnly}};
  if (sensor) arguments.emplace_back("sensor", *sensor);
  return startJob(
      "flow_profile_rebuild", arguments, noWait, "rebuild", env,
      [](const JSONObject&, const std::string& id) {
        return "Rebuild " + id + " started. Follow it with tavrel flow profile --status " + id +
               ".";
      },
      false);
}

}  // namespace tavrel::cli::FlowCLI
