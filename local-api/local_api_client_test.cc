// The socket client against raw servers on real Unix sockets, so that every reply, framing
// and failure shows exactly.
#include "local-api/local_api_client.h"

#include <gtest/gtest.h>

#include "local-api/blocking_socket_client.h"
#include "local-api/local_api_errors.h"
#include "local-api/testing.h"

namespace tavrel::localapi {
namespace {

using namespace testing;

int listenOn(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = UnixSocketAddress::make(path);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd, 8), 0);
  return fd;
}

// Serves one connection: reads the request line, then runs `behave` on the descriptor.
class RawServer {
 public:
  explicit RawServer(std::function<void(int)> behave) : listener_(listenOn(path())) {
    thread_ = std::thread([this, behave = std::move(behave)] {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      char c;
      while (::read(fd, &c, 1) == 1 && c != '\n') request_ += c;
      behave(fd);
      ::close(fd);
    });
  }
  ~RawServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string path() const { return folder_.file("app.sock"); }
  const std::string& request() const { return request_; }

 private:
  TempFolder folder_;
  int listener_;
  std::string request_;
  std::thread thread_;
};

std::function<void(int)> replyWith(std::string bytes) {
  return [bytes](int fd) { sendAll(fd, bytes); };
}

LocalAPIClient client(const std::string& path, double timeout = 2, size_t limit = 8'000'000) {
  return LocalAPIClient({path, limit, timeout, 64});
}

std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const LocalAPIError& e) {
    return e.description();
  }
  return "no error";
}

TEST(LocalAPIClient, SendsOneCompactRequestAndReadsTheResult) {
  RawServer server(replyWith("{\"id\":7,\"jsonrpc\":\"2.0\",\"result\":{\"ok\":true}}\nrest"));
  ToolJSON result = client(server.path()).send("ping", tools::object({{"p", "a/b"}}));
  EXPECT_EQ(tools::encoded(result), R"({"ok":true})");
  EXPECT_EQ(server.request(), R"({"id":1,"jsonrpc":"2.0","method":"ping","params":{"p":"a\/b"}})");
}

TEST(LocalAPIClient, ReplyShapes) {
  struct Case {
    std::string reply;
    std::string expected;
  };
  const Case cases[] = {
      {"{\"error\":{\"code\":-32601,\"message\":\"unknown method 'x'\"},\"result\":1}\n",
       "local API error -32601: unknown method 'x'"},
      {"{\"error\":{\"code\":12.0}}\n", "local API error 12: "},
      {"{\"error\":{\"code\":\"12\",\"message\":\"m\"}}\n", "local API error 0: m"},
      {"{\"error\":null}\n", "local API error 0: "},
      {"not json\n", "local API protocol error: response was not JSON"},
      {"{\"id\":1}\n", "local API protocol error: response has neither result nor error"},
      {"{\"result\":null}", "null"},
      {"", "local API protocol error: the server closed the connection without answering"},
  };
  for (const Case& c : cases) {
    RawServer server(replyWith(c.reply));
    std::string got;
    try {
      got = tools::encoded(client(server.path()).send("status", tools::object()));
    } catch (const LocalAPIError& e) {
      got = e.description();
    }
    EXPECT_EQ(got, c.expected) << c.reply;
  }
}

TEST(LocalAPIClient, TypedOperations) {
  {
    RawServer server(replyWith("{\"result\":null}\n"));
    EXPECT_EQ(errorOf([&] { client(server.path()).status(); }),
              "local API protocol error: could not read a StatusReport");
  }
  {
    RawServer server(replyWith(
        "{\"result\":{\"protocol_version\":\"1\",\"methods\":[\"ping\",3,\"status\"]}}\n"));
    auto [version, methods] = client(server.path()).capabilities();
    EXPECT_EQ(version, 0);
    EXPECT_EQ(methods, (std::vector<std::string>{"ping", "status"}));
  }
  {
    RawServer server(replyWith("{\"result\":{}}\n"));
    EXPECT_EQ(errorOf([&] { client(server.path()).toolCatalog(); }),
              "local API protocol error: tools/list result has no 'tools'");
  }
  {
    RawServer server(replyWith("{\"result\":{}}\n"));
    EXPECT_EQ(errorOf([&] { client(server.path()).callTool("x", tools::object(), false); }),
              "local API protocol error: tools/call result has no 'result'");
  }
  {
    RawServer server(
        replyWith("{\"result\":{\"result\":{\"kind\":\"failure\",\"code\":\"unknown_tool\","
                  "\"message\":\"m\"}}}\n"));
    tools::ToolResult r = client(server.path()).callTool("nope", tools::object(), true);
    EXPECT_EQ(r, tools::ToolResult::failure(tools::ToolErrorCode::unknownTool, "m"));
    EXPECT_EQ(
        server.request(),
        R"({"id":1,"jsonrpc":"2.0","method":"tools\/call","params":{"arguments":{},"confirmed":true,"name":"nope"}})");
  }
  {
    RawServer server(replyWith("{\"result\":{}}\n"));
    EXPECT_GE(client(server.path()).ping(), 0.0);
  }
}

TEST(LocalAPIClient, TransportFailures) {
  TempFolder folder;
  EXPECT_EQ(errorOf([&] { client(folder.file("none.sock")).ping(); }),
            "Tavrel.app is not running (no socket at the configured path)");
  EXPECT_EQ(errorOf([&] { client(folder.file("file/x.sock")).ping(); }),
            "Tavrel.app is not running (no socket at the configured path)");
  // A socket file nobody listens on.
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = UnixSocketAddress::make(folder.file("stale.sock"));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  EXPECT_EQ(errorOf([&] { client(folder.file("stale.sock")).ping(); }),
            "the Tavrel socket exists but nothing is listening");
  std::string longPath = "/tmp/" + std::string(99, 'p');
  EXPECT_EQ(errorOf([&] { client(longPath).ping(); }),
            "local API protocol error: socket path is 104 bytes, the limit is 103: " + longPath);
}

TEST(LocalAPIClient, TimeoutsBoundEachWait) {
  {
    RawServer server([](int fd) { readLines(fd, 1, 3000); });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(errorOf([&] { client(server.path(), 0.3).ping(); }),
              "the Tavrel local API did not answer in time");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  {
    // A byte every 250 ms keeps a 1 s exchange going past 1 s.
    RawServer server([](int fd) {
      for (char c : std::string("{\"result\":1}")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        sendAll(fd, std::string(1, c));
      }
      sendAll(fd, "\n");
    });
    EXPECT_EQ(tools::encoded(client(server.path(), 1.0).send("ping", tools::object())), "1");
  }
}

TEST(LocalAPIClient, ReplyLimit) {
  const std::string exact = "{\"result\":\"" + std::string(87, 'x') + "\"}";  // 100 bytes
  ASSERT_EQ(exact.size(), 100u);
  {
    RawServer server(replyWith(exact + "\n"));
    EXPECT_NO_THROW(client(server.path(), 2, 100).send("ping", tools::object()));
  }
  for (std::string reply : {exact + " \n", exact + "  "}) {
    RawServer server(replyWith(reply));
    EXPECT_EQ(errorOf([&] { client(server.path(), 2, 100).send("ping", tools::object()); }),
              "local API protocol error: response exceeds maxFrameBytes");
  }
}

}  // namespace
}  // namespace tavrel::localapi
