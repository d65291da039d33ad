// The app commands of `tavrel` (agent, island, bench-pack, bench-write) run as a user runs
// them, against a stand-in for the desktop app that serves a real Unix socket with canned
// replies (tests/helpers/stub_app_server.cc).
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cstring>
#include <stdexcept>

#include "platform/json.h"
#include "tests/e2e/e2e_support.h"

namespace tavrel::e2e {
namespace {

const std::string& tavrel() {
  static const std::string path = built("cli/tavrel");
  return path;
}

// The stand-in app, listening on "tavrel.sock" in a fresh folder until the test ends.
class StubApp {
 public:
  explicit StubApp(const std::vector<std::string>& replyArgs) {
    std::vector<std::string> args = {built("tests/tavrel-test-stub-app-server"), socket()};
    args.insert(args.end(), replyArgs.begin(), replyArgs.end());
    args.push_back("--log");
    args.push_back(dir_.file("requests.log"));
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
      throw std::runtime_error("cannot make pipes for the stand-in app");
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    // Wait for "ready": the socket is listening from then on.
    std::string said;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') said += c;
    close(out[0]);
    EXPECT_EQ(said, "ready");
  }
  ~StubApp() {
    close(stdin_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  std::string socket() const { return dir_.file("tavrel.sock"); }
  const std::string& folder() const { return dir_.path(); }

  // Runs tavrel with "--socket" pointing at this app.
  RunResult tavrel(std::vector<std::string> args, RunOptions options = {}) const {
    args.push_back("--socket");
    args.push_back(socket());
    if (!options.env.count("TZ")) options.env["TZ"] = "UTC";
    return run(e2e::tavrel(), args, options);
  }

  // The request lines the app received, parsed.
  std::vector<json::Value> requests() const {
    std::vector<json::Value> out;
    std::string log = readFile(dir_.file("requests.log"));
    size_t start = 0;
    while (start < log.size()) {
      size_t end = log.find('\n', start);
      out.push_back(json::parse(log.substr(start, end - start)));
      start = end + 1;
    }
    return out;
  }
  // The "params" of the only request.
  json::Value onlyCall() const {
    auto all = requests();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? json::Value() : *all[0].find("params");
  }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int stdin_ = -1;
};

TEST(AppCommandsTest, AgentListPrintsOneLinePerAgentAndTheSummary) {
  StubApp app({"ok", "--summary", "2 agents, 1 needs repair", "--payload",
               R"({"agents":[{"name":"claude","how":"hooks","since":1796119200000},)"
               R"({"name":"codex","needs_repair":true},"not an object",{"how":"mcp"}]})"});
  auto r = app.tavrel({"agent", "list"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "claude  hooks \u00B7 since 2026-12-01 10:00:00\n"
            "codex    \u00B7 needs repair\n"
            "?       mcp\n"
            "\n"
            "2 agents, 1 needs repair\n");
  json::Value call = app.onlyCall();
  EXPECT_EQ(json::write(call), R"({"arguments":{},"confirmed":false,"name":"connected_agents"})");
  json::Value request = app.requests().at(0);
  EXPECT_EQ(*request.find("jsonrpc"), json::Value("2.0"));
  EXPECT_EQ(*request.find("id"), json::Value(1));
  EXPECT_EQ(*request.find("method"), json::Value("tools/call"));
}

TEST(AppCommandsTest, AgentListWithoutAgentsPrintsTheSummaryAndJsonPrintsThePayload) {
  StubApp app({"ok", "--summary", "no agents yet", "--payload", R"({"b":"x/y","a":[]})"});
  auto r = app.tavrel({"agent", "list"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "no agents yet\n");
  r = app.tavrel({"--json", "agent", "list"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"a\" : [\n\n  ],\n  \"b\" : \"x/y\"\n}\n");
}

TEST(AppCommandsTest, AgentStorySendsTheSessionAndPrintsTheMarkdownOrTheSummary) {
  {
    StubApp app({"ok", "--summary", "story", "--payload", R"({"markdown":"# Lane 4\nfixed it"})"});
    auto r = app.tavrel({"agent", "story"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "# Lane 4\nfixed it\n");
    EXPECT_EQ(json::write(app.onlyCall()),
              R"({"arguments":{"session":"latest"},"confirmed":false,"name":"agent_story"})");
  }
  {
    StubApp app({"ok", "--summary", "nothing to tell", "--payload", R"({"markdown":""})"});
    auto r = app.tavrel({"agent", "story", "abc-123"});
    EXPECT_EQ(r.out, "nothing to tell\n");
    EXPECT_EQ(*app.onlyCall().find("arguments")->find("session"), json::Value("abc-123"));
  }
}

TEST(AppCommandsTest, IslandVerbsSendTheirArgumentsAndPrintTheStateLine) {
  StubApp app({"ok", "--payload",
               R"({"on_screen":true,"open":true,"mode":"chat","hot_rect":[10.9,20,300,40.5]})"});
  struct Case {
    std::vector<std::string> words;
    std::string arguments;
  };
  for (const Case& c : std::vector<Case>{
           {{"island", "state"}, R"({"action":"state"})"},
           {{"island", "orbit", "ask"}, R"({"action":"orbit","slot":"ask"})"},
           {{"island", "away", "+3"}, R"({"action":"away","minutes":3})"},
           {{"island", "fresh"}, R"({"action":"fresh"})"},
       }) {
    auto r = app.tavrel(c.words);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "island open \u00B7 mode chat \u00B7 hot 10,20 300\u00D740\n");
    EXPECT_EQ(json::write(*app.requests().back().find("params")->find("arguments")), c.arguments);
  }
}

TEST(AppCommandsTest, IslandAskSendsTheSentenceAndTheAskTimeOut) {
  StubApp app({"ok", "--payload",
               R"({"route":"memory","total_ms":5678,"tools":["search_memory"],)"
               R"("answer":"In the deck.","notes":["cited 2"]})"});
  RunOptions o;
  o.env["TAVREL_ASK_TIMEOUT"] = "400";
  auto r = app.tavrel({"island", "ask", "where", "was", "I"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "memory \u00B7 5.7 s \u00B7 search_memory\nIn the deck.\n\u00B7 cited 2\n");
  EXPECT_EQ(json::write(*app.onlyCall().find("arguments")),
            R"({"action":"ask","text":"where was I","timeout":90})");
}

TEST(AppCommandsTest, IslandAnswerThatIsNotAnObjectFailsEvenUnderJson) {
  StubApp app({"ok", "--payload", "[1,2]"});
  auto r = app.tavrel({"island", "state"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Tavrel answered island_control with something that is not a JSON object.\n");
  r = app.tavrel({"island", "state", "--json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "{\n  \"error\" : \"Tavrel answered island_control with something that is not a "
            "JSON object.\"\n}\n");
}

// Every way the app can fail to answer, for both commands.
TEST(AppCommandsTest, RefusalsAndBrokenAnswersFailWithTheTransportsSentence) {
  struct Case {
    std::vector<std::string> reply;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {{"failure", "--message", "no agent session abc"}, "no agent session abc"},
           {{"confirm", "--message", "Open the island?"},
            "Tavrel wants a confirmation the CLI cannot give: Open the island?"},
           {{"remote"}, "Tavrel refused the call (-32601: unknown method 'tools/call')."},
           {{"garbage"}, "Tavrel said something this CLI could not read (response was not JSON)."},
           {{"close"},
            "Tavrel said something this CLI could not read (the server closed the connection "
            "without answering)."},
           {{"silent"}, "Tavrel did not answer within 1.5 s."},
       }) {
    StubApp app(c.reply);
    for (const auto& words :
         {std::vector<std::string>{"agent", "story", "abc"}, {"island", "mic"}}) {
      auto r = app.tavrel(words);
      EXPECT_EQ(r.exitCode, 1) << c.reply[0];
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.message + "\n");
    }
  }
}

TEST(AppCommandsTest, ASocketFileWithNothingListeningIsAFailure) {
  TempDir dir;
  std::string path = dir.file("tavrel.sock");
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);  // the file stays, nobody listens
  for (const auto& words : {std::vector<std::string>{"agent", "list"}, {"island", "state"}}) {
    auto args = words;
    args.insert(args.end(), {"--socket", path});
    auto r = run(tavrel(), args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Nothing is listening on the Tavrel socket.\n");
  }
}

TEST(AppCommandsTest, NoSocketFileMeansTheAppIsNotRunning) {
  TempDir support;
  RunOptions o;
  o.env["TAVREL_SUPPORT_DIR"] = support.path();
  for (const auto& words : {std::vector<std::string>{"agent", "list"},
                            {"island", "state"},
                            {"bench-pack"},
                            {"bench-write", "hello"}}) {
    auto r = run(tavrel(), words, o);
    EXPECT_EQ(r.exitCode, 2) << words[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Tavrel.app is not running. Launch it and try again.\n");
  }
  auto r = run(tavrel(), {"island", "state", "--socket", support.file("missing/dir.sock")});
  EXPECT_EQ(r.exitCode, 2);
}

TEST(AppCommandsTest, WrongWordsFailBeforeTheAppIsAsked) {
  StubApp app({"ok"});
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {{"agent"}, "agent needs a verb: list, or story <session|latest>."},
           {{"agent", "list", "x"}, "agent list takes no arguments."},
           {{"agent", "story", "a", "b"},
            "agent story takes one argument: the agent's session id, or latest."},
           {{"island"},
            "island needs a verb: state, open, close, orbit <slot>, mic, fresh, away <minutes>, "
            "ask <sentence>."},
           {{"island", "orbit", "close"}, "island orbit takes one of: ask, open."},
           {{"island", "away", "1.5"},
            "island away takes the minutes away, a whole number \u2265 1."},
           {{"island", "state", "now"}, "island state takes no arguments."},
           {{"island", "ask"}, "island ask takes the sentence to ask."},
           {{"island", "fly"}, "Unknown island verb \"fly\"."},
           {{"island", "fresh", "now"}, "island fresh takes no arguments."},
           {{"island", "away"}, "island away takes the minutes away, a whole number \u2265 1."},
           {{"agent", "stories"}, "agent needs a verb: list, or story <session|latest>."},
           {{"flow"},
            "flow needs a verb: start, next, recap, status, signal, lane, stop, drift, eval, "
            "replay, profile, trace, day, feedback."},
           {{"flow", "Status"}, "Unknown flow verb \"Status\"."},
           {{"decide", "run"}, "decide takes one verb: replay."},
           {{"bench-pack", "x"}, "bench-pack takes no arguments."},
           {{"bench-write", "--runs", "11", "hi"}, "--runs takes 1\u201310."},
           {{"bench-write", "--runs=5", "hi"}, "unknown option --runs=5"},
           {{"bench-write", "hi", "--context-file"}, "--context-file needs a value."},
       }) {
    auto r = app.tavrel(c.words);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
    EXPECT_NE(r.err.find("usage: tavrel <command> [options]"), std::string::npos);
  }
  EXPECT_TRUE(readFile(app.folder() + "/requests.log").empty());
}

TEST(AppCommandsTest, BenchPackPrintsThePayloadAsPrettyJson) {
  StubApp app({"ok", "--payload", R"({"items":3,"chars":1200})"});
  auto r = app.tavrel({"bench-pack"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"chars\" : 1200,\n  \"items\" : 3\n}\n");
  EXPECT_EQ(json::write(app.onlyCall()),
            R"({"arguments":{},"confirmed":false,"name":"bench_pack"})");
}

TEST(AppCommandsTest, BenchWriteSendsItsArgumentsAndPrintsTheTable) {
  StubApp app({"ok", "--payload",
               R"({"role":"fast","mode":"polish","prompt_chars":812,"working_memory_items":4,)"
               R"("rules":2,"p50_first_delta_ms":310.4,"p50_total_ms":1200,)"
               R"("runs":[{"first_delta_ms":310.4,"total_ms":1200,"chars":40,"warnings":0,)"
               R"("deltas":12,"model":"m1","text":"Hey, can you send me the deck?"}]})"});
  auto r =
      app.tavrel({"bench-write", "--runs", "1", "hey", "can", "u", "send", "me", "the", "deck"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "role=fast mode=polish prompt_chars=812 working_memory=4 rules=2\n"
            "p50 first delta 310 ms \u00B7 p50 total 1200 ms\n"
            "\n"
            "run  first_ms     total_ms   chars  warn   deltas   model\n"
            "1    310          1200       40     0      12       m1\n"
            "\n"
            "\u2014 run 1 \u2014\n"
            "Hey, can you send me the deck?\n");
  EXPECT_EQ(json::write(*app.onlyCall().find("arguments")),
            R"({"mode":"polish","role":"fast","runs":1,"text":"hey can u send me the deck"})");
  r = app.tavrel({"bench-write", "--json", "hi"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\n  \"mode\" : \"polish\",\n  \"p50_first_delta_ms\" : 310.4,\n", 0), 0u)
      << r.out;
}

TEST(AppCommandsTest, BenchmarksRefusedSayWhatTheyNeed) {
  StubApp app({"failure", "--message", "developer tools are off"});
  auto r = app.tavrel({"bench-pack"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "Question benchmark unavailable; it needs TAVREL_DEV_TOOLS=1 in the app's environment "
            "(or the app.tavrel.Tavrel.devTools default), the installed bundle and memory "
            "consent.\n");
  r = app.tavrel({"bench-write", "hello"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "Writing benchmark unavailable; it needs TAVREL_DEV_TOOLS=1 in the app's environment "
            "(or the app.tavrel.Tavrel.devTools default), the installed bundle and memory "
            "consent. Reply: refused(\"developer tools are off\")\n");
}

TEST(AppCommandsTest, AppCommandsOfLaterSubsystemsSayTheyAreNotAvailable) {
  StubApp app({"ok"});
  for (const auto& words :
       {std::vector<std::string>{"zuzud-replay", "x"}, {"decide", "replay", "x"}}) {
    auto r = app.tavrel(words);
    std::string command =
        words[0] == "notify" || words[0] == "zuzud-replay" ? words[0] : words[0] + " " + words[1];
    EXPECT_EQ(r.exitCode, 1) << command;
    EXPECT_EQ(r.err, "tavrel " + command + " is not available in this build of tavrel yet.\n");
  }
  EXPECT_TRUE(readFile(app.folder() + "/requests.log").empty());
}

// A copy of /bin/sh under an agent's executable name, in its own folder.
std::string agentShell(const TempDir& dir, const std::string& folder, const std::string& name) {
  std::string path = dir.file(folder);
  ::mkdir(path.c_str(), 0700);
  path += "/" + name;
  writeFile(path, readFile("/bin/sh"));
  ::chmod(path.c_str(), 0700);
  return path;
}

// `command` as a shell line with each word quoted; "; true" keeps the shell from replacing
// itself with the last command, so that it stays an ancestor.
std::string shellLine(const std::vector<std::string>& command) {
  std::string line;
  for (const auto& word : command) line += "'" + word + "' ";
  return line + "; true";
}

TEST(AppCommandsTest, NotifySendsTheTitleAndOptionsAndPrintsOneLine) {
  StubApp app({"ok", "--summary", "shown as a banner", "--payload", R"({"shown":true})"});
  auto r = app.tavrel({"notify", "Build finished", "--body", "12 passed", "--sound", "none",
                       "--open", "Finder", "--from", ""});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "tavrel notify: shown as a banner.\n");
  auto call = app.onlyCall();
  EXPECT_EQ(json::write(*call.find("name")), R"("notify")");
  EXPECT_EQ(json::write(*call.find("arguments")),
            R"({"body":"12 passed","from":"","open":"Finder",)"
            R"("sound":"none","title":"Build finished"})");

  auto j = app.tavrel({"--json", "notify", "Done", "--from", "ci"});
  EXPECT_EQ(j.exitCode, 0);
  EXPECT_EQ(j.out, "{\"shown\":true}\n");
}

TEST(AppCommandsTest, NotifyExitsZeroWhateverTheAppAnswers) {
  struct Case {
    std::vector<std::string> reply;
    std::string line;
  };
  for (const Case& c : std::vector<Case>{
           {{"ok"}, "tavrel notify: shown."},
           {{"failure", "--message", "notifications from ci are off"},
            "tavrel notify: Tavrel would not take it (notifications from ci are off)."},
           {{"remote"},
            "tavrel notify: Tavrel refused the call (-32601: unknown method 'tools/call'), so "
            "nothing was shown."},
       }) {
    StubApp app(c.reply);
    for (bool json : {false, true}) {
      std::vector<std::string> words = {"notify", "Done", "--from", "ci"};
      if (json && c.reply[0] == "ok") continue;
      if (json) words.insert(words.begin(), "--json");
      auto r = app.tavrel(words);
      EXPECT_EQ(r.exitCode, 0) << c.reply[0];
      EXPECT_EQ(r.out, c.line + "\n");
      EXPECT_EQ(r.err, "");
    }
  }
  TempDir support;
  RunOptions o;
  o.env["TAVREL_SUPPORT_DIR"] = support.path();
  auto r = run(tavrel(), {"notify", "Done"}, o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "tavrel notify: Tavrel is not running, so nothing was shown.\n");
}

TEST(AppCommandsTest, NotifyRefusesBadWordsWithoutAskingTheApp) {
  StubApp app({"ok"});
  for (const auto& words : {std::vector<std::string>{"notify"},
                            {"notify", ""},
                            {"notify", "Build", "finished"},
                            {"notify", "Done", "--body"},
                            {"notify", "Done", "--loud"}}) {
    auto r = app.tavrel(words);
    EXPECT_EQ(r.exitCode, 1) << words.size();
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(app.tavrel({"notify", "Build", "finished"}).err.substr(0, 60),
            "notify takes one title. Put the rest in --body, in quotes.\n\n");
  EXPECT_EQ(app.tavrel({"notify"}).err.substr(0, 38), "notify needs something to say: tavrel ");
  EXPECT_TRUE(readFile(app.folder() + "/requests.log").empty());
}

TEST(AppCommandsTest, NotifyNamesTheNearestAgentAmongItsAncestors) {
  StubApp app({"ok"});
  TempDir dir;
  std::string claude = agentShell(dir, "bin", "claude");
  std::string codex = agentShell(dir, "tools", "codex");
  std::vector<std::string> notify = {tavrel(), "notify", "Done", "--socket", app.socket()};

  auto r = run(claude, {"-c", shellLine(notify)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(json::write(*app.requests().back().find("params")->find("arguments")),
            R"({"from":"claude","title":"Done"})");

  // codex started claude, which started tavrel: the nearer one is named.
  r = run(codex, {"-c", shellLine({claude, "-c", shellLine(notify)})});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(json::write(*app.requests().back().find("params")->find("arguments")),
            R"({"from":"claude","title":"Done"})");
  r = run(claude, {"-c", shellLine({codex, "-c", shellLine(notify)})});
  EXPECT_EQ(json::write(*app.requests().back().find("params")->find("arguments")),
            R"({"from":"codex","title":"Done"})");

  // An explicit --from wins over the agent.
  auto explicitSender = notify;
  explicitSender.insert(explicitSender.end(), {"--from", "make"});
  r = run(claude, {"-c", shellLine(explicitSender)});
  EXPECT_EQ(json::write(*app.requests().back().find("params")->find("arguments")),
            R"({"from":"make","title":"Done"})");
}

TEST(AppCommandsTest, FlowSessionVerbsSendTheirArgumentsAndPrintOneSentence) {
  StubApp app({"ok", "--payload",
               R"({"session":{"session_id":12,"waiting":2,"lanes":3,"source":"ambient"},)"
               R"("ranked":[{"title":"Fix the login form","lane_id":4,"pending":"needs_input"}],)"
               R"("lane":{"title":"Quarterly deck"},"started_at":0,"ended_at":5400000,)"
               R"("planned_end_at":5400000,"session_id":12,"lanes":0})"});
  struct Case {
    std::vector<std::string> words;
    std::string tool;
    std::string arguments;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {{"flow", "start", "--for", "90m"},
            "flow_start",
            R"({"minutes":90,"source":"cli"})",
            "Flow session 12 started, 1h 30m, until 01:30.\n"},
           {{"flow", "status", "--all"},
            "get_flow_status",
            R"({"all_lanes":true})",
            "Flow session 12: 2 waiting, 3 lanes, no planned end.\n"},
           {{"flow", "next"},
            "flow_pull",
            R"({"recap":false})",
            "Next: Fix the login form \u2014 needs input (lane 4).\n"},
           {{"flow", "recap"},
            "flow_pull",
            R"({"recap":true})",
            "Where you were: Fix the login form \u2014 needs input (lane 4); 2 waiting, no "
            "planned end.\n"},
           {{"flow", "lane", "--by-hand", "4"},
            "flow_lane",
            R"({"by_hand":true,"lane_id":4})",
            "Lane 4 is yours by hand: Quarterly deck.\n"},
           {{"flow", "stop", "--session-id", "12"},
            "flow_stop",
            R"({"reason":"stop","session_id":12})",
            "Flow session 12 ended after 1h 30m, no lanes.\n"},
       }) {
    auto r = app.tavrel(c.words);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    auto params = *app.requests().back().find("params");
    EXPECT_EQ(json::write(*params.find("name")), "\"" + c.tool + "\"");
    EXPECT_EQ(json::write(*params.find("arguments")), c.arguments);
  }
  auto j = app.tavrel({"--json", "flow", "status"});
  EXPECT_EQ(j.exitCode, 0);
  EXPECT_EQ(j.out.substr(0, 2), "{\n");
  EXPECT_NE(j.out.find("\"ranked\""), std::string::npos);
}

TEST(AppCommandsTest, FlowVerbsReportTheAppsRefusalAndAClosedApp) {
  StubApp app({"failure", "--message", "no flow session is running"});
  auto r = app.tavrel({"flow", "stop"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "no flow session is running\n");

  StubApp list({"ok", "--payload", "[1,2]"});
  r = list.tavrel({"flow", "next"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Tavrel answered flow_pull with something that is not a JSON object.\n");

  TempDir support;
  RunOptions o;
  o.env["TAVREL_SUPPORT_DIR"] = support.path();
  r = run(tavrel(), {"flow", "status"}, o);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "Tavrel.app is not running. Launch it and try again.\n");

  r = app.tavrel({"flow", "start", "--until", "3pm"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "--until takes a 24-hour time like 15:30, not \"3pm\".");
}

TEST(AppCommandsTest, FlowSignalAlwaysExitsZeroWithItsLineOnStandardError) {
  const std::string payload = R"({"hook_event_name":"Stop","session_id":"s1"})";
  TempDir support;
  RunOptions closed;
  closed.env["TAVREL_SUPPORT_DIR"] = support.path();
  closed.input = payload;
  auto r = run(tavrel(), {"flow", "signal"}, closed);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tavrel flow signal: Tavrel is not running, so the Stop signal was dropped.\n");

  // A socket file with nothing listening.
  std::string path = support.file("tavrel.sock");
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  r = run(tavrel(), {"flow", "signal"}, closed);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "tavrel flow signal: nothing is listening on the Tavrel socket, so the Stop signal "
            "was dropped.\n");

  r = run(tavrel(), {"flow", "signal", "--provider", "Codex"}, closed);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err,
            "tavrel flow signal: \"Codex\" is not an agent Tavrel has a hook for, so nothing was "
            "sent.\n");

  StubApp app({"ok", "--payload", R"({"note":"moved","applied":1,"lane_id":7,"waiting":0})"});
  RunOptions big;
  big.input = std::string(8'000'001, ' ');
  r = app.tavrel({"flow", "signal"}, big);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "tavrel flow signal: the payload is over 8000000 bytes, so nothing was sent.\n");
  EXPECT_TRUE(readFile(app.folder() + "/requests.log").empty());

  RunOptions given;
  given.input = payload;
  r = app.tavrel({"--json", "flow", "signal"}, given);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "tavrel flow signal: Stop moved lane 7; nothing waiting.\n");
  EXPECT_EQ(r.out.substr(0, 2), "{\n");
}

TEST(AppCommandsTest, FlowSignalSendsTheAgentAboveTheHook) {
  StubApp app({"ok", "--payload", R"({"applied":0,"waiting":1})"});
  TempDir dir;
  std::string claude = agentShell(dir, "bin", "claude");
  RunOptions o;
  o.input = R"({"hook_event_name":"UserPromptSubmit"})";
  o.env["TERM_PROGRAM"] = "vscode";
  auto r =
      run(claude, {"-c", shellLine({tavrel(), "flow", "signal", "--socket", app.socket()})}, o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "tavrel flow signal: UserPromptSubmit changed nothing (recorded); 1 waiting.\n");
  auto arguments = *app.onlyCall().find("arguments");
  EXPECT_EQ(json::write(*arguments.find("provider")), R"("claude_code")");
  EXPECT_EQ(json::write(*arguments.find("term_program")), R"("vscode")");
  EXPECT_EQ(json::write(*arguments.find("payload")),
            json::write(json::Value(R"({"hook_event_name":"UserPromptSubmit"})")));
  const json::Value* ancestors = arguments.find("ancestors");
  ASSERT_NE(ancestors, nullptr);
  EXPECT_EQ(json::write(ancestors->asArray().front()), json::write(json::Value(claude)));
  ASSERT_NE(arguments.find("agent_pid"), nullptr);
  ASSERT_NE(arguments.find("agent_started_at"), nullptr);
}

TEST(AppCommandsTest, FlowTraceAndDayWritePagesForTheUser) {
  StubApp app({"ok", "--payload",
               R"({"session":{"session_id":3},"markdown":"# Trace","lanes":2,)"
               R"("html":"<p>day</p>","day":"2026-07-01","waiting":1})"});
  TempDir home;
  RunOptions o;
  o.env["HOME"] = home.path();
  const std::string traces = home.path() + "/Desktop/here/traces";

  auto r = app.tavrel({"flow", "trace"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string prefix = "Flow trace of session 3 (2 lanes) \u2192 " + traces + "/flow-";
  ASSERT_EQ(r.out.substr(0, prefix.size()), prefix);
  std::string path = r.out.substr(r.out.find(traces), r.out.size() - r.out.find(traces) - 1);
  EXPECT_EQ(path.substr(path.size() - 3), ".md");
  EXPECT_EQ(readFile(path),
            "# Trace\n## App log (`flow`), last 15 min, without the focus ticks\n\n"
            "_log show could not run: No such file or directory_\n");
  EXPECT_EQ(json::write(*app.requests().back().find("params")->find("arguments")), "{}");

  r = app.tavrel({"flow", "trace", "--out", "-", "--no-log", "--minutes", "5", "--session-id", "3"},
                 o);
  EXPECT_EQ(r.out, "# Trace\n");
  EXPECT_EQ(json::write(*app.requests().back().find("params")->find("arguments")),
            R"({"minutes":5,"session_id":3})");
  r = app.tavrel({"flow", "trace", "--minutes", "241"}, o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "--minutes takes 1\u2026240, not \"241\".");

  r = app.tavrel({"flow", "day", "--date", "2026-07-01"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Flow day 2026-07-01 (2 lanes, 1 waiting) \u2192 " + traces +
                       "/flow-day-2026-07-01.html\n");
  EXPECT_EQ(readFile(traces + "/flow-day-2026-07-01.html"), "<p>day</p>");
  EXPECT_EQ(json::write(*app.requests().back().find("params")->find("arguments")),
            R"({"date":"2026-07-01"})");
  r = app.tavrel({"flow", "day", "--out", "-", "--open"}, o);
  EXPECT_EQ(r.out, "<p>day</p>\n");
  r = app.tavrel({"flow", "day", "--date", "2025-9-6"}, o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "--date takes YYYY-MM-DD, not \"2025-9-6\".");
  // A page that cannot be written: its folder is a file.
  writeFile(home.file("blocker"), "x");
  r = app.tavrel({"flow", "day", "--out", home.file("blocker") + "/day.html"}, o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("Could not write " + home.file("blocker") + "/day.html: ", 0), 0u) << r.err;

  StubApp pageless({"ok", "--payload", R"({"html":"<p>x</p>"})"});
  r = pageless.tavrel({"flow", "day"}, o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "flow_day answered without a page.\n");
}

TEST(AppCommandsTest, FlowFeedbackReadsTheLastEntriesOfTheFile) {
  TempDir support;
  RunOptions o;
  o.env["TAVREL_SUPPORT_DIR"] = support.path();
  o.env["TZ"] = "UTC";
  const std::string file = support.path() + "/diagnostics/flow-feedback.jsonl";
  auto r = run(tavrel(), {"flow", "feedback"}, o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "No feedback yet (" + file + ").\n");

  ::mkdir((support.path() + "/diagnostics").c_str(), 0700);
  writeFile(
      file,
      "{\"at\":1782912540000,\"build\":\"41\",\"flow_state_hash\":\"ab12\",\"text\":\"one\"}\n"
      "not json\n\n"
      "{\"at\":1782912600000,\"build\":\"41\",\"flow_state_hash\":\"cd34\",\"text\":\"two\"}\n"
      "[1]\n"
      "{\"at\":1782912660000,\"text\":\"three\"}\n");
  r = run(tavrel(), {"flow", "feedback", "--limit", "2"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "20260701-1330 \u00B7 41 \u00B7 cd34 \u00B7 two\n"
            "20260701-1331 \u00B7 ? \u00B7 ? \u00B7 three\n");
  r = run(tavrel(), {"--json", "flow", "feedback", "--limit", "1"}, o);
  auto object = json::parse(r.out);
  EXPECT_EQ(json::write(*object.find("count")), "3");
  EXPECT_EQ(object.find("lines")->asArray().size(), 1u);
  for (const char* limit : {"0", "5001", "x"}) {
    r = run(tavrel(), {"flow", "feedback", "--limit", limit}, o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              std::string("--limit takes 1\u20265000, not \"") + limit + "\".");
  }
}

TEST(AppCommandsTest, FlowJobsStartWithoutWaitingAndReportTheirStatus) {
  StubApp app({"ok", "--payload",
               R"({"job_id":"e7","kind":"eval","state":"done","done":12,"total":12,)"
               R"("out":"/tmp/e.jsonl"})"});
  auto r = app.tavrel({"flow", "eval", "--sensor", "TurnEnding", "--corpus", "/c.jsonl", "--out",
                       "/tmp/e.jsonl", "--no-wait"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Eval e7 started: 12 item(s). Follow it with tavrel flow eval --status e7.\n");
  r = app.tavrel({"flow", "eval", "--status", "e7"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Eval e7 done: 12 / 12 \u2192 /tmp/e.jsonl.\n");
  EXPECT_EQ(json::write(*app.requests().back().find("params")->find("arguments")),
            R"({"action":"status","job_id":"e7"})");

  RunOptions keyless;
  keyless.env["TAVREL_DEV_VEXOLIN_KEY"] = std::nullopt;
  r = app.tavrel({"flow", "replay", "--since", "48h", "--out", "/tmp/r", "--backend", "direct"},
                 keyless);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "flow replay --backend direct reads TAVREL_DEV_VEXOLIN_KEY from the environment, and "
            "it is not set.");
}

}  // namespace
}  // namespace tavrel::e2e
