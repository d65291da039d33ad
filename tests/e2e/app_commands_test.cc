// The app commands of `tavrel` (agent, island, bench-pack, bench-write) run as a user runs
// them, against a stand-in for the desktop app that serves a real Unix socket with canned
// replies (tests/helpers/stub_app_server.cc).
#include <fcntl.h>
#include <sys/socket.h>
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
  for (const auto& words : {std::vector<std::string>{"notify", "x"},
                            {"zuzud-replay", "x"},
                            {"decide", "replay", "x"},
                            {"flow", "status"},
                            {"flow", "signal"},
                            {"flow", "day"}}) {
    auto r = app.tavrel(words);
    std::string command =
        words[0] == "notify" || words[0] == "zuzud-replay" ? words[0] : words[0] + " " + words[1];
    EXPECT_EQ(r.exitCode, 1) << command;
    EXPECT_EQ(r.err, "tavrel " + command + " is not available in this build of tavrel yet.\n");
  }
  EXPECT_TRUE(readFile(app.folder() + "/requests.log").empty());
}

}  // namespace
}  // namespace tavrel::e2e
