#include "llm/http_transport.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "llm/curl_session.h"
#include "llm/gateway_test_support.h"
#include "platform/clock.h"
#include "platform/platform_errors.h"

namespace tavrel::llm {
namespace {

using namespace std::chrono_literals;
using testing::GatewayReply;
using testing::LogCapture;
using testing::StandInGateway;

HTTPResponse withRetryAfter(std::optional<std::string> value) {
  HTTPResponse r;
  r.status = 429;
  if (value) r.headers.add("retry-after", *value);
  return r;
}

TEST(HTTPTransport, RetryAfter) {
  // Sun, 06 Nov 1994 08:49:37 GMT is 784111777 seconds after 1970.
  platform::FixedWallClock clock(784111777.0 - 60);
  platform::setWallClockForTesting(&clock);
  struct Case {
    std::optional<std::string> header;
    std::optional<double> seconds;
  };
  const Case cases[] = {
      {"120", 120},
      {" 7 \t", 7},
      {"2.5", 2.5},
      {"-4", -4},
      {"+3", 3},
      {"1e3", 1000},
      {".5", 0.5},
      {"soon", std::nullopt},
      {"", std::nullopt},
      {"0x10", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"--1", std::nullopt},
      {"1 2", std::nullopt},
      {std::nullopt, std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT", 60},
      {"Sun, 06 Nov 1994 08:48:37 GMT", 0},
      {"Sun, 06 Nov 1994 08:00:00 GMT", 0},
      {"06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT trailing", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HTTPTransport::retryAfter(withRetryAfter(c.header)), c.seconds)
        << c.header.value_or("<none>");
  platform::setWallClockForTesting(nullptr);
}

TEST(HTTPTransport, MapTransportError) {
  struct Case {
    std::exception_ptr error;
    LLMError mapped;
  };
  const Case cases[] = {
      {std::make_exception_ptr(LLMError::rateLimited(3)), LLMError::rateLimited(3)},
      {std::make_exception_ptr(Cancelled()), LLMError::cancelled()},
      {std::make_exception_ptr(URLError(URLError::cancelled)), LLMError::cancelled()},
      {std::make_exception_ptr(URLError(URLError::timedOut)), LLMError::transport("-1001")},
      {std::make_exception_ptr(URLError(URLError::unknown)), LLMError::transport("-1")},
      {std::make_exception_ptr(DecodingError(DecodingError::Kind::dataCorrupted, {}, "x")),
       LLMError::transport("DecodingError")},
      {std::make_exception_ptr(std::runtime_error("secret text")),
       LLMError::transport("std::runtime_error")},
      {std::make_exception_ptr(42), LLMError::transport("unknown")},
  };
  for (const auto& c : cases) EXPECT_EQ(HTTPTransport::mapTransportError(c.error), c.mapped);
}

TEST(HTTPTransport, CurlResultCodes) {
  struct Case {
    CURLcode code;
    int urlError;
  };
  const Case cases[] = {
      {CURLE_OPERATION_TIMEDOUT, -1001}, {CURLE_COULDNT_RESOLVE_HOST, -1003},
      {CURLE_COULDNT_CONNECT, -1004},    {CURLE_RECV_ERROR, -1005},
      {CURLE_PARTIAL_FILE, -1005},       {CURLE_GOT_NOTHING, -1005},
      {CURLE_SSL_CONNECT_ERROR, -1200},  {CURLE_PEER_FAILED_VERIFICATION, -1202},
      {CURLE_UNSUPPORTED_PROTOCOL, -1},  {CURLE_URL_MALFORMAT, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CurlSession::urlErrorCode(c.code), c.urlError) << c.code;
}

HTTPRequest requestTo(const std::string& url, std::string method = "GET", double timeout = 10) {
  HTTPRequest r;
  r.url = url;
  r.method = std::move(method);
  r.timeout = timeout;
  return r;
}

TEST(HTTPTransport, EveryStatusComesBackWithOneLogLine) {
  StandInGateway gateway;
  gateway.script("POST", "/x", {GatewayReply::json(500, R"({"error":"boom"})")});
  gateway.script("GET", "/empty", {GatewayReply::json(204, "")});
  HTTPTransport transport(CurlSession::make(), true);
  LogCapture log;
  HTTPRequest post = requestTo(gateway.baseURL() + "/x", "POST");
  post.body = "{}";
  HTTPTransport::RawReply reply = transport.sendRaw(post, "model-7", {});
  EXPECT_EQ(reply.response.status, 500);
  EXPECT_EQ(reply.body, R"({"error":"boom"})");
  EXPECT_EQ(reply.response.value("content-TYPE"), "application/json");
  HTTPRequest unnamed = requestTo(gateway.baseURL() + "/empty", "");
  EXPECT_EQ(transport.sendRaw(unnamed, "m", {}).response.status, 204);
  std::vector<std::string> lines = log.take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("llm: http POST status=500 model=model-7 bytes=16 ms="))
      << lines[0];
  EXPECT_TRUE(lines[1].starts_with("llm: http ? status=204 model=m bytes=0 ms=")) << lines[1];
  // A method left empty goes out as GET.
  EXPECT_EQ(gateway.requests().back().method, "GET");
}

TEST(HTTPTransport, TransportFailures) {
  StandInGateway gateway;
  gateway.script("GET", "/stall", {GatewayReply::stalled()});
  GatewayReply cut = GatewayReply::json(200, std::string(5000, 'x'));
  cut.closeAfter = 100;
  gateway.script("GET", "/cut", {cut});
  gateway.script("GET", "/moved",
                 {GatewayReply::json(302, "", {{"Location", gateway.baseURL() + "/other"}})});
  HTTPTransport transport(HTTPSession::shared(), false);

  // The time-out limits the whole exchange.
  LLMError timedOut = testing::errorOf(
      [&] { transport.sendRaw(requestTo(gateway.baseURL() + "/stall", "GET", 0.3), "m", {}); });
  EXPECT_EQ(timedOut, LLMError::transport("-1001"));
  // A body cut short.
  EXPECT_EQ(
      testing::errorOf([&] { transport.sendRaw(requestTo(gateway.baseURL() + "/cut"), "m", {}); }),
      LLMError::transport("-1005"));
  // Nobody listening.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  ::close(fd);
  EXPECT_EQ(testing::errorOf([&] { transport.sendRaw(requestTo(closed), "m", {}); }),
            LLMError::transport("-1004"));
  // Redirects come back as they are; nothing follows them.
  EXPECT_EQ(transport.sendRaw(requestTo(gateway.baseURL() + "/moved"), "m", {}).response.status,
            302);
  // A header value cannot add header lines of its own; nothing is sent.
  size_t before = gateway.requests().size();
  HTTPRequest injected = requestTo(gateway.baseURL() + "/x");
  injected.headers.set("X-Note", "a\r\nX-Injected: 1");
  EXPECT_EQ(testing::errorOf([&] { transport.sendRaw(injected, "m", {}); }),
            LLMError::transport("-1"));
  EXPECT_EQ(gateway.requests().size(), before);
}

TEST(HTTPTransport, AStopEndsTheExchangeAtOnce) {
  StandInGateway gateway;
  gateway.script("GET", "/stall", {GatewayReply::stalled()});
  HTTPTransport transport(HTTPSession::shared(), false);
  std::stop_source stop;
  auto started = std::chrono::steady_clock::now();
  auto call = std::async(std::launch::async, [&] {
    return testing::errorOf(
        [&] { transport.sendRaw(requestTo(gateway.baseURL() + "/stall"), "m", stop.get_token()); });
  });
  std::this_thread::sleep_for(200ms);
  auto stopped = std::chrono::steady_clock::now();
  stop.request_stop();
  LLMError e = call.get();
  auto ended = std::chrono::steady_clock::now();
  EXPECT_EQ(e, LLMError::cancelled());
  EXPECT_LT(ended - stopped, 100ms);
  EXPECT_GE(ended - started, 200ms);
}

TEST(HTTPTransport, TheLastOwningCopyInvalidatesTheSession) {
  StandInGateway gateway;
  gateway.script("GET", "/stall", {GatewayReply::stalled()});
  std::shared_ptr<CurlSession> session = CurlSession::make();
  std::optional<HTTPTransport> first(std::in_place, session, true);
  std::optional<HTTPTransport> second = first;
  EXPECT_TRUE(second->ownsSession());
  HTTPTransport borrowed(session, false);

  first.reset();
  EXPECT_EQ(
      borrowed.sendRaw(requestTo(gateway.baseURL() + "/v1/engine/status"), "m", {}).response.status,
      200);
  // A transfer in flight when the last owner goes is cancelled; later ones are refused.
  auto inFlight = std::async(std::launch::async, [&] {
    return testing::errorOf(
        [&] { borrowed.sendRaw(requestTo(gateway.baseURL() + "/stall"), "m", {}); });
  });
  while (gateway.requests().size() < 2) std::this_thread::sleep_for(5ms);
  second.reset();
  EXPECT_EQ(inFlight.get(), LLMError::cancelled());
  EXPECT_EQ(testing::errorOf([&] {
              borrowed.sendRaw(requestTo(gateway.baseURL() + "/v1/engine/status"), "m", {});
            }),
            LLMError::cancelled());
  // A session that nobody owns is never invalidated.
  { HTTPTransport notOwning(HTTPSession::shared(), false); }
  EXPECT_EQ(HTTPTransport(HTTPSession::shared(), false)
                .sendRaw(requestTo(gateway.baseURL() + "/v1/engine/status"), "m", {})
                .response.status,
            200);
}

}  // namespace
}  // namespace tavrel::llm
