// The socket server in process, reached by raw clients over real Unix sockets: framing,
// dispatch, admission, consent and invalidation, the listening socket's file.
#include "local-api/local_api_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>

#include "local-api/blocking_socket_client.h"
#include "local-api/local_api_client.h"
#include "local-api/local_api_errors.h"
#include "local-api/testing.h"
#include "platform/log.h"
#include "tools/work_tools.h"

namespace tavrel::localapi {
namespace {

using namespace testing;
using tools::ToolKind;
using tools::ToolResult;

// Log lines of the server, captured.
std::mutex logMutex;
std::vector<std::string> logLines;
void captureLog(platform::LogLevel, std::string_view category, std::string_view message) {
  std::lock_guard lock(logMutex);
  logLines.push_back(std::string(category) + ": " + std::string(message));
}
int countLog(const std::string& text) {
  std::lock_guard lock(logMutex);
  int n = 0;
  for (const auto& l : logLines) n += l.find(text) != std::string::npos;
  return n;
}

// A policy that counts its decisions and answers once released (or at once when `gate` is
// open from the start).
class GatedConsent : public ConsentPolicy {
 public:
  explicit GatedConsent(ConsentDecision answer, bool open = true) : answer_(answer), open_(open) {}
  ConsentDecision decide(const PeerInfo&, std::stop_token stop) override {
    ++calls;
    std::unique_lock lock(mutex_);
    cv_.wait(lock, stop, [this] { return open_; });
    return answer_;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  std::atomic<int> calls{0};

 private:
  ConsentDecision answer_;
  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool open_;
};

ConsentDecision allowAll(bool control = false, bool listChanges = false) {
  return ConsentDecision::make(true, true, control, "tester", listChanges);
}

StatusReport sampleStatus() { return {"9.9", true, false, std::nullopt, true, 5, 2, std::nullopt}; }

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setLogSink(captureLog);
    platform::setLogLevel(platform::LogLevel::debug);
    {
      std::lock_guard lock(logMutex);
      logLines.clear();
    }
    registry = std::make_shared<FakeRegistry>();
    registry->defs = {
        definition("search_memory", ToolKind::retrieval, "for agents"),
        definition("slow", ToolKind::retrieval), definition("pause_capture", ToolKind::control),
        definition("notify", ToolKind::action), definition("add_work_item", ToolKind::action)};
    registry->defs[2].requiresConfirmation = true;
    registry->answer = [](const tools::ToolCallRequest& r, const tools::ToolContext&) {
      if (r.name == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(600));
      if (r.name == "pause_capture" && !r.confirmed) return ToolResult::needsConfirmation("Pause?");
      return ToolResult::success(r.arguments, "ok");
    };
  }
  void TearDown() override {
    server.reset();
    platform::setLogSink(nullptr);
    platform::setLogLevel(platform::LogLevel::off);
  }

  void startServer(std::shared_ptr<ConsentPolicy> consent, size_t frameLimit = 8'000'000,
                   double idle = 300, int cap = 64,
                   std::shared_ptr<ControlConfirmationPolicy> card = nullptr) {
    server =
        std::make_unique<LocalAPIServer>(LocalAPIConfig{path(), frameLimit, idle, cap}, registry,
                                         std::move(consent), std::move(card), sampleStatus);
    server->start();
  }
  std::string path() const { return folder.file("tavrel.sock"); }

  // One request line on a fresh connection; the reply line.
  std::string ask(const std::string& line) {
    int fd = connectTo(path());
    sendAll(fd, line + "\n");
    std::string reply = readLines(fd, 1);
    ::close(fd);
    return reply;
  }

  TempFolder folder;
  std::shared_ptr<FakeRegistry> registry;
  std::unique_ptr<LocalAPIServer> server;
};

TEST_F(ServerTest, AnswersEachMethodAndMalformedRequests) {
  startServer(std::make_shared<GatedConsent>(allowAll()));
  struct Case {
    std::string request;
    std::string reply;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":"a1","method":"capabilities"})",
       R"({"id":"a1","jsonrpc":"2.0","result":{"methods":["ping","status","capabilities","tools\/list","tools\/call"],"protocol_version":1}})"},
      {R"({"id":[1,2],"method":"status"})",
       R"({"id":[1,2],"jsonrpc":"2.0","result":{"app_version":"9.9","capturing":true,"paused":false,"permission_granted":true,"session_count":2,"snapshot_count":5}})"},
      {R"({"method":"tools/call","params":{"name":"search_memory","arguments":null}})",
       R"({"id":null,"jsonrpc":"2.0","result":{"result":{"kind":"success","payload":{},"summary":"ok"}}})"},
      {"[1,2]",
       R"({"error":{"code":-32600,"message":"missing method"},"id":null,"jsonrpc":"2.0"})"},
      {"{}", R"({"error":{"code":-32600,"message":"missing method"},"id":null,"jsonrpc":"2.0"})"},
      {"   ", R"({"error":{"code":-32700,"message":"not JSON"},"id":null,"jsonrpc":"2.0"})"},
      {"{\"id\":1,\"method\":\"\xFF\"}",
       R"({"error":{"code":-32700,"message":"not JSON"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"Ping"})",
       R"({"error":{"code":-32601,"message":"unknown method 'Ping'"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"tools/call","params":{"name":"","arguments":[]}})",
       R"({"error":{"code":-32602,"message":"params.name is required"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"tools/call","params":{"name":"search_memory","arguments":[]}})",
       R"({"error":{"code":-32602,"message":"params.arguments must be an object"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"tools/call","params":{"name":"notify","arguments":[]}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"result":{"code":"not_permitted","kind":"failure","message":"action tools are not available through the local API"}}})"},
      {R"({"id":1,"method":"tools/call","params":{"name":"add_work_item"}})",
       std::string(
           R"({"id":1,"jsonrpc":"2.0","result":{"result":{"code":"not_permitted","kind":"failure","message":")") +
           tools::WorkTools::listChangeRefusal + "\"}}}"},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), c.reply + "\n") << c.request;
  std::string ping = ask(R"({"id":2,"method":"ping"})");
  EXPECT_NE(ping.find(R"("ok":true)"), std::string::npos) << ping;
}

TEST_F(ServerTest, ListsToolsPerCallerAndDecision) {
  startServer(std::make_shared<GatedConsent>(allowAll(true, true)));
  std::string reply = ask(R"({"id":1,"method":"tools/list"})");
  ToolJSON result = *tools::decode(reply).find("result");
  std::vector<std::string> names;
  for (const ToolJSON& d : result.find("tools")->asArray()) {
    names.push_back(d.find("name")->asString() + ":" + d.find("description")->asString());
  }
  // An mcp caller (this test program): retrieval tools in their MCP view, the control tool,
  // then the list-changing tool.
  EXPECT_EQ(names, (std::vector<std::string>{"search_memory:for agents", "slow:plain slow",
                                             "pause_capture:plain pause_capture",
                                             "add_work_item:plain add_work_item"}));
  EXPECT_EQ(result.find("schema_version")->asString(), "2026-10-15");
}

TEST_F(ServerTest, FrameLimitEmptyAndBlankLines) {
  startServer(std::make_shared<GatedConsent>(allowAll()), 40);
  int fd = connectTo(path());
  const std::string ping = R"({"id":1,"method":"ping","params":{"x":1}})";  // 41 bytes
  ASSERT_EQ(ping.size(), 41u);
  sendAll(fd, ping + "\n" + "\n" + R"({"id":2,"method":"ping"})" + "\n");
  std::string replies = readLines(fd, 2);
  EXPECT_EQ(
      replies.substr(0, replies.find('\n') + 1),
      "{\"error\":{\"code\":-32000,\"message\":\"request exceeds maxFrameBytes (40)\"},\"id\":null,"
      "\"jsonrpc\":\"2.0\"}\n");
  EXPECT_NE(replies.find("\"id\":2"), std::string::npos) << replies;
  // Exactly the limit passes; a blank line is a parse error.
  sendAll(fd, std::string(R"({"id":3,"method":"ping","params":{"x":1}})").substr(0, 0) +
                  R"({"id":3,"method":"ping","params":{}}    )" + "\n" + "  \n");
  std::string more = readLines(fd, 2);
  EXPECT_NE(more.find("\"id\":3"), std::string::npos) << more;
  EXPECT_NE(more.find("-32700"), std::string::npos) << more;
  ::close(fd);
}

TEST_F(ServerTest, CapRefusesAtOnceAndLogsOncePerStretch) {
  startServer(std::make_shared<GatedConsent>(allowAll()), 8'000'000, 300, 1);
  int first = connectTo(path());
  sendAll(first, R"({"id":1,"method":"ping"})"
                 "\n");
  ASSERT_NE(readLines(first, 1).find("\"id\":1"), std::string::npos);
  int second = connectTo(path());
  EXPECT_TRUE(closedWithoutAByte(second));
  int third = connectTo(path());
  EXPECT_TRUE(closedWithoutAByte(third));
  EXPECT_EQ(countLog("refusing connections: 1 already open"), 1);
  ::close(second);
  ::close(third);
  ::close(first);
  // Once the first is gone a new client is served, and a later overflow is logged again.
  std::string reply;
  for (int i = 0; i < 50 && reply.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reply = ask(R"({"id":4,"method":"ping"})");
  }
  EXPECT_NE(reply.find("\"id\":4"), std::string::npos);
  int holder = connectTo(path());
  sendAll(holder, R"({"id":5,"method":"ping"})"
                  "\n");
  readLines(holder, 1);
  int over = connectTo(path());
  EXPECT_TRUE(closedWithoutAByte(over));
  EXPECT_EQ(countLog("refusing connections: 1 already open"), 2);
  ::close(over);
  ::close(holder);
}

TEST_F(ServerTest, ConnectionsOfOneClientShareOneDecision) {
  auto consent = std::make_shared<GatedConsent>(allowAll(), false);
  startServer(consent);
  int a = connectTo(path());
  int b = connectTo(path());
  sendAll(a, R"({"id":"a","method":"ping"})"
             "\n");
  sendAll(b, R"({"id":"b","method":"ping"})"
             "\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(server->connectedPeers().empty());
  consent->release();
  EXPECT_NE(readLines(a, 1).find("\"id\":\"a\""), std::string::npos);
  EXPECT_NE(readLines(b, 1).find("\"id\":\"b\""), std::string::npos);
  EXPECT_EQ(consent->calls.load(), 1);
  ASSERT_EQ(server->connectedPeers().size(), 2u);
  EXPECT_EQ(server->connectedPeers()[0].pid, ::getpid());
  ::close(a);
  ::close(b);
  // Decisions are not kept: the next connection is decided again.
  ask(R"({"id":1,"method":"ping"})");
  EXPECT_EQ(consent->calls.load(), 2);
}

// A server torn down while a consent decision is in flight lets go of everything it holds:
// the decision's answer, posted to a loop that stops before running it, keeps no reference to
// the server. (Whether the answer is posted before or after the loop stops is a race, so this
// runs it many times.)
TEST_F(ServerTest, TornDownDuringAConsentDecisionLetsGoOfTheServer) {
  for (int round = 0; round < 40; ++round) {
    auto consent = std::make_shared<GatedConsent>(allowAll(), false);
    std::weak_ptr<GatedConsent> held = consent;
    startServer(std::move(consent));
    int fd = connectTo(path());
    while (held.lock()->calls.load() == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.reset();
    ::close(fd);
    ASSERT_TRUE(held.expired()) << "round " << round;
  }
}

TEST_F(ServerTest, DeniedAndWithdrawnConsentCloseWithoutAnswer) {
  auto never = std::make_shared<GatedConsent>(allowAll(), false);
  startServer(never);
  int waiting = connectTo(path());
  sendAll(waiting, R"({"id":1,"method":"ping"})"
                   "\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server->invalidateConsent(std::nullopt);
  EXPECT_TRUE(closedWithoutAByte(waiting));
  ::close(waiting);
  server.reset();

  startServer(std::make_shared<GatedConsent>(ConsentDecision::denied()));
  int denied = connectTo(path());
  sendAll(denied, R"({"id":1,"method":"ping"})"
                  "\n");
  EXPECT_TRUE(closedWithoutAByte(denied));
  ::close(denied);
  // One for the wait cut short by the invalidation, one for the denial.
  EXPECT_EQ(countLog("consent denied for pid " + std::to_string(::getpid())), 2);
}

TEST_F(ServerTest, InvalidationDropsTheReplyInFlight) {
  startServer(std::make_shared<GatedConsent>(allowAll()));
  std::vector<LocalAPITrace> traces;
  std::mutex m;
  server->setTraceObserver([&](const LocalAPITrace& t) {
    std::lock_guard lock(m);
    traces.push_back(t);
  });
  int fd = connectTo(path());
  sendAll(fd, R"({"id":1,"method":"tools/call","params":{"name":"slow"}})"
              "\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  server->invalidateConsent(std::nullopt);
  EXPECT_TRUE(closedWithoutAByte(fd));
  ::close(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  std::lock_guard lock(m);
  EXPECT_TRUE(traces.empty());
  // The tool did run; only its answer was dropped.
  EXPECT_EQ(registry->requests().size(), 1u);
}

TEST_F(ServerTest, InvalidatingOneClientLeavesOthers) {
  startServer(std::make_shared<GatedConsent>(allowAll()));
  int fd = connectTo(path());
  sendAll(fd, R"({"id":1,"method":"ping"})"
              "\n");
  readLines(fd, 1);
  server->invalidateConsent(std::string("/some/other/client"));
  sendAll(fd, R"({"id":2,"method":"ping"})"
              "\n");
  EXPECT_NE(readLines(fd, 1).find("\"id\":2"), std::string::npos);
  ::close(fd);
}

TEST_F(ServerTest, IdleConnectionsAreClosed) {
  startServer(std::make_shared<GatedConsent>(allowAll()), 8'000'000, 1);
  int fd = connectTo(path());
  sendAll(fd, R"({"id":1,"method":"ping"})"
              "\n");
  readLines(fd, 1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(closedWithoutAByte(fd, 8000));
  auto waited = std::chrono::steady_clock::now() - start;
  // A tick every second; cut off between one and two seconds after the last byte (more on a
  // loaded machine).
  EXPECT_GE(waited, std::chrono::milliseconds(700));
  EXPECT_LE(waited, std::chrono::milliseconds(6000));
  ::close(fd);
}

TEST_F(ServerTest, SocketFileLifecycle) {
  startServer(std::make_shared<GatedConsent>(allowAll()));
  struct stat st {};
  ASSERT_EQ(::lstat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second server on the same path refuses and leaves the first alone.
  LocalAPIServer second({path(), 100, 300, 4}, registry, std::make_shared<SameUserConsent>(),
                        nullptr, sampleStatus);
  try {
    second.start();
    FAIL() << "started twice on one path";
  } catch (const LocalAPIError& e) {
    EXPECT_EQ(e.description(),
              "local API protocol error: another process is already serving " + path());
  }
  EXPECT_NE(ask(R"({"id":1,"method":"ping"})").find("\"ok\":true"), std::string::npos);
  server->start();  // a second start does nothing
  server->stop();
  EXPECT_FALSE(server->isRunning());
  EXPECT_NE(::lstat(path().c_str(), &st), 0);
  server->start();
  EXPECT_NE(ask(R"({"id":1,"method":"ping"})").find("\"ok\":true"), std::string::npos);
}

TEST_F(ServerTest, ListeningSocketRefusesWhatIsNotAStaleSocket) {
  auto make = [&](const std::string& p) {
    return std::make_unique<LocalAPIServer>(LocalAPIConfig{p, 100, 300, 4}, registry,
                                            std::make_shared<SameUserConsent>(), nullptr,
                                            sampleStatus);
  };
  auto startError = [&](const std::string& p) -> std::string {
    try {
      make(p)->start();
      return "started";
    } catch (const LocalAPIError& e) {
      return e.description();
    }
  };
  // A regular file is left untouched.
  std::string file = folder.file("regular");
  { std::ofstream(file) << "keep me"; }
  EXPECT_EQ(startError(file),
            "local API protocol error: " + file + " exists and is not a socket; not replacing it");
  std::ifstream kept(file);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "keep me");
  std::filesystem::create_directory(folder.file("dir"));
  EXPECT_EQ(startError(folder.file("dir")), "local API protocol error: " + folder.file("dir") +
                                                " exists and is not a socket; not replacing it");
  // A stale socket is replaced.
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = UnixSocketAddress::make(folder.file("stale.sock"));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  EXPECT_EQ(startError(folder.file("stale.sock")), "started");
  // Path lengths: 103 bytes open, 104 do not.
  std::string base = folder.path() + "/";
  std::string p103 = base + std::string(103 - base.size(), 'q');
  std::string p104 = p103 + "q";
  EXPECT_EQ(startError(p103), "started");
  EXPECT_EQ(startError(p104),
            "local API protocol error: socket path is 104 bytes, the limit is 103: " + p104);
}

TEST_F(ServerTest, DescriptorExhaustionPausesAccepting) {
  server = std::make_unique<LocalAPIServer>(LocalAPIConfig{path(), 1000, 300, 8}, registry,
                                            std::make_shared<GatedConsent>(allowAll()), nullptr,
                                            sampleStatus);
  std::atomic<int> failures{1};
  server->setAcceptFunctionForTesting(
      [&](int fd) -> std::pair<int, int> {
        if (failures.exchange(0) == 1) return {-1, EMFILE};
        return LocalAPIServer::systemAccept(fd);
      },
      0.3);
  server->start();
  auto start = std::chrono::steady_clock::now();
  EXPECT_NE(ask(R"({"id":1,"method":"ping"})").find("\"ok\":true"), std::string::npos);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_EQ(countLog("accept failed out of file descriptors (errno 24)"), 1);
}

// ---- Dispatch with peers the test cannot be ------------------------------------------------

class Card : public ControlConfirmationPolicy {
 public:
  explicit Card(std::optional<bool> answer) : answer_(answer) {}
  std::optional<bool> confirm(const PeerInfo&, const std::string& tool,
                              const std::string& prompt) override {
    asked = tool + ": " + prompt;
    return answer_;
  }
  std::string asked;

 private:
  std::optional<bool> answer_;
};

TEST_F(ServerTest, ConfirmationByCallerAndCard) {
  PeerInfo cli;
  cli.pid = 10;
  cli.executablePath = "/usr/local/bin/tavrel";
  PeerInfo helper;
  helper.pid = 11;
  helper.executablePath = "/usr/bin/node /opt/agent/cli.js";
  helper.helperPath = "/x/tavrel-mcp";
  helper.clientPID = 12;
  EXPECT_EQ(RequestDispatcher::callerFor(cli), tools::ToolCaller::cli);
  EXPECT_EQ(RequestDispatcher::callerFor(helper), tools::ToolCaller::mcp);
  EXPECT_EQ(RequestDispatcher::callerFor(PeerInfo()), tools::ToolCaller::mcp);

  const std::string call =
      R"({"id":1,"method":"tools/call","params":{"name":"pause_capture","confirmed":true}})";
  auto resultOf = [&](const std::string& response) {
    return tools::encoded(*tools::decode(response).find("result")->find("result"));
  };
  auto dispatcher = [&](std::shared_ptr<ControlConfirmationPolicy> card) {
    return RequestDispatcher(registry, std::move(card), sampleStatus, [] { return int64_t{1}; });
  };
  ConsentDecision decision = allowAll(true);

  // The command line's word is taken as given.
  EXPECT_EQ(resultOf(dispatcher(nullptr).dispatch(call, cli, decision).response),
            R"({"kind":"success","payload":{},"summary":"ok"})");
  // An MCP client's is not: no card, declined, approved.
  std::string prompt = "Pause?";
  EXPECT_EQ(resultOf(dispatcher(nullptr).dispatch(call, helper, decision).response),
            tools::encoded(
                Wire::encode(ToolResult::needsConfirmation(prompt + DispatchTexts::noCardSuffix))));
  auto none = std::make_shared<Card>(std::nullopt);
  EXPECT_EQ(resultOf(dispatcher(none).dispatch(call, helper, decision).response),
            tools::encoded(
                Wire::encode(ToolResult::needsConfirmation(prompt + DispatchTexts::noCardSuffix))));
  auto declined = std::make_shared<Card>(false);
  EXPECT_EQ(resultOf(dispatcher(declined).dispatch(call, helper, decision).response),
            tools::encoded(Wire::encode(
                ToolResult::needsConfirmation(prompt + DispatchTexts::declinedSuffix))));
  EXPECT_EQ(declined->asked, "pause_capture: Pause?");
  auto approved = std::make_shared<Card>(true);
  auto outcome = dispatcher(approved).dispatch(call, helper, decision);
  EXPECT_EQ(resultOf(outcome.response), R"({"kind":"success","payload":{},"summary":"ok"})");
  EXPECT_EQ(outcome.dispatched, (Dispatched{"tools/call", "pause_capture", true}));

  // The calls' contexts: cli confirmed once; the helper's peer record names the client.
  std::vector<tools::ToolContext> contexts = registry->contexts();
  ASSERT_FALSE(contexts.empty());
  EXPECT_TRUE(contexts.front().confirmed);
  EXPECT_EQ(contexts.front().caller, tools::ToolCaller::cli);
  const tools::ToolContext& last = contexts.back();
  EXPECT_TRUE(last.confirmed);
  EXPECT_EQ(last.peer, (tools::ToolPeer{12, 11, "/usr/bin/node /opt/agent/cli.js", std::nullopt}));
  EXPECT_EQ(last.maxTextChars, 60000);
  EXPECT_EQ(last.client, "tester");
  EXPECT_TRUE(last.interactive);
  // "confirmed" that is not a boolean counts as false.
  dispatcher(approved).dispatch(
      R"({"id":1,"method":"tools/call","params":{"name":"search_memory","confirmed":"true"}})", cli,
      decision);
  EXPECT_FALSE(registry->requests().back().confirmed);
}

}  // namespace
}  // namespace tavrel::localapi
