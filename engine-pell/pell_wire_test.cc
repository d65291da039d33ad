#include "engine-pell/pell_wire.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine-pell/testing/identity_mask.h"
#include "engine-pell/testing/json_print.h"

namespace tavrel::engine {
namespace {

using RetryPellWire = PellTransportError::Retry;

PellRequest requestPellWire() {
  static const testing::IdentityMask mask;
  return PellRequest::prepare("p", "v", PyJSON::parse(R"({"a": "x"})"),
                              PyJSON::parse(R"({"q": {}})"), {}, {}, mask);
}

// A transport that answers with a fixed result, or throws, and keeps the body it got.
class ScriptedTransport : public PellGatewayTransport {
 public:
  explicit ScriptedTransport(PellHTTPResult result) : result_(std::move(result)) {}
  std::function<void()> fail;
  std::string posted;
  PellHTTPResult post(const std::string& body) override {
    posted = body;
    if (fail) fail();
    return result_;
  }

 private:
  PellHTTPResult result_;
};

PellTransportError exchangeError(int64_t status, std::string body) {
  ScriptedTransport t({status, std::move(body), 12.5});
  try {
    PellClients::gateway(t, requestPellWire());
  } catch (const PellTransportError& e) {
    return e;
  }
  ADD_FAILURE() << "no transport error for status " << status;
  return PellTransportError::failure("", "");
}

TEST(PellWire, ReadsAReplyIntoAResponse) {
  const PellResponse r =
      PellWire::response(std::string_view(R"({"answers": {"q": {"noul": 0.7}}, "model": "m",
        "usage": {"input_tokens": 12, "output_tokens": 3},
        "provider_metadata": {"gateway": {"cost": 0.0012}}, "tavrel": {"request_id": "r-1"}})"),
                         40.0);
  EXPECT_EQ(r.answers->jdump(), R"({"q":{"noul":0.7}})");
  EXPECT_FALSE(r.answersNotFinite);
  EXPECT_EQ(r.model, "m");
  EXPECT_EQ(r.inputTokens, 12);
  EXPECT_EQ(r.outputTokens, 3);
  EXPECT_EQ(r.costUSD, 0.0012);
  EXPECT_EQ(r.requestID, "r-1");
  EXPECT_EQ(r.latencyMS, 40.0);
  EXPECT_FALSE(r.bodyType);
}

TEST(PellWire, BadMembersAreAbsentNotErrors) {
  struct Case {
    const char* body;
    std::optional<int64_t> inputTokens;
    std::optional<double> cost;
  } cases[] = {
      {R"({"usage": {"input_tokens": 12.0}})", std::nullopt, std::nullopt},
      {R"({"usage": {"input_tokens": -1}})", std::nullopt, std::nullopt},
      {R"({"usage": {"input_tokens": true}})", std::nullopt, std::nullopt},
      {R"({"usage": [1], "provider_metadata": {"gateway": {"cost": "0.0012"}}})", std::nullopt,
       0.0012},
      {R"({"provider_metadata": {"gateway": {"cost": " 2 "}}})", std::nullopt, 2.0},
      {R"({"provider_metadata": {"gateway": {"cost": true}}})", std::nullopt, 1.0},
      {R"({"provider_metadata": {"gateway": {"cost": "abc"}}})", std::nullopt, std::nullopt},
      {R"({"provider_metadata": {"gateway": {"cost": null}}})", std::nullopt, std::nullopt},
      {R"({"provider_metadata": {"gateway": 1}})", std::nullopt, std::nullopt},
      {R"({"provider_metadata": {"gateway": {"cost": [1]}}})", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const PellResponse r = PellWire::response(std::string_view(c.body), std::nullopt);
    EXPECT_EQ(r.inputTokens, c.inputTokens) << c.body;
    EXPECT_EQ(r.costUSD, c.cost) << c.body;
  }
  const PellResponse r = PellWire::response(
      std::string_view(R"({"model": 3, "tavrel": {"request_id": 4}, "answers": [1]})"), {});
  EXPECT_FALSE(r.model);
  EXPECT_FALSE(r.requestID);
  EXPECT_EQ(r.answers->jdump(), "[1]");
}

TEST(PellWire, NonFiniteNumbersBecomeTheMarker) {
  const PellResponse nan =
      PellWire::response(std::string_view(R"({"answers": {"q": {"probabilities": {"A": NaN}}},
        "provider_metadata": {"gateway": {"cost": Infinity}}, "model": -Infinity})"),
                         {});
  EXPECT_TRUE(nan.answersNotFinite);
  EXPECT_EQ(*(*(*(*nan.answers)["q"])["probabilities"])["A"], PyJSON(PellWire::nonFiniteMarker));
  EXPECT_TRUE(std::isnan(*nan.costUSD));
  EXPECT_FALSE(nan.model);

  const PellResponse top = PellWire::response(std::string_view("1e999"), {});
  EXPECT_EQ(top.bodyType, "float");
  EXPECT_EQ(PellWire::response(std::string_view("[1, 2]"), {}).bodyType, "list");
  EXPECT_EQ(PellWire::response(std::string_view("null"), {}).bodyType, "NoneType");
  EXPECT_EQ(PellWire::response(std::string_view("\"s\""), {}).bodyType, "str");

  // "NaN" as text is left alone, and a body with nothing to rewrite fails as read.
  EXPECT_EQ(PellWire::markNonFinite(R"({"a": "NaN \" Infinity"})"), std::nullopt);
  EXPECT_EQ(
      PellWire::response(std::string_view(R"({"answers": {"q": "NaN"}})"), {}).answersNotFinite,
      false);
  EXPECT_EQ(PellWire::markNonFinite("[1e999, -1E+999, 1e308, 123456789012345678901234567890]"),
            "[\"\\u0000\\uf8ffpell:not-finite\\u0000\", \"\\u0000\\uf8ffpell:not-finite\\u0000\", "
            "1e308, 123456789012345678901234567890]");
  EXPECT_THROW(PellWire::parseUpstream("[123456789012345678901234567890]"), PyJSONError);
  EXPECT_THROW(PellWire::parseUpstream("[NaN, \"\\ud800\"]"), PyJSONError);
  EXPECT_THROW(PellWire::parseUpstream("{"), PyJSONError);
  EXPECT_THROW(PellWire::parseUpstream("\"unterminated \\"), PyJSONError);
}

TEST(PellWire, PythonFloatFollowsCPython) {
  struct Case {
    const char* text;
    std::optional<double> want;
  } cases[] = {
      {"0.0012", 0.0012},
      {" 2 ", 2.0},
      {"1_000.5", 1000.5},
      {"1__0", std::nullopt},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"1_.5", std::nullopt},
      {"1e5_0", 1e50},
      {"-.5", -0.5},
      {"5.", 5.0},
      {".", std::nullopt},
      {"1e", std::nullopt},
      {"+1E+2", 100.0},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"0x10", std::nullopt},
      {"1e999", HUGE_VAL},
      {"-inFinity", -HUGE_VAL},
      {"infinit", std::nullopt},
      {"1\x1c", std::nullopt},     // str.isspace, not float's
      {"\xD9\xA3.\xD9\xA5", 3.5},  // Arabic-Indic digits
      {"\xE2\x80\x83"
       "7\xC2\x85",
       7.0},                               // Unicode white space
      {"\xEF\xBC\x91\xEF\xBC\x90", 10.0},  // full-width digits
      {"1\xC3\xA9", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PellWire::pythonFloat(std::string_view(c.text)), c.want) << c.text;
  }
  EXPECT_EQ(PellWire::pythonFloat(std::string_view("1\0", 2)), std::nullopt);
  EXPECT_TRUE(std::isnan(*PellWire::pythonFloat(std::string_view("nan"))));
  EXPECT_TRUE(std::isnan(*PellWire::pythonFloat(std::string_view("-NaN"))));
  EXPECT_EQ(PellWire::pythonFloat(PyJSON(false)), 0.0);
  EXPECT_EQ(PellWire::pythonFloat(PyJSON(7)), 7.0);
  EXPECT_EQ(PellWire::pythonFloat(PyJSON()), std::nullopt);
}

TEST(PellClients, MapsStatusesToTransportErrors) {
  struct Case {
    int64_t status;
    const char* body;
    PellTransportError::Kind::Case kind;
    std::optional<RetryPellWire> retry;
  } cases[] = {
      {429, R"({"error": "limit_exceeded", "retry_after": 30})",
       PellTransportError::Kind::Case::budget, std::nullopt},
      {429, R"({"retry_after": 30})", PellTransportError::Kind::Case::http,
       RetryPellWire{RetryPellWire::Case::rateLimited, 30.0}},
      {429, R"({"retry_after": 0})", PellTransportError::Kind::Case::http,
       RetryPellWire{RetryPellWire::Case::rateLimited, std::nullopt}},
      {429, R"({"retry_after": "30"})", PellTransportError::Kind::Case::http,
       RetryPellWire{RetryPellWire::Case::rateLimited, std::nullopt}},
      {503, "", PellTransportError::Kind::Case::http,
       RetryPellWire{RetryPellWire::Case::unavailable, std::nullopt}},
      {504, R"({"retry_after": 2.5})", PellTransportError::Kind::Case::http,
       RetryPellWire{RetryPellWire::Case::unavailable, 2.5}},
      {500, R"({"retry_after": 5})", PellTransportError::Kind::Case::http, std::nullopt},
      {201, R"({"answers": {"q": {}}})", PellTransportError::Kind::Case::http, std::nullopt},
  };
  for (const Case& c : cases) {
    const PellTransportError e = exchangeError(c.status, c.body);
    EXPECT_EQ(e.kind().which, c.kind) << c.status << c.body;
    EXPECT_EQ(e.kind().status, c.status);
    EXPECT_EQ(e.kind().body, c.body);
    EXPECT_EQ(e.retry(), c.retry) << c.status << c.body;
    EXPECT_EQ(e.latencyMS(), 12.5);
  }
  EXPECT_EQ(exchangeError(429, R"({"error": "limit_exceeded"})").oracleText(),
            R"(http 429: {"error": "limit_exceeded"})");
  const PellTransportError unreadable = exchangeError(200, "{not json");
  EXPECT_EQ(unreadable.kind().type, "JSONDecodeError");
  EXPECT_EQ(unreadable.oracleText(),
            "JSONDecodeError: invalid(offset: 1, reason: \"Expecting property name enclosed in "
            "double quotes\")");
  EXPECT_EQ(unreadable.latencyMS(), 12.5);
}

TEST(PellClients, PostsTheBodyAndWrapsForeignErrors) {
  ScriptedTransport ok({200, R"({"answers": {"q": {"noul": 1}}})", 3.0});
  const PellResponse r = PellClients::gateway(ok, requestPellWire());
  EXPECT_EQ(ok.posted, requestPellWire().gatewayBody());
  EXPECT_EQ(r.latencyMS, 3.0);
  // 200 with a body that is JSON but no object is no error here.
  ScriptedTransport list({200, "[1]", std::nullopt});
  EXPECT_EQ(PellClients::gateway(list, requestPellWire()).bodyType, "list");

  ScriptedTransport failing({200, "", std::nullopt});
  failing.fail = [] { throw std::runtime_error("socket closed"); };
  try {
    PellClients::gateway(failing, requestPellWire());
    ADD_FAILURE();
  } catch (const PellTransportError& e) {
    EXPECT_EQ(e.oracleText(), "Error: socket closed");
    EXPECT_FALSE(e.latencyMS());
    EXPECT_FALSE(e.retry());
  }
  failing.fail = [] { throw Cancelled(); };
  try {
    PellClients::gateway(failing, requestPellWire());
    ADD_FAILURE();
  } catch (const PellTransportError& e) {
    EXPECT_EQ(e.oracleText(), "CancellationError: cancelled");
  }
  const PellTransportError own(PellTransportError::http(502, "x").kind(), 1.0);
  failing.fail = [&] { throw own; };
  try {
    PellClients::gateway(failing, requestPellWire());
    ADD_FAILURE();
  } catch (const PellTransportError& e) {
    EXPECT_EQ(e, own);
  }
}

TEST(PellWire, ErrorTextsCutMessagesAndBodies) {
  const std::string message(300, 'm');
  EXPECT_EQ(PellWire::errorText(PellTransportError::failure("T", message).kind()),
            "T: " + std::string(200, 'm'));
  // The 200th byte falls inside a two-byte character.
  const std::string body = std::string(199, 'b') + "\xC3\xA9" + "tail";
  EXPECT_EQ(PellWire::errorText(PellTransportError::http(503, body).kind()),
            "http 503: " + std::string(199, 'b') + "\xEF\xBF\xBD");
  EXPECT_EQ(PellWire::errorText(PellTransportError::budget(429, "\xFF").kind()),
            "http 429: \xEF\xBF\xBD");
  // Code points, not bytes, for failure messages.
  std::string wide;
  for (int i = 0; i < 250; ++i) wide += "\xE2\x82\xAC";
  EXPECT_EQ(PellWire::errorText(PellTransportError::failure("T", wide).kind()).size(), 3 + 600u);
}

}  // namespace
}  // namespace tavrel::engine
