// `tavrel-mcp` and the app's socket end to end: the built program under an agent's hand,
// the app host stand-in (tests/helpers/app_host.cc) serving the real socket server, raw
// socket clients, curl against MCP over HTTP, and clients under another user id.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "local-api/mcp_setup.h"
#include "local-api/testing.h"
#include "platform/json.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/live_process.h"
#include "tools/tool_json.h"

namespace tavrel::e2e {
namespace {

using namespace std::chrono_literals;

const std::string& mcp() {
  static const std::string path = built("mcp/tavrel-mcp");
  return path;
}

// The app host on "tavrel.sock" in a fresh folder.
class Host {
 public:
  explicit Host(std::vector<std::string> options = {}, std::string folder = "") {
    socket_ = (folder.empty() ? dir_.path() : folder) + "/tavrel.sock";
    std::vector<std::string> argv = {built("tests/tavrel-test-app-host"), "--socket", socket_};
    argv.insert(argv.end(), options.begin(), options.end());
    process_ = std::make_unique<LiveProcess>(argv);
    auto ready = process_->waitFor([this](const std::string& l) {
      if (l.rfind("http-port ", 0) == 0) port_ = std::stoi(l.substr(10));
      return l == "ready";
    });
    EXPECT_TRUE(ready) << process_->errorOutput();
  }
  const std::string& socket() const { return socket_; }
  int port() const { return port_; }
  LiveProcess& process() { return *process_; }
  void command(const std::string& c) { process_->write(c + "\n"); }
  bool saw(const std::string& prefix, std::chrono::milliseconds timeout = 5s) {
    return process_->waitForPrefix(prefix, timeout).has_value();
  }
  int count(const std::string& text) const {
    int n = 0;
    for (const auto& l : process_->allLines()) n += l.find(text) != std::string::npos;
    return n;
  }

 private:
  TempDir dir_;
  std::string socket_;
  int port_ = 0;
  std::unique_ptr<LiveProcess> process_;
};

// `tavrel-mcp` with its standard input and output as pipes.
class Agent {
 public:
  Agent(const std::string& socket, std::vector<std::string> options = {}) {
    std::vector<std::string> argv = {mcp(), "--socket", socket};
    argv.insert(argv.end(), options.begin(), options.end());
    process_ = std::make_unique<LiveProcess>(argv);
  }
  void send(const std::string& line) { process_->write(line + "\n"); }
  // The reply with this id.
  // The reply with this id, whenever it came (replies arrive in the order they finish).
  json::Value reply(int id, std::chrono::milliseconds timeout = 10s) {
    std::string key = "\"id\":" + std::to_string(id) + ",";
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const std::string& l : process_->allLines()) {
        if (l.find(key) != std::string::npos) return json::parse(l);
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no reply " << id << "; stderr: " << process_->errorOutput();
    return json::Value();
  }
  LiveProcess& process() { return *process_; }

 private:
  std::unique_ptr<LiveProcess> process_;
};

std::string textOf(const json::Value& reply) {
  const json::Value* result = reply.find("result");
  const json::Value* content = result ? result->find("content") : nullptr;
  if (!content || !content->isArray() || content->asArray().empty()) return "<no text>";
  const json::Value* text = content->asArray()[0].find("text");
  return text && text->isString() ? text->asString() : "<no text>";
}

// ---- The program's command line -------------------------------------------------------------

TEST(TavrelMCPCommandLine, HelpVersionAndUsageErrors) {
  RunOptions env;
  env.env["TAVREL_SUPPORT_DIR"] = "/tmp/mcp-support";
  setenv("TAVREL_SUPPORT_DIR", "/tmp/mcp-support", 1);
  const std::string help = localapi::MCPSetup::help("0.1.0") + "\n";
  unsetenv("TAVREL_SUPPORT_DIR");
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"--version"}, 0, "0.1.0\n", ""},
      {{"--version", "--bogus"}, 0, "0.1.0\n", ""},
      {{"--help"}, 0, help, ""},
      {{"-h"}, 0, help, ""},
      {{"--socket", "x", "--help"}, 0, help, ""},
      {{"--socket"},
       2,
       "",
       "tavrel-mcp: --socket needs a path\ntavrel-mcp: Try 'tavrel-mcp --help'.\n"},
      {{"-x"}, 2, "", "tavrel-mcp: unknown option '-x'\ntavrel-mcp: Try 'tavrel-mcp --help'.\n"},
      {{"--bogus", "--version"},
       2,
       "",
       "tavrel-mcp: unknown option '--bogus'\ntavrel-mcp: Try 'tavrel-mcp --help'.\n"},
      {{"serve"},
       2,
       "",
       "tavrel-mcp: unknown option 'serve'\ntavrel-mcp: Try 'tavrel-mcp --help'.\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run(mcp(), c.args, env);
    EXPECT_EQ(r.exitCode, c.exit) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
  EXPECT_TRUE(help.starts_with("tavrel-mcp 0.1.0 \u2014 MCP stdio server"));
  EXPECT_NE(help.find("Default: /tmp/mcp-support/tavrel.sock\n"), std::string::npos);
}

TEST(TavrelMCPCommandLine, LineDisciplineWithoutTheApp) {
  TempDir dir;
  std::string oversized =
      "{\"id\":1,\"method\":\"ping\",\"params\":\"" + std::string(8'000'000, 'x') + "\"}";
  RunOptions options;
  options.input = "\n \t\n\xC2\xA0\xE3\x80\x80\n" + oversized + "\n" +
                  "  {\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\r\n" +
                  "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}";
  RunResult r = run(mcp(), {"--socket", dir.file("none.sock")}, options);
  EXPECT_EQ(r.exitCode, 0);
  // The over-long line is answered as it passes the limit, before the next lines are read;
  // the two requests after it are handled side by side and answered in either order.
  const std::string oversize =
      "{\"error\":{\"code\":-32000,\"message\":\"request exceeds maxFrameBytes "
      "(8000000)\"},\"id\":null,"
      "\"jsonrpc\":\"2.0\"}\n";
  const std::string two = "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n";
  const std::string three = "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{}}\n";
  EXPECT_TRUE(r.out == oversize + two + three || r.out == oversize + three + two) << r.out;
  EXPECT_EQ(r.err, "tavrel-mcp: connected to " + dir.file("none.sock") + "\n");
}

// ---- tavrel-mcp against the host ------------------------------------------------------------

TEST(TavrelMCP, RelaysToolsAndKeepsSlowCallsFromHoldingBackOthers) {
  Host host;
  Agent agent(host.socket());
  agent.send(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"slow_echo","arguments":{"ms":1500}}})");
  agent.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  agent.send(
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"get_call","arguments":{"id":7}}})");
  EXPECT_EQ(tools::encoded(agent.reply(2)), R"({"id":2,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(textOf(agent.reply(3)), "not_found: get_call: no calls row with id 7");
  EXPECT_EQ(textOf(agent.reply(1)), R"({"slept_ms":1500})");
  // The slow call's reply came last.
  std::vector<std::string> lines = agent.process().allLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[2].find("\"id\":1,"), std::string::npos);
  // The client behind the helper is the test program: caller mcp, its name as label.
  EXPECT_TRUE(host.saw("invoke tool=slow_echo caller=mcp confirmed=0 client=e2e_tests"));
}

TEST(TavrelMCP, StandardInputClosedMidCallStillGetsTheReply) {
  Host host;
  Agent agent(host.socket());
  agent.send(
      R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"slow_echo","arguments":{"ms":800}}})");
  agent.process().closeInput();
  EXPECT_EQ(textOf(agent.reply(9)), R"({"slept_ms":800})");
  EXPECT_EQ(agent.process().waitExit(5s), 0);
}

TEST(TavrelMCP, AllowControlAndTheConfirmationCard) {
  for (std::string card : {"approve", "decline", "none", ""}) {
    std::vector<std::string> options = {"--control"};
    if (!card.empty()) {
      options.push_back("--card");
      options.push_back(card);
    }
    Host host(options);
    Agent agent(host.socket(), {"--allow-control"});
    agent.send(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"pause_capture"}})");
    std::string text = textOf(agent.reply(1));
    // The host shows the card before it answers, but its line can reach this test after the
    // reply did.
    if (!card.empty()) {
      EXPECT_TRUE(host.saw("confirm tool=pause_capture")) << card;
    }
    if (card == "approve") {
      EXPECT_EQ(text, R"({"paused":true})");
      EXPECT_TRUE(host.saw("invoke tool=pause_capture caller=mcp confirmed=1"));
    } else {
      std::string suffix = card == "decline"
                               ? " Tavrel did not run it: the user declined in the app."
                               : " Tavrel did not run it. A control tool over MCP";
      EXPECT_TRUE(text.starts_with("Pause capture for 30 minutes?" + suffix))
          << card << ": " << text;
      EXPECT_NE(text.find("\n\n--allow-control asked Tavrel to run this"), std::string::npos);
      EXPECT_EQ(host.count("confirmed=1"), 0);
    }
    EXPECT_EQ(host.count("confirm tool=pause_capture"), card.empty() ? 0 : 1);
  }
}

TEST(TavrelMCP, CommandLineCallerIsTrustedWithItsOwnWord) {
  Host host({"--card", "approve"});
  RunResult r = run(built("cli/tavrel"), {"bench-pack", "--socket", host.socket()});
  EXPECT_TRUE(host.saw("invoke tool=bench_pack caller=cli confirmed=0 client=tavrel")) << r.err;
  EXPECT_EQ(host.count("confirm tool="), 0);
}

TEST(TavrelMCP, PeerIdentityThroughShellEnvAndNode) {
  if (access("/usr/bin/node", X_OK) != 0) GTEST_SKIP() << "no node here";
  Host host;
  TempDir dir;
  std::string script = dir.file("agent.js");
  writeFile(script,
            "const {spawn} = require('child_process');\n"
            "const child = spawn('/bin/sh', ['-c', 'env \"$0\" --socket \"$1\"; :', "
            "process.argv[2], process.argv[3]],\n"
            "                    {stdio: ['pipe', 'pipe', 'inherit']});\n"
            "child.stdout.on('data', d => { process.stdout.write(d); child.stdin.end(); });\n"
            "child.stdin.write(JSON.stringify({jsonrpc: '2.0', id: 1, method: 'tools/call',\n"
            "  params: {name: 'search_memory', arguments: {query: 'x'}}}) + '\\n');\n");
  RunResult r = run("/usr/bin/node", {script, mcp(), host.socket()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  json::Value reply = json::parse(r.out);
  json::Value payload = json::parse(textOf(reply));
  EXPECT_EQ(payload.find("client")->asString(), "agent.js");
  EXPECT_EQ(payload.find("peer")->find("executable_path")->asString(), "/usr/bin/node " + script);
  EXPECT_TRUE(host.saw("decide pid="));
  EXPECT_EQ(host.count("path=/usr/bin/node " + script), 1);
}

// ---- Raw sockets on the host ------------------------------------------------------------------

using localapi::testing::closedWithoutAByte;
using localapi::testing::connectTo;
using localapi::testing::readLines;
using localapi::testing::sendAll;

TEST(HostSocket, LimitAndOversizeThenPing) {
  Host host({"--frame-limit", "64"});
  const std::string atLimit =
      R"({"id":1,"method":"ping","params":{"pad":")" + std::string(20, 'p') + "\"}}";
  ASSERT_EQ(atLimit.size(), 64u);
  int fd = connectTo(host.socket());
  sendAll(fd, atLimit + "\n");
  EXPECT_NE(readLines(fd, 1).find("\"ok\":true"), std::string::npos);
  std::string over = atLimit;
  over.insert(over.size() - 2, "p");
  sendAll(fd, over + "\n" + R"({"id":2,"method":"ping"})" + "\n\n");
  std::string replies = readLines(fd, 2);
  EXPECT_TRUE(
      replies.starts_with("{\"error\":{\"code\":-32000,\"message\":\"request exceeds maxFrameBytes "
                          "(64)\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n"))
      << replies;
  EXPECT_NE(replies.find("\"id\":2"), std::string::npos);
  sendAll(fd, "   \n");
  EXPECT_EQ(
      readLines(fd, 1),
      "{\"error\":{\"code\":-32700,\"message\":\"not JSON\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n");
  close(fd);
}

TEST(HostSocket, CapIsLoggedOnce) {
  Host host({"--cap", "1"});
  int first = connectTo(host.socket());
  sendAll(first, "{\"id\":1,\"method\":\"ping\"}\n");
  readLines(first, 1);
  for (int i = 0; i < 3; ++i) {
    int extra = connectTo(host.socket());
    EXPECT_TRUE(closedWithoutAByte(extra));
    close(extra);
  }
  close(first);
  EXPECT_TRUE(host.saw("log localapi.server: refusing connections: 1 already open"));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(host.count("refusing connections"), 1);
}

TEST(HostSocket, ClientUnderAnotherUserIsClosedWithoutAByte) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0 ||
      access("/usr/bin/python3", X_OK) != 0) {
    GTEST_SKIP() << "needs root, setpriv and /usr/bin/python3";
  }
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  Host host({"--socket-mode", "0666"}, dir.path());
  RunResult r = run("/usr/bin/setpriv",
                    {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                     "import socket,sys\n"
                     "s=socket.socket(socket.AF_UNIX)\n"
                     "s.connect(sys.argv[1])\n"
                     "try:\n"
                     "  s.sendall(b'{\"id\":1,\"method\":\"ping\"}\\n')\n"
                     "  data=s.recv(100)\n"
                     "except (BrokenPipeError, ConnectionResetError):\n"
                     "  data=b''\n"
                     "print(repr(data))\n",
                     host.socket()});
  EXPECT_EQ(r.out, "b''\n") << r.err;
  EXPECT_TRUE(host.saw("log localapi.server: rejected pid "));
  EXPECT_EQ(host.count("decide pid="), 0);
}

TEST(HostSocket, InvalidationDropsTheReplyInFlight) {
  Host host;
  int fd = connectTo(host.socket());
  sendAll(fd,
          R"({"id":1,"method":"tools/call","params":{"name":"slow_echo","arguments":{"ms":700}}})"
          "\n");
  ASSERT_TRUE(host.saw("invoke tool=slow_echo"));
  host.command("invalidate");
  EXPECT_TRUE(closedWithoutAByte(fd));
  close(fd);
  std::this_thread::sleep_for(900ms);
  EXPECT_EQ(host.count("trace method=tools/call tool=slow_echo"), 0);
}

// ---- MCP over HTTP with curl and raw TCP -------------------------------------------------------

std::string curl(int port, std::vector<std::string> extra, const std::string& body = "") {
  std::vector<std::string> args = {"-s", "-i", "--http1.1", "-X", "POST"};
  args.insert(args.end(), extra.begin(), extra.end());
  if (!body.empty() || std::find(extra.begin(), extra.end(), "--data-binary") == extra.end()) {
    args.push_back("--data-binary");
    args.push_back(body);
  }
  args.push_back("http://127.0.0.1:" + std::to_string(port) + "/mcp");
  RunOptions options;
  options.env["no_proxy"] = "*";
  return run("/usr/bin/curl", args, options).out;
}

std::string response(int status, const std::string& reason, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: application/json\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

TEST(MCPOverHTTP, RefusalMatrixWithCurl) {
  if (access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "no curl";
  Host host({"--http-token", "t0k3n", "--http-max-body", "200"});
  ASSERT_GT(host.port(), 0);
  const std::string ping = R"({"jsonrpc":"2.0","id":5,"method":"ping"})";
  const std::string auth = "Authorization: Bearer t0k3n";
  struct Case {
    std::vector<std::string> options;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {{"-H", auth}, ping, response(200, "OK", R"({"id":5,"jsonrpc":"2.0","result":{}})")},
      {{"-H", "authorization: BEARER t0k3n"},
       ping,
       response(200, "OK", R"({"id":5,"jsonrpc":"2.0","result":{}})")},
      {{"-H", auth},
       R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
       response(202, "Accepted", "")},
      {{"-H", auth, "-H", "Origin: http://localhost"},
       ping,
       response(403, "Forbidden", R"({"error":"browser_origin"})")},
      {{"-H", auth, "-X", "GET"},
       "",
       response(405, "Method Not Allowed", R"({"error":"bad_method"})")},
      {{"-X", "OPTIONS"}, "", response(405, "Method Not Allowed", R"({"error":"bad_method"})")},
      {{}, ping, response(401, "Unauthorized", R"({"error":"no_token"})")},
      {{"-H", "Authorization: Bearer"},
       ping,
       response(401, "Unauthorized", R"({"error":"no_token"})")},
      {{"-H", "Authorization: Basic t0k3n"},
       ping,
       response(401, "Unauthorized", R"({"error":"no_token"})")},
      {{"-H", "Authorization: Bearer wrong"},
       ping,
       response(401, "Unauthorized", R"({"error":"bad_token"})")},
      {{"-H", auth},
       std::string(201, ' '),
       response(413, "Payload Too Large", R"({"error":"too_large"})")},
      {{"-H", auth},
       std::string(188, ' ') + ping.substr(0, 12),
       response(200, "OK",
                R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})")},
      {{"-H", auth},
       "not json",
       response(200, "OK",
                R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})")},
      {{"-H", auth}, "\"\xFF\"", response(400, "Bad Request", R"({"error":"malformed"})")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(curl(host.port(), c.options, c.body), c.expected)
        << c.options.size() << " " << c.body.substr(0, 20);
  }
  EXPECT_TRUE(host.saw("log http: refused an HTTP request: bad_token"));
  EXPECT_EQ(host.count("t0k3n"), 0);
}

int connectTCP(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string readAll(int fd, int timeoutMs = 5000) { return readLines(fd, 1 << 20, timeoutMs); }

TEST(MCPOverHTTP, BodiesAreTakenExactlyAsAnnounced) {
  Host host({"--http-token", "t", "--http-max-body", "100", "--http-timeout", "1"});
  const std::string head = "POST /mcp HTTP/1.1\r\nAuthorization: Bearer t\r\n";
  const std::string ping = R"({"id":1,"method":"ping"})";
  struct Case {
    std::string request;
    bool closeAfter;
    std::string expected;
  };
  const Case cases[] = {
      // Bytes past Content-Length are not passed on.
      {head + "Content-Length: " + std::to_string(ping.size()) + "\r\n\r\n" + ping + "garbage",
       false, response(200, "OK", R"({"id":1,"jsonrpc":"2.0","result":{}})")},
      // Too large: refused on the head, before any body.
      {head + "Content-Length: 101\r\n\r\n", false,
       response(413, "Payload Too Large", R"({"error":"too_large"})")},
      // No Content-Length.
      {head + "\r\n" + ping, false, response(400, "Bad Request", R"({"error":"malformed"})")},
      // The peer stops before the whole body.
      {head + "Content-Length: 50\r\n\r\n" + ping, true,
       response(400, "Bad Request", R"({"error":"malformed"})")},
      // A head that never completes.
      {"POST /mcp HTTP/1.1\r\nAuthorization: Bear", true,
       response(400, "Bad Request", R"({"error":"malformed"})")},
      {"POST\r\n\r\n", false, response(400, "Bad Request", R"({"error":"malformed"})")},
  };
  for (const Case& c : cases) {
    int fd = connectTCP(host.port());
    sendAll(fd, c.request);
    if (c.closeAfter) shutdown(fd, SHUT_WR);
    EXPECT_EQ(readAll(fd), c.expected) << c.request;
    close(fd);
  }
  // A request that is not in within the deadline: closed without an answer.
  int slow = connectTCP(host.port());
  sendAll(slow, head + "Content-Length: 50\r\n\r\n{");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(readAll(slow, 8000), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
  close(slow);
}

TEST(MCPOverHTTP, ConnectionCap) {
  Host host({"--http-token", "t", "--http-cap", "2"});
  int a = connectTCP(host.port());
  int b = connectTCP(host.port());
  std::this_thread::sleep_for(200ms);
  for (int i = 0; i < 2; ++i) {
    int extra = connectTCP(host.port());
    EXPECT_EQ(readAll(extra, 3000), "");
    close(extra);
  }
  EXPECT_TRUE(host.saw("log http: refusing HTTP connections: 2 already open"));
  EXPECT_EQ(host.count("refusing HTTP connections"), 1);
  close(a);
  close(b);
  std::this_thread::sleep_for(300ms);
  int c = connectTCP(host.port());
  const std::string ping = R"({"id":1,"method":"ping"})";
  sendAll(c, "POST / HTTP/1.1\r\nAuthorization: Bearer t\r\nContent-Length: " +
                 std::to_string(ping.size()) + "\r\n\r\n" + ping);
  EXPECT_EQ(readAll(c), response(200, "OK", R"({"id":1,"jsonrpc":"2.0","result":{}})"));
  close(c);
}

}  // namespace
}  // namespace tavrel::e2e
