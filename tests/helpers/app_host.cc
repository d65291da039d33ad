// tavrel-test-app-host: stands in for the desktop app. It serves the app's local socket with
// the real `LocalAPIServer`, a scripted tool catalogue, a scripted consent policy and
// confirmation card, and optionally MCP over HTTP on 127.0.0.1, so that `tavrel`,
// `tavrel-mcp` and raw clients are tested end to end against a real server.
//
//   tavrel-test-app-host --socket PATH [options]
//
// Socket:   --frame-limit N (8000000)  --idle-timeout S (300)  --cap N (64)
//           --socket-mode OCTAL (0600; tests that connect as another user relax it)
// Consent:  --consent allow|deny|never (allow)  --consent-delay-ms N  --full-text yes|no (yes)
//           --control  --list-changes  --label TEXT (default: the peer's name or "pid N")
// Card:     --card approve|decline|none (default: no card at all)
// Status:   --status ok|fail (ok)
// Tools:    --activity-file PATH (the text get_recent_activity returns)
//           --db PATH (the real catalogue over this app database, opened read-write under the
//           write lease)  --manual PATH  --guide PATH (read_manual's files)  --now MS (the
//           present every call sees; default: the wall clock)
//           --flow-day-blocks PATH (adds flow_day to the real catalogue, its calendar blocks
//           read from PATH: a JSON array of {"title", "from", "to"})  --flow-day-assets DIR
//           (flow_day's timeline library files, vis-timeline-graph2d.min.js and .css)
// HTTP:     --http-token TOKEN (serve MCP over HTTP on a free port)  --http-max-body N
//           (1048576)  --http-cap N (64)  --http-timeout S (10)
//
// Standard output, one line each: "http-port N" then "ready" once listening; then events:
// "decide pid=N path=P", "confirm tool=T", "invoke tool=T caller=C confirmed=0|1
// client=L", "trace method=M tool=T ok=0|1", "log <category>: <message>" (every log line).
// Standard input takes commands, one per line: "bump" (raise the list revision),
// "invalidate [PATH]", "stop", "start". At the end of input it stops and exits 0.
//
// With --db the catalogue is the real one: the standard tools over the file (capture sessions,
// time tracker, the store's control surface, the chronicle, follow-ups and entity wiki of the
// file), the two list-changing work tools, and intent_correct (control; records
// "correction" on the invocation "id"). Each call also prints "result tool=T kind=K summary=S" (S:
// the summary, the prompt or "<code>: <message>"), and the registry's trace observer prints "trace
// name=T arguments=A result=K" (A: the argument summary, which never holds argument text).
//
// Without --db the catalogue is scripted:
// Tools: search_memory (retrieval; echoes its context; query "missing" fails not_found),
// get_recent_activity (retrieval), get_call (retrieval; always not_found), slow_echo
// (retrieval; sleeps "ms"), wait_for_list_change (retrieval), pause_capture (control, asks
// for confirmation), list_exclusions (control), bench_pack (control, open to every
// client), notify (action), add_work_item and update_work_item (action, change the list).
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "local-api/consent.h"
#include "local-api/local_api_server.h"
#include "local-api/mcp_bridge.h"
#include "local-api/mcp_http_server.h"
#include "local-api/registry_mcp_backend.h"
#include "platform/allocator.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/log.h"
#include "sessions/session_engine.h"
#include "store/labels/invocations.h"
#include "store/tavrel_store.h"
#include "time/time_tracker.h"
#include "tools/catalogue/control_tools.h"
#include "tools/catalogue/flow_day_tool.h"
#include "tools/catalogue/standard_catalogue.h"
#include "tools/catalogue/work_list_tools.h"
#include "tools/tool_registry.h"
#include "tools/tool_registry_interface.h"
#include "tools/work_tools.h"

namespace {

using namespace tavrel;
using localapi::ConsentDecision;
using localapi::PeerInfo;
using tools::ToolDefinition;
using tools::ToolJSON;
using tools::ToolKind;
using tools::ToolResult;

std::mutex outputMutex;
void say(const std::string& line) {
  std::lock_guard lock(outputMutex);
  std::cout << line << std::endl;
}

struct Options {
  std::string socket;
  size_t frameLimit = 8'000'000;
  double idleTimeout = 300;
  int cap = 64;
  mode_t socketMode = 0600;
  std::string consent = "allow";
  int consentDelayMs = 0;
  bool fullText = true;
  bool control = false;
  bool listChanges = false;
  std::optional<std::string> label;
  std::optional<std::string> card;
  bool statusFails = false;
  std::string activityText = "Edited /Users/me/notes.md in TextEdit";
  std::optional<std::string> database;
  std::optional<std::string> manual;
  std::optional<std::string> guide;
  std::optional<int64_t> now;
  std::optional<std::string> flowDayBlocks;
  std::optional<std::string> flowDayAssets;
  std::optional<std::string> httpToken;
  int64_t httpMaxBody = 1 << 20;
  int httpCap = 64;
  double httpTimeout = 10;
};

[[noreturn]] void usage(const std::string& why) {
  std::cerr << "tavrel-test-app-host: " << why << "\n";
  std::exit(2);
}

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string w = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(w + " needs a value");
      return argv[++i];
    };
    if (w == "--socket")
      o.socket = value();
    else if (w == "--frame-limit")
      o.frameLimit = std::stoull(value());
    else if (w == "--idle-timeout")
      o.idleTimeout = std::stod(value());
    else if (w == "--cap")
      o.cap = std::stoi(value());
    else if (w == "--socket-mode")
      o.socketMode = static_cast<mode_t>(std::stoi(value(), nullptr, 8));
    else if (w == "--consent")
      o.consent = value();
    else if (w == "--consent-delay-ms")
      o.consentDelayMs = std::stoi(value());
    else if (w == "--full-text")
      o.fullText = value() == "yes";
    else if (w == "--control")
      o.control = true;
    else if (w == "--list-changes")
      o.listChanges = true;
    else if (w == "--label")
      o.label = value();
    else if (w == "--card")
      o.card = value();
    else if (w == "--status")
      o.statusFails = value() == "fail";
    else if (w == "--activity-file")
      o.activityText = platform::readWholeFile(value());
    else if (w == "--db")
      o.database = value();
    else if (w == "--manual")
      o.manual = value();
    else if (w == "--guide")
      o.guide = value();
    else if (w == "--now")
      o.now = std::stoll(value());
    else if (w == "--flow-day-blocks")
      o.flowDayBlocks = value();
    else if (w == "--flow-day-assets")
      o.flowDayAssets = value();
    else if (w == "--http-token")
      o.httpToken = value();
    else if (w == "--http-max-body")
      o.httpMaxBody = std::stoll(value());
    else if (w == "--http-cap")
      o.httpCap = std::stoi(value());
    else if (w == "--http-timeout")
      o.httpTimeout = std::stod(value());
    else
      usage("unknown option " + w);
  }
  if (o.socket.empty()) usage("needs --socket PATH");
  return o;
}

ToolJSON schema(std::initializer_list<json::Member> properties) {
  return tools::object({{"type", "object"},
                        {"properties", tools::object(properties)},
                        {"additionalProperties", false}});
}

ToolDefinition tool(std::string name, ToolKind kind, std::string description,
                    std::optional<std::string> mcp = std::nullopt,
                    ToolJSON inputSchema = schema({})) {
  ToolDefinition d;
  d.name = std::move(name);
  d.kind = kind;
  d.description = std::move(description);
  d.mcpDescription = std::move(mcp);
  d.inputSchema = std::move(inputSchema);
  return d;
}

// The scripted catalogue, with the registry's refusals in their usual order.
class ScriptedRegistry : public tools::ToolRegistryInterface {
 public:
  explicit ScriptedRegistry(std::string activityText) : activityText_(std::move(activityText)) {
    auto stringProperty = tools::object({{"type", "string"}});
    defs_.push_back(tool("search_memory", ToolKind::retrieval, "Search the screen memory.",
                         "Search what the user has seen on screen (for agents).",
                         schema({{"query", stringProperty}})));
    defs_.push_back(
        tool("get_recent_activity", ToolKind::retrieval, "What happened in the last half hour."));
    defs_.push_back(tool("get_call", ToolKind::retrieval, "One call.", std::nullopt,
                         schema({{"id", tools::object({{"type", "integer"}})}})));
    defs_.push_back(tool("slow_echo", ToolKind::retrieval, "Answers after a while.", std::nullopt,
                         schema({{"ms", tools::object({{"type", "integer"}})}})));
    defs_.push_back(tool("wait_for_list_change", ToolKind::retrieval,
                         "The list's revision, and the list when asked."));
    ToolDefinition pause = tool("pause_capture", ToolKind::control, "Pause capture.");
    pause.requiresConfirmation = true;
    defs_.push_back(pause);
    defs_.push_back(tool("list_exclusions", ToolKind::control, "The exclusion rules."));
    ToolDefinition bench = tool("bench_pack", ToolKind::control, "Build a context pack.",
                                "Build a context pack (for agents).");
    bench.openToEveryClient = true;
    defs_.push_back(bench);
    defs_.push_back(tool("notify", ToolKind::action, "Post a notification."));
    defs_.push_back(tool("add_work_item", ToolKind::action, "Add a task.",
                         "Add a task to the user's list (for agents).",
                         schema({{"title", stringProperty}})));
    defs_.push_back(tool("update_work_item", ToolKind::action, "Change a task."));
  }

  std::vector<ToolDefinition> definitions() const override { return defs_; }

  void bump() { ++revision_; }

  ToolResult invoke(const tools::ToolCallRequest& request,
                    const tools::ToolContext& context) override {
    say("invoke tool=" + request.name + " caller=" + std::string(tools::wordOf(context.caller)) +
        " confirmed=" + (request.confirmed ? "1" : "0") + " client=" + context.client.value_or(""));
    std::optional<ToolDefinition> d = definition(request.name);
    if (!d) {
      return ToolResult::failure(tools::ToolErrorCode::unknownTool,
                                 "unknown tool '" + request.name + "'");
    }
    if (!request.arguments.isObject() && !request.arguments.isNull()) {
      return ToolResult::failure(tools::ToolErrorCode::invalidArguments,
                                 "arguments: expected a JSON object");
    }
    bool listChange = tools::WorkTools::listChangeNames().count(d->name) > 0;
    if (d->kind == ToolKind::action && listChange && context.caller == tools::ToolCaller::mcp &&
        !context.allowListChanges) {
      return ToolResult::failure(tools::ToolErrorCode::notPermitted,
                                 tools::WorkTools::listChangeRefusal);
    }
    if (d->kind != ToolKind::retrieval && !d->openToEveryClient && !context.allowControlTools &&
        !(listChange && context.allowListChanges)) {
      return ToolResult::failure(tools::ToolErrorCode::notPermitted,
                                 d->name + ": control tools are not enabled for this client");
    }
    if (d->requiresConfirmation && !request.confirmed) {
      return ToolResult::needsConfirmation("Pause capture for 30 minutes?");
    }
    const ToolJSON args = request.arguments.isObject() ? request.arguments : tools::object();
    if (d->name == "search_memory") {
      const ToolJSON* query = args.find("query");
      std::string q = query && query->isString() ? query->asString() : "";
      if (q == "missing") {
        return ToolResult::failure(tools::ToolErrorCode::notFound,
                                   "search_memory: no snapshots row with id 7");
      }
      ToolJSON peer;
      if (context.peer) {
        peer = tools::object(
            {{"pid", context.peer->pid},
             {"helper_pid", tools::optionalInt(context.peer->helperPID)},
             {"executable_path", tools::optionalString(context.peer->executablePath)}});
      }
      return ToolResult::success(
          tools::object({{"query", q},
                         {"zeta", "last key"},
                         {"path", "/Users/me/notes.md"},
                         {"caller", std::string(tools::wordOf(context.caller))},
                         {"client", tools::optionalString(context.client)},
                         {"allow_full_text", context.allowFullText},
                         {"allow_control_tools", context.allowControlTools},
                         {"allow_list_changes", context.allowListChanges},
                         {"max_text_chars", context.maxTextChars},
                         {"peer", peer}}),
          "1 hit");
    }
    if (d->name == "get_recent_activity") {
      return ToolResult::success(tools::object({{"text", activityText_}, {"minutes", 30}}),
                                 "recent activity");
    }
    if (d->name == "get_call") {
      return ToolResult::failure(tools::ToolErrorCode::notFound,
                                 "get_call: no calls row with id 7");
    }
    if (d->name == "slow_echo") {
      const ToolJSON* ms = args.find("ms");
      int64_t wait = ms ? tools::intValue(*ms).value_or(0) : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(wait));
      return ToolResult::success(tools::object({{"slept_ms", wait}}), "slept");
    }
    if (d->name == "wait_for_list_change") {
      int64_t rev = revision_;
      ToolJSON payload = tools::object({{"list_rev", rev}});
      const ToolJSON* include = args.find("include_list");
      if (include && include->isBool() && include->asBool()) {
        payload.set("list", tools::object({{"schema", "tavrel.list/1"},
                                           {"rev", rev},
                                           {"items", ToolJSON(json::Array{tools::object(
                                                         {{"title", "Send the invoice"}})})}}));
      }
      return ToolResult::success(std::move(payload), "revision " + std::to_string(rev));
    }
    if (d->name == "pause_capture") {
      return ToolResult::success(tools::object({{"paused", true}}), "paused");
    }
    if (d->name == "list_exclusions") {
      return ToolResult::success(tools::object({{"exclusions", ToolJSON(json::Array{})}}), "none");
    }
    if (d->name == "bench_pack") {
      return ToolResult::success(tools::object({{"pack", "ok"}}), "pack");
    }
    if (listChange) {
      bump();
      return ToolResult::success(tools::object({{"changed", d->name}}), "changed");
    }
    return ToolResult::success(tools::object(), "done");
  }

 private:
  std::string activityText_;
  std::vector<ToolDefinition> defs_;
  std::atomic<int64_t> revision_{1};
};

// intent_correct, a stand-in for the app's own tool: records a verdict on a stored tap.
class IntentCorrectTool : public tools::MemoryTool {
 public:
  IntentCorrectTool(store::TavrelStore& store, std::function<int64_t()> clock)
      : store_(store), clock_(std::move(clock)) {
    definition_ =
        tool("intent_correct", ToolKind::control, "Record a verdict on a tap.", std::nullopt,
             schema({{"id", tools::object({{"type", "integer"}})},
                     {"correction", tools::object({{"type", "string"}})}}));
  }
  const ToolDefinition& definition() const override { return definition_; }
  ToolResult invoke(const ToolJSON& args, const tools::ToolContext&) override {
    const ToolJSON* id = args.find("id");
    const ToolJSON* correction = args.find("correction");
    std::optional<int64_t> row = id ? tools::intValue(*id) : std::nullopt;
    if (!row || !correction || !correction->isString()) {
      return ToolResult::failure(tools::ToolErrorCode::invalidArguments,
                                 "intent_correct: needs an id and a correction");
    }
    store::correctInvocation(store_, *row, correction->asString(), clock_());
    return ToolResult::success(tools::object({{"id", *row}}), "recorded");
  }

 private:
  store::TavrelStore& store_;
  std::function<int64_t()> clock_;
  ToolDefinition definition_;
};

std::string resultLine(const ToolResult& r) {
  switch (r.kind) {
    case ToolResult::Kind::success:
      return "kind=success summary=" + r.summary;
    case ToolResult::Kind::needsConfirmation:
      return "kind=needs_confirmation summary=" + r.prompt;
    case ToolResult::Kind::failure:
      break;
  }
  return "kind=failure summary=" + std::string(tools::wordOf(r.code)) + ": " + r.message;
}

// The real catalogue over one app database, every call at the host's present.
class RealCatalogue : public tools::ToolRegistryInterface {
 public:
  RealCatalogue(const Options& o, std::function<int64_t()> clock)
      : clock_(std::move(clock)),
        store_(store::TavrelStore::open(*o.database)),
        sessions_(*store_, sessions::DedupConfig(0.8, 300'000, 120'000, 3, 4000)),
        tracker_(*store_, 2'000, 300'000) {
    tools::StandardCatalogue::Dependencies d;
    d.store = store_.get();
    d.sessions = &sessions_;
    d.time = &tracker_;
    d.control = std::make_shared<tools::StoreControlSurface>(*store_, clock_);
    d.manualPath = o.manual.value_or("");
    d.guidePath = o.guide;
    d.chronicle = std::make_shared<tools::StoreChronicleReading>(*store_);
    d.followups = std::make_shared<tools::StoreFollowupReading>(*store_);
    d.wiki = std::make_shared<tools::StoreWikiReading>(*store_);
    registry_ = std::make_unique<tools::ToolRegistry>(
        tools::StandardCatalogue::make(d,
                                       [](const tools::ToolTrace& t) {
                                         say("trace name=" + t.name + " arguments=" +
                                             t.argumentsSummary + " result=" + t.resultKind);
                                       })
            .adding(tools::WorkTools::actions(*store_))
            .adding({std::make_shared<IntentCorrectTool>(*store_, clock_)}));
    if (o.flowDayBlocks) {
      registry_ = std::make_unique<tools::ToolRegistry>(registry_->adding({flowDayTool(o)}));
    }
  }

  // flow_day in the process's zone, over the fixture's calendar blocks and library files.
  std::shared_ptr<tools::MemoryTool> flowDayTool(const Options& o) {
    using flow::FlowDayPicture::Assets;
    using flow::FlowDayPicture::CalendarBlock;
    std::vector<CalendarBlock> blocks;
    const json::Value file = json::parse(platform::readWholeFile(*o.flowDayBlocks));
    for (const json::Value& b : file.asArray()) {
      blocks.push_back(
          {b.find("title")->asString(), b.find("from")->asInteger(), b.find("to")->asInteger()});
    }
    auto ofDay = [blocks](int64_t from, int64_t to) {
      std::vector<CalendarBlock> out;
      for (const CalendarBlock& b : blocks) {
        if (b.to > from && b.from < to) out.push_back(b);
      }
      return out;
    };
    auto assets = [dir = o.flowDayAssets]() -> std::optional<Assets> {
      if (!dir) return std::nullopt;
      return Assets{platform::readWholeFile(*dir + "/vis-timeline-graph2d.min.js"),
                    platform::readWholeFile(*dir + "/vis-timeline-graph2d.min.css")};
    };
    return std::make_shared<tools::FlowDayTool>(*store_, "", "test", ofDay, assets);
  }

  std::vector<ToolDefinition> definitions() const override { return registry_->definitions(); }
  std::vector<ToolDefinition> definitionsFor(tools::ToolCaller caller) const override {
    return registry_->definitionsFor(caller);
  }
  std::optional<ToolDefinition> definition(std::string_view name) const override {
    return registry_->definition(name);
  }
  ToolResult invoke(const tools::ToolCallRequest& request,
                    const tools::ToolContext& context) override {
    say("invoke tool=" + request.name + " caller=" + std::string(tools::wordOf(context.caller)) +
        " confirmed=" + (request.confirmed ? "1" : "0") + " client=" + context.client.value_or(""));
    tools::ToolContext atNow = context;
    atNow.now = clock_();
    ToolResult r = registry_->invoke(request, atNow);
    say("result tool=" + request.name + " " + resultLine(r));
    return r;
  }

 private:
  std::function<int64_t()> clock_;
  std::unique_ptr<store::TavrelStore> store_;
  sessions::SessionManager sessions_;
  time::TimeTracker tracker_;
  std::unique_ptr<tools::ToolRegistry> registry_;
};

class ScriptedConsent : public localapi::ConsentPolicy {
 public:
  explicit ScriptedConsent(const Options& o) : o_(o) {}

  ConsentDecision decide(const PeerInfo& peer, std::stop_token stop) override {
    say("decide pid=" + std::to_string(peer.pid) + " path=" + peer.executablePath.value_or(""));
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    if (o_.consent == "never") {
      cv.wait(lock, stop, [] { return false; });
      return ConsentDecision::denied();
    }
    if (o_.consentDelayMs > 0) {
      cv.wait_for(lock, stop, std::chrono::milliseconds(o_.consentDelayMs), [] { return false; });
    }
    if (o_.consent == "deny") return ConsentDecision::denied();
    std::optional<std::string> name = peer.executableName();
    std::string label = o_.label ? *o_.label : name ? *name : "pid " + std::to_string(peer.pid);
    return ConsentDecision::make(true, o_.fullText, o_.control, label, o_.listChanges);
  }

 private:
  const Options& o_;
};

class ScriptedCard : public localapi::ControlConfirmationPolicy {
 public:
  explicit ScriptedCard(std::string answer) : answer_(std::move(answer)) {}
  std::optional<bool> confirm(const PeerInfo&, const std::string& tool,
                              const std::string&) override {
    say("confirm tool=" + tool);
    if (answer_ == "approve") return true;
    if (answer_ == "decline") return false;
    return std::nullopt;
  }

 private:
  std::string answer_;
};

void logSink(platform::LogLevel, std::string_view category, std::string_view message) {
  say("log " + std::string(category) + ": " + std::string(message));
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  platform::retainFreedMemoryForReuse();
  Options o = parseOptions(argc, argv);
  platform::setLogSink(logSink);
  platform::setLogLevel(platform::LogLevel::debug);

  std::function<int64_t()> clock = [now = o.now] {
    return now ? *now : platform::wallClock().nowMs();
  };
  std::shared_ptr<ScriptedRegistry> scripted;
  std::shared_ptr<tools::ToolRegistryInterface> registry;
  try {
    if (o.database) {
      registry = std::make_shared<RealCatalogue>(o, clock);
    } else {
      scripted = std::make_shared<ScriptedRegistry>(o.activityText);
      registry = scripted;
    }
  } catch (const std::exception& e) {
    std::cerr << "tavrel-test-app-host: " << e.what() << "\n";
    return 1;
  }
  auto consent = std::make_shared<ScriptedConsent>(o);
  std::shared_ptr<localapi::ControlConfirmationPolicy> card;
  if (o.card) card = std::make_shared<ScriptedCard>(*o.card);
  localapi::StatusProvider status = [&o]() -> localapi::StatusReport {
    if (o.statusFails) throw std::runtime_error("the status is unavailable");
    localapi::StatusReport r;
    r.appVersion = "9.9.9-test";
    r.capturing = true;
    r.permissionGranted = true;
    r.snapshotCount = 1234;
    r.sessionCount = 56;
    r.heartbeatAt = 1767225600000;
    return r;
  };

  localapi::LocalAPIServer server({o.socket, o.frameLimit, o.idleTimeout, o.cap}, registry, consent,
                                  card, status);
  server.setSocketModeForTesting(o.socketMode);
  server.setTraceObserver([](const localapi::LocalAPITrace& t) {
    say("trace method=" + t.method + " tool=" + t.tool.value_or("") +
        " ok=" + (t.ok ? (*t.ok ? "1" : "0") : "-"));
  });

  std::unique_ptr<localapi::MCPHTTPServer> http;
  try {
    server.start();
    if (o.httpToken) {
      ConsentDecision decision = ConsentDecision::make(true, o.fullText, o.control,
                                                       o.label.value_or("http"), o.listChanges);
      auto backend =
          std::make_shared<localapi::RegistryMCPBackend>(registry, decision, status, clock);
      auto bridge = std::make_shared<localapi::MCPBridge>(
          backend, localapi::MCPBridge::Options{"tavrel", "0.1.0", false, true},
          [](const std::string& line) { say("log http: " + line); });
      localapi::MCPHTTPServer::Configuration c;
      c.token = *o.httpToken;
      c.maxBodyBytes = o.httpMaxBody;
      c.maxConnections = o.httpCap;
      c.requestTimeout = o.httpTimeout;
      http = std::make_unique<localapi::MCPHTTPServer>(
          c, bridge, [](const std::string& line) { say("log http: " + line); });
      http->start();
      say("http-port " + std::to_string(http->boundPort().value_or(0)));
    }
  } catch (const std::exception& e) {
    std::cerr << "tavrel-test-app-host: " << e.what() << "\n";
    return 1;
  }
  say("ready");

  std::string command;
  while (std::getline(std::cin, command)) {
    if (command == "bump") {
      if (scripted) scripted->bump();
      say("bumped");
    } else if (command == "invalidate") {
      server.invalidateConsent(std::nullopt);
      say("invalidated");
    } else if (command.rfind("invalidate ", 0) == 0) {
      server.invalidateConsent(command.substr(11));
      say("invalidated");
    } else if (command == "stop") {
      server.stop();
      say("stopped");
    } else if (command == "start") {
      try {
        server.start();
        say("started");
      } catch (const std::exception& e) {
        say(std::string("start failed: ") + e.what());
      }
    }
  }
  if (http) http->stop();
  server.stop();
  return 0;
}
