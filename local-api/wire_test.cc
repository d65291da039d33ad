// The codecs of the socket's wire, the line framing and the HTTP request reader.
#include "local-api/wire.h"

#include <gtest/gtest.h>

#include "local-api/http_request.h"
#include "local-api/line_buffer.h"
#include "local-api/local_api_errors.h"

namespace tavrel::localapi {
namespace {

using tools::decode;
using tools::ToolResult;

std::string protocolText(const std::function<void()>& f) {
  try {
    f();
  } catch (const LocalAPIError& e) {
    return e.description();
  }
  return "no error";
}

TEST(Wire, ToolResultsRoundTrip) {
  for (const ToolResult& r :
       {ToolResult::success(decode(R"({"a":[1,"x/y"]})"), "sum"),
        ToolResult::success(ToolJSON(), ""), ToolResult::needsConfirmation("Sure?"),
        ToolResult::failure(tools::ToolErrorCode::notBuiltYet, "later")}) {
    EXPECT_EQ(Wire::decodeToolResult(Wire::encode(r)), r);
  }
  EXPECT_EQ(tools::encoded(Wire::encode(ToolResult::failure(tools::ToolErrorCode::storage, "m"))),
            R"({"code":"storage","kind":"failure","message":"m"})");
}

TEST(Wire, ToolResultReadingFailuresAndDefaults) {
  struct Case {
    const char* json;
    const char* expected;  // the error text, or the re-encoded result
  };
  const Case cases[] = {
      {R"({})", "local API protocol error: unknown tool result kind 'nil'"},
      {R"({"kind":7})", "local API protocol error: unknown tool result kind 'nil'"},
      {R"({"kind":"done"})", "local API protocol error: unknown tool result kind 'done'"},
      {R"({"kind":"success"})", "local API protocol error: success result has no payload"},
      {R"({"kind":"success","payload":null})", R"({"kind":"success","payload":null,"summary":""})"},
      {R"({"kind":"failure","code":"nope","message":"m"})",
       R"({"code":"internal_error","kind":"failure","message":"m"})"},
      {R"({"kind":"failure","code":3})",
       R"({"code":"internal_error","kind":"failure","message":""})"},
      {R"({"kind":"needs_confirmation"})", R"({"kind":"needs_confirmation","prompt":""})"},
  };
  for (const Case& c : cases) {
    std::string got;
    try {
      got = tools::encoded(Wire::encode(Wire::decodeToolResult(decode(c.json))));
    } catch (const LocalAPIError& e) {
      got = e.description();
    }
    EXPECT_EQ(got, c.expected) << c.json;
  }
}

TEST(Wire, StatusReport) {
  StatusReport r{"1.2", true, false, std::nullopt, true, 10, 3, 99};
  EXPECT_EQ(tools::encoded(Wire::encode(r)),
            R"({"app_version":"1.2","capturing":true,"heartbeat_at":99,"paused":false,)"
            R"("permission_granted":true,"session_count":3,"snapshot_count":10})");
  EXPECT_EQ(Wire::decodeStatusReport(Wire::encode(r)), r);
  ToolJSON noTimes = decode(
      R"({"app_version":"1","capturing":true,"paused":false,)"
      R"("permission_granted":true,"session_count":3,"snapshot_count":10,"paused_until":null})");
  EXPECT_EQ(Wire::decodeStatusReport(noTimes).pausedUntil, std::nullopt);
  ToolJSON missing = decode(R"({"app_version":"1","capturing":true,"paused":false,)"
                            R"("permission_granted":true,"session_count":3})");
  EXPECT_EQ(protocolText([&] { Wire::decodeStatusReport(missing); }),
            "local API protocol error: could not read a StatusReport");
  EXPECT_EQ(protocolText([&] { Wire::decodeStatusReport(ToolJSON()); }),
            "local API protocol error: could not read a StatusReport");
}

TEST(Wire, Definitions) {
  ToolJSON list = decode(R"([{"name":"a","description":"d","inputSchema":{},"kind":"retrieval"}])");
  ASSERT_EQ(Wire::decodeDefinitions(list).size(), 1u);
  EXPECT_FALSE(Wire::decodeDefinitions(list)[0].isRecord);
  ToolJSON noKind = decode(R"([{"name":"a","description":"d","inputSchema":{}}])");
  EXPECT_EQ(protocolText([&] { Wire::decodeDefinitions(noKind); }),
            "local API protocol error: could not read a Array<ToolDefinition>");
}

TEST(JSONRPCResponse, EnvelopesAndTheFallbackLine) {
  EXPECT_EQ(JSONRPCResponse::result(ToolJSON("a"), tools::object({{"ok", true}})),
            "{\"id\":\"a\",\"jsonrpc\":\"2.0\",\"result\":{\"ok\":true}}\n");
  EXPECT_EQ(JSONRPCResponse::error(ToolJSON(), -32000, frameTooLongMessage(10)),
            "{\"error\":{\"code\":-32000,\"message\":\"request exceeds maxFrameBytes (10)\"},"
            "\"id\":null,\"jsonrpc\":\"2.0\"}\n");
  EXPECT_EQ(JSONRPCResponse::result(ToolJSON(1), ToolJSON(std::nan(""))), kEncodingFailedLine);
}

TEST(LocalAPIError, Descriptions) {
  EXPECT_EQ(LocalAPIError::remote(-32601, "unknown method 'x'").description(),
            "local API error -32601: unknown method 'x'");
  EXPECT_EQ(LocalAPIError::notRunning().description(),
            "Tavrel.app is not running (no socket at the configured path)");
  EXPECT_EQ(LocalAPIError::connectionRefused().description(),
            "the Tavrel socket exists but nothing is listening");
  EXPECT_EQ(LocalAPIError::timeout().description(), "the Tavrel local API did not answer in time");
  EXPECT_EQ(posixError(EACCES).description(),
            "local API protocol error: Permission denied (errno 13)");
}

// ---- Framing -----------------------------------------------------------------------------

using Frame = LineBuffer::Frame;
Frame line(std::string s) { return {Frame::Kind::line, std::move(s)}; }
const Frame oversize{Frame::Kind::oversize, {}};

std::vector<Frame> feed(LineBuffer& b, const std::string& bytes) {
  b.append(bytes.data(), bytes.size());
  return b.drain();
}

TEST(LineBuffer, FramesUnderTheLimit) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<Frame> frames;
  };
  const std::string ten(10, 'a'), eleven(11, 'b');
  const Case cases[] = {
      {{ten + "\n"}, {line(ten)}},
      {{eleven + "\n"}, {oversize}},
      {{eleven, "bb\n", "ok\n"}, {oversize, line("ok")}},
      {{"one\ntwo\n"}, {line("one"), line("two")}},
      {{"o", "n", "e", "\n"}, {line("one")}},
      {{"\n\n", "x\r\n"}, {line("x\r")}},
      {{"   \n"}, {line("   ")}},
      {{eleven + "\n" + "ping\n"}, {oversize, line("ping")}},
  };
  for (const Case& c : cases) {
    LineBuffer b(10);
    std::vector<Frame> got;
    for (const std::string& chunk : c.chunks) {
      for (Frame& f : feed(b, chunk)) got.push_back(std::move(f));
    }
    EXPECT_EQ(got, c.frames) << c.chunks[0];
    EXPECT_LE(b.bufferedBytes(), 10u);
  }
}

TEST(LineBuffer, OverLongLineReportedOnceAsItArrives) {
  LineBuffer b(10);
  EXPECT_EQ(feed(b, std::string(11, 'x')), std::vector<Frame>{oversize});
  EXPECT_EQ(b.bufferedBytes(), 0u);
  EXPECT_TRUE(feed(b, std::string(100, 'x')).empty());
  EXPECT_TRUE(feed(b, "tail\n").empty());
  EXPECT_EQ(feed(b, "next\n"), std::vector<Frame>{line("next")});
  EXPECT_EQ(feed(b, "partial"), std::vector<Frame>{});
  EXPECT_EQ(b.finish(), "partial");
  EXPECT_EQ(b.finish(), std::nullopt);
}

// ---- HTTP requests -----------------------------------------------------------------------

TEST(HTTPRequest, ReadsTheHead) {
  auto r = HTTPRequest::parse(
      "post /mcp HTTP/1.1\r\nHost: x\r\nX-A :  1 \r\nx-a: 2\r\nbad line\r\n"
      "Content-Length: 4\r\n\r\nbodyEXTRA");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->method, "POST");
  EXPECT_EQ(r->target, "/mcp");
  EXPECT_EQ(r->header("x-a"), "2");
  EXPECT_EQ(r->body, "bodyEXTRA");
  EXPECT_TRUE(r->isComplete);
  EXPECT_EQ(r->contentLength(), 4);
  EXPECT_FALSE(HTTPRequest::parse("POST / HTTP/1.1\r\nContent-Length: 1\r\n"));
  EXPECT_FALSE(HTTPRequest::parse("POST\r\n\r\n"));
  EXPECT_FALSE(HTTPRequest::parse("POST /\xFF HTTP/1.1\r\n\r\n"));
  auto partial = HTTPRequest::parse("POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc");
  ASSERT_TRUE(partial);
  EXPECT_FALSE(partial->isComplete);
}

TEST(HTTPRequest, Refusals) {
  const std::string token = "s3cret";
  struct Case {
    std::string head;
    std::optional<HTTPRefusal> refusal;
  };
  const std::string cl = "Content-Length: 2\r\n";
  const Case cases[] = {
      {"POST / HTTP/1.1\r\nOrigin: null\r\nAuthorization: Bearer s3cret\r\n" + cl,
       HTTPRefusal::browserOrigin},
      {"GET / HTTP/1.1\r\n", HTTPRefusal::badMethod},
      {"OPTIONS / HTTP/1.1\r\nAuthorization: Bearer s3cret\r\n", HTTPRefusal::badMethod},
      {"POST / HTTP/1.1\r\nAuthorization: Bearer s3cret\r\n", HTTPRefusal::malformed},
      {"POST / HTTP/1.1\r\nAuthorization: Bearer s3cret\r\nContent-Length: x\r\n",
       HTTPRefusal::malformed},
      {"POST / HTTP/1.1\r\nAuthorization: Bearer s3cret\r\nContent-Length: -1\r\n",
       HTTPRefusal::malformed},
      {"POST / HTTP/1.1\r\nAuthorization: Bearer s3cret\r\nContent-Length: 11\r\n",
       HTTPRefusal::tooLarge},
      {"POST / HTTP/1.1\r\nAuthorization: Bearer s3cret\r\nContent-Length: 10\r\n", std::nullopt},
      {"POST / HTTP/1.1\r\n" + cl, HTTPRefusal::noToken},
      {"POST / HTTP/1.1\r\nAuthorization: Bearer\r\n" + cl, HTTPRefusal::noToken},
      {"POST / HTTP/1.1\r\nAuthorization: Basic s3cret\r\n" + cl, HTTPRefusal::noToken},
      {"POST / HTTP/1.1\r\nAuthorization: s3cret\r\n" + cl, HTTPRefusal::noToken},
      {"POST / HTTP/1.1\r\nAuthorization: Bearer s3cre\r\n" + cl, HTTPRefusal::badToken},
      {"POST / HTTP/1.1\r\nAuthorization: Bearer s3cretX\r\n" + cl, HTTPRefusal::badToken},
      {"POST /any/path HTTP/1.1\r\nauthorization: BEARER s3cret\r\n" + cl, std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = HTTPRequest::parse(c.head + "\r\n");
    ASSERT_TRUE(r) << c.head;
    EXPECT_EQ(refuse(*r, token, 10), c.refusal) << c.head;
  }
  EXPECT_EQ(httpResponse(401, refusalBody(HTTPRefusal::noToken)),
            "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 20\r\n"
            "Connection: close\r\n\r\n{\"error\":\"no_token\"}");
  EXPECT_EQ(reasonPhrase(503), "Error");
  EXPECT_EQ(httpRefusalNamed("too_large"), HTTPRefusal::tooLarge);
  EXPECT_TRUE(constantTimeEquals("abc", "abc"));
  EXPECT_FALSE(constantTimeEquals("abc", "abd"));
  EXPECT_FALSE(constantTimeEquals("abc", "ab"));
}

}  // namespace
}  // namespace tavrel::localapi
