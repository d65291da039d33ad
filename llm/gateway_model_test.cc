#include "llm/gateway_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "llm/gateway_test_support.h"
#include "platform/clock.h"

// Designated initializers leave the other members at their defaults, as intended.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tavrel::llm {
namespace {

using namespace std::chrono_literals;
using testing::errorOf;
using testing::expectGolden;
using testing::GatewayReply;
using testing::kToken;
using testing::modelFor;
using testing::ModelOptions;
using testing::StandInGateway;
using testing::StaticAuth;

JSONValue parseGatewayModel(std::string_view text) { return *JSONValue::parse(text); }

// Keeps TAVREL_ANALYTICS_ENVIRONMENT as a test sets it, restoring it afterwards.
class AnalyticsVariable {
 public:
  explicit AnalyticsVariable(const char* value) {
    if (const char* old = std::getenv("TAVREL_ANALYTICS_ENVIRONMENT")) old_ = old;
    if (value) {
      ::setenv("TAVREL_ANALYTICS_ENVIRONMENT", value, 1);
    } else {
      ::unsetenv("TAVREL_ANALYTICS_ENVIRONMENT");
    }
  }
  ~AnalyticsVariable() {
    if (old_) {
      ::setenv("TAVREL_ANALYTICS_ENVIRONMENT", old_->c_str(), 1);
    } else {
      ::unsetenv("TAVREL_ANALYTICS_ENVIRONMENT");
    }
  }

 private:
  std::optional<std::string> old_;
};

std::vector<ChatMessage> conversation() {
  return {ChatMessage::system("Be brief. Paths like a/b stay."), ChatMessage::user("Hi there")};
}

ToolSpec searchTool() {
  return ToolSpec{"search", "Searches the memory",
                  parseGatewayModel(R"({"type":"object","properties":{"q":{"type":"string"}}})")};
}

DecisionRequest decisionRequest() {
  DecisionRequest r;
  r.role = ModelRole::memorySelect;
  r.state = parseGatewayModel(R"({"line":"Met Ana","n":2})");
  r.questions = {{"keep", DecisionQuestion::choiceWords("Keep it?", {"yes", "no"})},
                 {"worth", DecisionQuestion::score("How useful?", {"none", "some", "much"})},
                 {"personal", DecisionQuestion::noul("Is it personal?")}};
  return r;
}

// ---- Every endpoint's request, byte for byte ---------------------------------------------------

TEST(GatewayRequests, EveryEndpointAgainstGoldenFiles) {
  AnalyticsVariable unset(nullptr);
  StandInGateway gateway({.token = kToken});
  GatewayModel model = modelFor(gateway.baseURL(), {.role = ModelRole::sessionDigest});
  auto last = [&] { return gateway.requests().back(); };

  GenerationOptions options;
  options.maxOutputTokens = 300;
  options.temperature = 0.25;
  options.stopSequences = {"END"};
  options.toolChoice = ToolChoice::required;
  options.reasoningEffort = "low";
  EXPECT_EQ(model.complete(conversation(), {searchTool()}, options, {}).text, "You said: Hi there");
  expectGolden("chat", last());

  GenerationOptions structured;
  structured.jsonSchema =
      parseGatewayModel(R"({"type":"object","properties":{"answer":{"type":"string"}}})");
  structured.schemaName = "reply";
  EXPECT_EQ(model.complete(conversation(), {}, structured, {}).text, R"({"answer":"Hi there"})");
  expectGolden("structured", last());

  std::string streamed;
  model.stream(conversation(), {}, GenerationOptions{},
               [&](const StreamEvent& e) {
                 if (auto* d = std::get_if<TextDelta>(&e)) streamed += d->text;
               },
               {});
  EXPECT_EQ(streamed, "You said: Hi there");
  expectGolden("stream", last());

  EXPECT_EQ(model.embed({"one two", "three"}, {}).vectors.size(), 2u);
  expectGolden("embed", last());

  BatchRequest first{"r1", {ChatMessage::user("first")}, GenerationOptions{}};
  BatchRequest second{"r2", {ChatMessage::user("second")}, options};
  BatchJob job = model.submitBatch({first, second}, {});
  expectGolden("batch_submit", last());
  job = model.pollBatch(job, {});
  EXPECT_EQ(job.state, BatchState::done);
  expectGolden("batch_poll", last());
  std::vector<BatchResult> results = model.collectBatch(job, {});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].customID, "r2");
  expectGolden("batch_collect", last());

  DecisionResponse decision = model.decide(decisionRequest(), {});
  EXPECT_EQ(decision.answers.size(), 3u);
  expectGolden("decide", last());

  EXPECT_EQ(model.fetchRouting({}).plan, "pro");
  expectGolden("config", last());

  TranscriptionRequest audio{"RIFF-bytes", "audio/wav", "en", "names: Ana", 1500};
  EXPECT_EQ(model.transcribe(audio, {}).durationMs, 1500);
  expectGolden("transcribe", last());

  EXPECT_EQ(model.webSearch("tavrel gateway", "en-GB", {}).answer, "About tavrel gateway");
  expectGolden("search", last());

  EXPECT_EQ(model.engineEvents("c/7&x", 50, nullptr, {}).status, 200);
  expectGolden("engine_events", last());
  EXPECT_EQ(model.engineAck("abc", nullptr, {}).status, 200);
  expectGolden("engine_ack", last());
  EXPECT_EQ(model.engineProxy(R"({"tool":"gmail"})", nullptr, {}).body, R"({"tool":"gmail"})");
  expectGolden("engine_proxy", last());
  EXPECT_EQ(model.engineStatus(nullptr, {}).status, 200);
  expectGolden("engine_status", last());
  EXPECT_EQ(model.engineGcalSync("[1,2]", nullptr, {}).status, 200);
  expectGolden("engine_gcal_sync", last());
  EXPECT_EQ(model.engineSubscribe({}).status, 200);
  expectGolden("engine_subscribe", last());
  EXPECT_EQ(model.engineDeleteQueue({}).status, 200);
  expectGolden("engine_delete_queue", last());
  EXPECT_EQ(model.postEnginePell("pell-bytes", nullptr, {}).status, 200);
  expectGolden("engine_pell", last());
}

TEST(GatewayRequests, AnalyticsVariableAndAuthorisation) {
  StandInGateway gateway;
  {
    AnalyticsVariable staging("staging");
    modelFor(gateway.baseURL()).fetchRouting({});
    expectGolden("config_analytics_staging", gateway.requests().back());
  }
  {
    AnalyticsVariable empty("");
    modelFor(gateway.baseURL()).fetchRouting({});
    expectGolden("config_analytics_empty", gateway.requests().back());
  }
  AnalyticsVariable unset(nullptr);
  // The provider's extra headers replace the frame's, the authorisation included.
  auto extra = std::make_shared<StaticAuth>(
      kToken, std::vector<std::pair<std::string, std::string>>{{"authorization", "Session xyz"},
                                                               {"X-Device", "d-1"}});
  modelFor(gateway.baseURL(), {.auth = extra, .appVersion = ""}).fetchRouting({});
  expectGolden("config_extra_headers", gateway.requests().back());
  // Without an auth provider nothing is authorised.
  modelFor(gateway.baseURL(), {.auth = nullptr}).fetchRouting({});
  EXPECT_FALSE(gateway.requests().back().header("Authorization"));
}

// ---- The frame ----------------------------------------------------------------------------------

TEST(GatewayFrame, URLs) {
  struct Case {
    const char* base;
    const char* path;
    std::vector<platform::URLQueryItem> query;
    const char* url;
  };
  const Case cases[] = {
      {"https://gw.example/", "/v1/llm/chat", {}, "https://gw.example/v1/llm/chat"},
      {"https://gw.example", "/v1/llm/chat", {}, "https://gw.example/v1/llm/chat"},
      {"https://gw.example/api", "/v1/llm/chat", {}, "https://gw.example/api/v1/llm/chat"},
      {"https://gw.example/api//", "/v1/llm/chat", {}, "https://gw.example/api//v1/llm/chat"},
      {"https://gw.example/api?x=1", "/v1/config", {}, "https://gw.example/api/v1/config"},
      {"https://gw.example/?x=1",
       "/v1/config",
       {{"a", "1"}, {"b", "2"}},
       "https://gw.example/v1/config?a=1&b=2"},
      {"https://gw.example", "/v1/odd path%", {}, "https://gw.example/v1/odd%20path%25"},
      {"http://127.0.0.1:9/", "/v1/config", {}, "http://127.0.0.1:9/v1/config"},
      {"http://localhost:9", "/v1/config", {}, "http://localhost:9/v1/config"},
  };
  for (const auto& c : cases) {
    GatewayModel model = modelFor(c.base);
    HTTPRequest r = model.makeRequest(c.path, "GET", c.query, std::nullopt, "application/json", 5);
    EXPECT_EQ(r.url, c.url) << c.base;
    EXPECT_EQ(r.timeout, 5);
    EXPECT_FALSE(r.headers.value("Content-Type"));
  }
  struct Bad {
    const char* base;
    const char* text;
  };
  const Bad bad[] = {
      {"https://gw example/", "gateway baseURL is not a valid URL"},
      {"http://gw.example/", "gateway baseURL must use https"},
      {"gw.example", "gateway baseURL must use https"},
      {"ftp://gw.example/", "gateway baseURL must use https"},
      {"http://127.0.0.1.evil.example/", "gateway baseURL must use https"},
  };
  for (const auto& b : bad)
    EXPECT_EQ(errorOf([&] {
                modelFor(b.base).makeRequest("/v1/config", "GET", {}, std::nullopt, "a", 1);
              }),
              LLMError::badResponse(b.text))
        << b.base;
  EXPECT_TRUE(modelFor("HTTPS://gw.example").makeRequest("/x", "GET", {}, {}, "a", 1).url.size());
}

TEST(GatewayFrame, AuthProviderFailures) {
  struct Failing : GatewayAuthProvider {
    std::exception_ptr error;
    std::string bearerToken(std::stop_token) override { std::rethrow_exception(error); }
    std::vector<std::pair<std::string, std::string>> extraHeaders(const HTTPRequest&,
                                                                  std::stop_token) override {
      return {};
    }
  };
  struct Case {
    std::exception_ptr error;
    LLMError mapped;
  };
  const Case cases[] = {
      {std::make_exception_ptr(std::runtime_error("keychain locked")), LLMError::unauthorized()},
      {std::make_exception_ptr(URLError(URLError::timedOut)), LLMError::transport("-1001")},
      {std::make_exception_ptr(LLMError::notSupported("signed out")),
       LLMError::notSupported("signed out")},
      {std::make_exception_ptr(Cancelled()), LLMError::cancelled()},
  };
  for (const auto& c : cases) {
    auto auth = std::make_shared<Failing>();
    auth->error = c.error;
    EXPECT_EQ(errorOf([&] {
                modelFor("https://gw.example", {.auth = auth})
                    .makeRequest("/v1/config", "GET", {}, std::nullopt, "a", 1);
              }),
              c.mapped);
  }
}

// ---- Error mapping ------------------------------------------------------------------------------

TEST(GatewayErrors, MappingTable) {
  double march = 1772323200;  // 2026-03-01T00:00:00Z
  struct Case {
    const char* body;
    int64_t status;
    std::optional<double> retryAfter;
    LLMError error;
  };
  const Case cases[] = {
      {R"({"error":"limit_exceeded"})", 429, 5, LLMError::limitExceeded("month", 0)},
      {R"({"error":"limit_exceeded","scope":"day","remaining":12.9,"resets_at":"2026-03-01T00:00:00Z"})",
       429,
       {},
       LLMError::limitExceeded("day", 12, march)},
      {R"({"error":"limit_exceeded","resets_at":"2026-03-01T00:00:00.250Z"})",
       429,
       {},
       LLMError::limitExceeded("month", 0, march + 0.25)},
      {R"({"error":"limit_exceeded","remaining":1e300,"resets_at":"March"})",
       429,
       {},
       LLMError::limitExceeded("month", INT64_MAX)},
      {R"({"error":"budget_paused","scope":"day","remaining":4})",
       402,
       {},
       LLMError::limitExceeded("budget_paused", 0)},
      {R"({"error":"feature_off","message":"ask support"})",
       403,
       {},
       LLMError::notSupported("feature_off")},
      {R"({"error":"unauthorized"})", 500, {}, LLMError::unauthorized()},
      {R"({"error":"rateLimited"})", 403, 7, LLMError::rateLimited(7)},
      {R"({"error":"rateLimited","retry_after":2})", 429, 7, LLMError::rateLimited(2)},
      {R"({"error":"contentFiltered"})",
       400,
       {},
       LLMError::contentFiltered("gateway content filter")},
      {R"({"error":"contentFiltered","message":"blocked"})",
       400,
       {},
       LLMError::contentFiltered("blocked")},
      {R"({"error":"notImplemented"})",
       501,
       {},
       LLMError::notSupported("not supported by the gateway")},
      {R"({"error":"notSupported","message":"no images"})",
       400,
       {},
       LLMError::notSupported("no images")},
      {R"({"error":"notFound"})", 404, {}, LLMError::badResponse("gateway rejected the request")},
      {R"({"error":"badRequest","message":"bad role"})",
       400,
       {},
       LLMError::badResponse("bad role")},
      {R"({"error":"transport"})", 502, {}, LLMError::transport("gateway transport")},
      {R"({"error":"cancelled"})", 499, {}, LLMError::cancelled()},
      {R"({"error":"serverError","message":"oops"})", 503, {}, LLMError::serverError(503, "oops")},
      {R"({"error":"RateLimited"})", 418, {}, LLMError::serverError(418, "RateLimited")},
      {"{}", 401, {}, LLMError::unauthorized()},
      {"{}", 403, {}, LLMError::unauthorized()},
      {R"({"retry_after":30})", 429, 7, LLMError::rateLimited(30)},
      {"{}", 429, 7, LLMError::rateLimited(7)},
      {"{}", 429, {}, LLMError::rateLimited(std::nullopt)},
      {R"({"error":"upstream","message":"timeout"})",
       502,
       {},
       LLMError::serverError(502, "upstream")},
      {R"({"message":"timeout"})", 502, {}, LLMError::serverError(502, "timeout")},
      {R"({"error":"teapot","message":"short"})",
       418,
       {},
       LLMError::serverError(418, "teapot: short")},
      {R"({"message":"short"})", 418, {}, LLMError::serverError(418, "short")},
      {"{}", 404, {}, LLMError::serverError(404, "")},
      {R"(["error","rateLimited"])", 404, {}, LLMError::serverError(404, "")},
      {R"({"error":7,"message":null})", 500, {}, LLMError::serverError(500, "")},
  };
  for (const auto& c : cases) {
    LLMError e = GatewayModel::error(parseGatewayModel(c.body), c.status, c.retryAfter);
    EXPECT_EQ(e, c.error) << c.body << " " << c.status;
    if (c.error.kind() == LLMError::Kind::limitExceeded) {
      EXPECT_EQ(e.resetsAt(), c.error.resetsAt()) << c.body;
    }
  }
}

TEST(GatewayErrors, RepliesThroughTheNetwork) {
  platform::FixedWallClock clock(784111777.0 - 90);  // 90 s before the date below
  platform::setWallClockForTesting(&clock);
  StandInGateway gateway;
  int reports = 0;
  std::optional<GatewayUsageSnapshot> lastReport;
  GatewayModel model = modelFor(gateway.baseURL(), {.onUsage = [&](const GatewayUsageSnapshot& s) {
                                  ++reports;
                                  lastReport = s;
                                }});
  auto status = [&](int s, std::string body, std::vector<std::pair<std::string, std::string>> h) {
    gateway.script("GET", "/v1/config", {GatewayReply::json(s, std::move(body), std::move(h))});
    return errorOf([&] { model.fetchRouting({}); });
  };
  EXPECT_EQ(status(429, R"({"retry_after":2})", {{"Retry-After", "7"}}), LLMError::rateLimited(2));
  EXPECT_EQ(status(429, "", {{"Retry-After", "7"}}), LLMError::rateLimited(7));
  EXPECT_EQ(status(429, "", {{"Retry-After", "Sun, 06 Nov 1994 08:49:37 GMT"}}),
            LLMError::rateLimited(90));
  EXPECT_EQ(status(401, "", {}), LLMError::unauthorized());
  EXPECT_EQ(status(503, "<html>down</html>", {}), LLMError::serverError(503, ""));
  EXPECT_EQ(status(500, "\xff\xfe{}", {}), LLMError::serverError(500, ""));
  EXPECT_EQ(reports, 0);
  // The allowances reach onUsage once per response, a 500 included.
  EXPECT_EQ(status(500, R"({"error":"boom"})", {{"X-Tavrel-Tokens-Remaining-Day", "-1"}}),
            LLMError::serverError(500, "boom"));
  EXPECT_EQ(reports, 1);
  ASSERT_TRUE(lastReport);
  EXPECT_EQ(lastReport->tokensRemainingDay, GatewayAllowance::unlimited());
  EXPECT_FALSE(lastReport->tokensRemainingMonth);
  EXPECT_EQ(lastReport->at, clock.now());
  // 2xx replies that are not JSON.
  for (const char* body : {"", "not json", "{\"a\":\"\xff\"}", "{} trailing"}) {
    gateway.script("GET", "/v1/config", {GatewayReply::json(200, body)});
    EXPECT_EQ(errorOf([&] { model.fetchRouting({}); }),
              LLMError::badResponse("response was not JSON"))
        << body;
  }
  platform::setWallClockForTesting(nullptr);
}

TEST(GatewayAllowances, Snapshot) {
  HTTPResponse r;
  r.headers.add("x-tavrel-tokens-remaining-month", " 120 ");
  r.headers.add("X-Tavrel-Actions-Remaining-Month", "+3");
  r.headers.add("X-Tavrel-Transcription-Minutes-Remaining", "1.5");
  GatewayUsageSnapshot s = GatewayModel::snapshot(r, 42);
  EXPECT_EQ(s.tokensRemainingMonth, GatewayAllowance::remaining(120));
  EXPECT_FALSE(s.tokensRemainingDay);
  EXPECT_EQ(s.actionsRemainingMonth, GatewayAllowance::remaining(3));
  EXPECT_FALSE(s.transcriptionMinutesRemaining);
  EXPECT_EQ(s.at, 42);
}

// ---- Chat replies -------------------------------------------------------------------------------

TEST(GatewayChat, ReplyReader) {
  ModelRef fallback{ProviderID::gateway, "fallback"};
  ChatResponse full = GatewayModel::parse(parseGatewayModel(R"({
      "text": "Done", "finish": "toolCalls",
      "tool_calls": [{"id": "c1", "name": "search", "arguments": {"q": "x"}},
                     {"id": "c2", "name": "noargs"}, {"id": "c3", "name": "text", "arguments": "raw"},
                     {"id": "c4"}, 7, {}],
      "toolCalls": [{"id": "ignored", "name": "ignored"}],
      "usage": {"input_tokens": 10, "output_tokens": 5, "cached_input_tokens": 4},
      "model": {"provider": "anthropic", "id": "claude"},
      "provider_blocks": {"provider": "anthropic", "model": "claude", "json": " [ ] \n"}})"),
                                          fallback);
  EXPECT_EQ(full.text, "Done");
  EXPECT_EQ(full.finish, FinishReason::toolCalls);
  ASSERT_EQ(full.toolCalls.size(), 3u);
  EXPECT_EQ(full.toolCalls[0].arguments, parseGatewayModel(R"({"q":"x"})"));
  EXPECT_EQ(full.toolCalls[1].arguments, JSONValue::emptyObject());
  EXPECT_EQ(full.toolCalls[2].arguments, JSONValue("raw"));
  EXPECT_EQ(full.usage, Usage(10, 5, 4));
  EXPECT_EQ(full.model, (ModelRef{ProviderID::anthropic, "claude"}));
  ASSERT_TRUE(full.providerBlocks);
  EXPECT_EQ(full.providerBlocks->json, " [ ] \n");
  ASSERT_TRUE(full.raw);

  ChatResponse camel =
      GatewayModel::parse(parseGatewayModel(R"({"text":"","finish":"tool_calls","tool_calls":"x",
                "toolCalls":[{"id":"a","name":"b","arguments":null}],
                "model":{"provider":"openrouter","id":"m"},
                "provider_blocks":"bad","providerBlocks":{"provider":"p","model":"m","json":"[]"}})"),
                          fallback);
  EXPECT_EQ(camel.finish, FinishReason::other);
  ASSERT_EQ(camel.toolCalls.size(), 1u);
  EXPECT_TRUE(camel.toolCalls[0].arguments.isNull());
  EXPECT_EQ(camel.model, fallback);
  EXPECT_FALSE(camel.providerBlocks);  // the snake_case member wins, unusable as it is

  struct UsageCase {
    const char* json;
    std::optional<Usage> usage;
  };
  const UsageCase usages[] = {
      {R"({"input_tokens":10,"output_tokens":5,"cached_input_tokens":12})", Usage(10, 5, -1)},
      {R"({"input_tokens":10,"output_tokens":5})", Usage(10, 5)},
      {R"({"input_tokens":-3,"output_tokens":5})", Usage(-1, 5)},
      {R"({"input_tokens":3e9,"output_tokens":5})", Usage(2147483647, 5)},
      {R"({"input_tokens":10})", std::nullopt},
      {R"({"input_tokens":"10","output_tokens":5})", std::nullopt},
  };
  for (const auto& u : usages) {
    JSONValue v = parseGatewayModel(u.json);
    EXPECT_EQ(GatewayModel::usage(&v), u.usage) << u.json;
  }

  struct Refusal {
    const char* json;
    LLMError error;
  };
  const Refusal refusals[] = {
      {R"({"text":7})", LLMError::badResponse("no text in response")},
      {"{}", LLMError::badResponse("no text in response")},
      {"[]", LLMError::badResponse("no text in response")},
      {R"({"text":"","finish":"contentFilter"})",
       LLMError::contentFiltered("gateway content filter")},
  };
  for (const auto& r : refusals)
    EXPECT_EQ(errorOf([&] { GatewayModel::parse(parseGatewayModel(r.json), fallback); }), r.error)
        << r.json;
  EXPECT_EQ(GatewayModel::parse(parseGatewayModel(R"({"text":"","finish":"stop"})"), fallback).text,
            "");
  EXPECT_EQ(GatewayModel::parse(parseGatewayModel(R"({"text":"","finish":"contentFilter",
                                          "tool_calls":[{"id":"a","name":"b"}]})"),
                                fallback)
                .toolCalls.size(),
            1u);
  for (const char* blocks :
       {R"({"provider":"p","model":"m","json":"{}"})", R"({"provider":"","model":"m","json":"[]"})",
        R"({"provider":"p","json":"[]"})"}) {
    JSONValue v = parseGatewayModel(blocks);
    EXPECT_FALSE(GatewayModel::providerBlocks(&v)) << blocks;
  }
}

TEST(GatewayChat, RequestBodies) {
  GatewayModel roleless = modelFor("https://gw.example");
  EXPECT_EQ(roleless.requestBody({}, {}, GenerationOptions{}).jsonText(),
            R"({"messages":[],"role":"assistant"})");
  GenerationOptions automatic;
  automatic.toolChoice = ToolChoice::automatic;
  EXPECT_FALSE(GatewayModel::encode(automatic));
  GenerationOptions none;
  none.toolChoice = ToolChoice::none;
  EXPECT_EQ(GatewayModel::encode(none)->jsonText(), R"({"toolChoice":"none"})");
}

// ---- Embeddings and batches ---------------------------------------------------------------------

TEST(GatewayBatches, ReadersAndPaths) {
  struct JobCase {
    const char* json;
    std::optional<int64_t> submittedAt;  // none: refused
  };
  const JobCase jobs[] = {
      {R"({"id":"j","provider":"gateway","state":"queued"})", 0},
      {R"({"id":"j","provider":"gateway","state":"done","submitted_at":1700.9})", 1700},
      {R"({"id":"j","provider":"gateway","state":"done","submitted_at":1e300})", INT64_MAX},
      {R"({"id":"j","provider":"gateway","state":"pending"})", std::nullopt},
      {R"({"id":"j","provider":"mystery","state":"done"})", std::nullopt},
      {R"({"id":7,"provider":"gateway","state":"done"})", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& j : jobs) {
    if (j.submittedAt) {
      EXPECT_EQ(GatewayModel::job(parseGatewayModel(j.json)).submittedAt, *j.submittedAt) << j.json;
    } else {
      EXPECT_EQ(errorOf([&] { GatewayModel::job(parseGatewayModel(j.json)); }),
                LLMError::badResponse("batch job was not in the expected shape"))
          << j.json;
    }
  }
  BatchJob job{"a/b c?#%", ProviderID::gateway, BatchState::running, -5, std::nullopt};
  EXPECT_EQ(GatewayModel::jobPath(job), "/v1/llm/batch/a%2Fb%20c%3F%23%25");
  std::vector<platform::URLQueryItem> q = GatewayModel::jobQuery(job, std::nullopt);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[0].value, "rollup_short");
  EXPECT_EQ(q[3].value, "-5");
  job.resultRef = "r";
  EXPECT_EQ(GatewayModel::jobQuery(job, ModelRole::brief).size(), 5u);

  // The id reaches the gateway encoded once.
  StandInGateway gateway;
  GatewayModel model = modelFor(gateway.baseURL());
  gateway.script(
      "GET", "/v1/llm/batch/a%2Fb%20c%3F%23%25",
      {GatewayReply::json(200, R"({"id":"a/b c?#%","provider":"gateway","state":"done"})")});
  EXPECT_EQ(model.pollBatch(job, {}).state, BatchState::done);
  EXPECT_EQ(gateway.requests().back().path, "/v1/llm/batch/a%2Fb%20c%3F%23%25");

  gateway.script("GET", "/v1/llm/batch/j/results", {GatewayReply::json(200, R"({"results":[
                    {"customID":"a","custom_id":"b","response":{"text":"ok"}},
                    {"custom_id":"c","response":{"nope":1},"error":"failed"}, 7]})")});
  std::vector<BatchResult> results =
      model.collectBatch(BatchJob{"j", ProviderID::gateway, BatchState::done, 0, {}}, {});
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].customID, "a");
  EXPECT_EQ(results[0].response->text, "ok");
  EXPECT_EQ(results[1].customID, "c");
  EXPECT_FALSE(results[1].response);
  EXPECT_EQ(results[1].error, "failed");
  EXPECT_EQ(results[2], BatchResult{});
  gateway.script("GET", "/v1/llm/batch/j/results", {GatewayReply::json(200, R"({"results":{}})")});
  EXPECT_EQ(errorOf([&] { model.collectBatch(BatchJob{"j"}, {}); }),
            LLMError::badResponse("no results in batch response"));

  gateway.script("POST", "/v1/llm/embed",
                 {GatewayReply::json(200, R"({"vectors":[[1,"x",2.5],{},[1e40]]})")});
  EmbeddingResponse embedded = model.embed({"a", "b"}, {});
  ASSERT_EQ(embedded.vectors.size(), 3u);
  EXPECT_EQ(embedded.vectors[0], (std::vector<float>{1, 2.5}));
  EXPECT_TRUE(embedded.vectors[1].empty());
  EXPECT_TRUE(std::isinf(embedded.vectors[2][0]));
  EXPECT_FALSE(embedded.usage);
  gateway.script("POST", "/v1/llm/embed", {GatewayReply::json(200, R"({"vectors":"no"})")});
  EXPECT_EQ(errorOf([&] { model.embed({"a"}, {}); }),
            LLMError::badResponse("no vectors in response"));
}

// ---- Decisions ----------------------------------------------------------------------------------

TEST(GatewayDecide, RoleErrorsAndAllowances) {
  StandInGateway gateway;
  int reports = 0;
  GatewayModel roleless = modelFor(gateway.baseURL(), {.onUsage = [&](const auto&) { ++reports; }});
  roleless.decide(decisionRequest(), {});
  EXPECT_EQ(*JSONValue::parse(gateway.requests().back().body).value()["role"], "memory_select");
  roleless.forRole(ModelRole::entityAdmit).decide(decisionRequest(), {});
  EXPECT_EQ(*JSONValue::parse(gateway.requests().back().body).value()["role"], "entity_admit");
  EXPECT_EQ(reports, 2);

  struct Case {
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    LLMError error;
  };
  const Case cases[] = {
      {404,
       R"({"error":"stateTooLarge"})",
       {},
       LLMError::notSupported("decide is not served by this gateway")},
      {413, R"({"error":"stateTooLarge"})", {}, LLMError::badResponse("state too large")},
      {413,
       R"({"error":"stateTooLarge","message":"state of 90000 characters"})",
       {},
       LLMError::badResponse("state of 90000 characters")},
      {503,
       R"({"error":"decisionDegraded","retry_after":30})",
       {{"Retry-After", "5"}},
       LLMError::rateLimited(30)},
      {503, R"({"error":"decisionDegraded"})", {{"Retry-After", "5"}}, LLMError::rateLimited(5)},
      {503, R"({"error":"decisionDegraded"})", {}, LLMError::rateLimited(std::nullopt)},
      {503, "", {}, LLMError::serverError(503, "")},
      {429, "", {{"Retry-After", "4"}}, LLMError::rateLimited(4)},
      {402, R"({"error":"budget_paused"})", {}, LLMError::limitExceeded("budget_paused", 0)},
      {200, "{}", {}, LLMError::badResponse("decide answered something that is not a decision")},
      {200,
       "not json",
       {},
       LLMError::badResponse("decide answered something that is not a decision")},
      {200,
       R"({"model":{"provider":"vexolin","id":"p"},"served_by":"decision","answers":{},"usage":"x"})",
       {},
       LLMError::badResponse("decide answered something that is not a decision")},
  };
  for (const auto& c : cases) {
    auto headers = c.headers;
    headers.emplace_back("X-Tavrel-Tokens-Remaining-Month", "9");
    gateway.script("POST", "/v1/llm/decide", {GatewayReply::json(c.status, c.body, headers)});
    int before = reports;
    EXPECT_EQ(errorOf([&] { roleless.decide(decisionRequest(), {}); }), c.error) << c.body;
    EXPECT_EQ(reports, before + 1) << "allowances of a failed decision reach onUsage";
  }
  EXPECT_EQ(GatewayModel::decisionError(503, R"({"error":"decisionDegraded"})", nullptr),
            LLMError::rateLimited(std::nullopt));
}

// ---- Routing, transcription, search ------------------------------------------------------------

TEST(GatewayRouting, Replies) {
  StandInGateway gateway;
  GatewayModel model = modelFor(gateway.baseURL());
  const char* config =
      R"("models_config":{"providers":{},"models":{"m":{"provider":"gateway"}},"roles":{}})";
  auto fetch = [&](std::string body) {
    gateway.script("GET", "/v1/config", {GatewayReply::json(200, std::move(body))});
    return model.fetchRouting({});
  };
  GatewayRouting bare = fetch(std::string("{") + config + "}");
  EXPECT_EQ(bare.plan, "free");
  EXPECT_EQ(bare.status, "unknown");
  EXPECT_TRUE(bare.features.isEmpty());
  GatewayRouting odd =
      fetch(std::string("{") + config + R"(,"plan":3,"status":null,"features":{"x":true}})");
  EXPECT_EQ(odd.plan, "free");
  EXPECT_EQ(odd.status, "unknown");
  EXPECT_EQ(odd.features["x"], "true");
  for (const char* body : {"{}", "[]", R"({"plan":"pro"})"})
    EXPECT_EQ(errorOf([&] { fetch(body); }),
              LLMError::badResponse("no models_config in /v1/config"))
        << body;
  for (const char* body :
       {R"({"models_config":null})", R"({"models_config":{"models":{}}})",
        R"({"models_config":{"providers":{},"models":{"m":{"provider":"nope"}},"roles":{}}})"})
    EXPECT_EQ(errorOf([&] { fetch(body); }), LLMError::badResponse("models_config did not decode"))
        << body;
  gateway.script("GET", "/v1/config", {GatewayReply::json(401, "")});
  EXPECT_EQ(errorOf([&] { model.fetchRouting({}); }), LLMError::unauthorized());
}

TEST(GatewayTranscription, RequestAndReply) {
  TranscriptionRequest bare{"ab", "audio/wav", "", std::nullopt, -5};
  EXPECT_EQ(
      GatewayModel::encode(bare, std::nullopt).jsonText(),
      R"({"audio":{"data":"YWI=","durationMs":0,"mediaType":"audio/wav"},"role":"transcription","segments":true})");
  TranscriptionRequest none{"ab", "audio/wav", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(
      GatewayModel::encode(none, ModelRole::dictation).jsonText(),
      R"({"audio":{"data":"YWI=","mediaType":"audio/wav"},"role":"dictation","segments":true})");

  TranscriptionResult whole =
      GatewayModel::transcription(parseGatewayModel(R"({"text":"hello","durationMs":1500})"));
  ASSERT_EQ(whole.segments.size(), 1u);
  EXPECT_EQ(whole.segments[0], (TranscriptionSegment{0, 1500, "hello"}));
  EXPECT_EQ(whole.audioSeconds, 1.5);
  TranscriptionResult parts =
      GatewayModel::transcription(parseGatewayModel(R"({"text":"a b","durationMs":900.7,
      "language":"en","usage":{"audioSeconds":2147483.647},
      "segments":[{"text":"a","startMs":500,"endMs":100,"speaker":"S1","noSpeechProbability":0.1},
                  {"text":"b","startMs":600.9,"avgLogprob":-0.3},{"startMs":1},"x"]})"));
  ASSERT_EQ(parts.segments.size(), 2u);
  EXPECT_EQ(parts.durationMs, 900);
  EXPECT_EQ(parts.segments[0].endMs, 500);
  EXPECT_EQ(parts.segments[0].speaker, "S1");
  EXPECT_EQ(parts.segments[1].startMs, 600);
  EXPECT_EQ(parts.segments[1].endMs, 600);
  EXPECT_EQ(parts.segments[1].averageLogProbability, -0.3);
  EXPECT_EQ(parts.language, "en");
  EXPECT_EQ(parts.audioSeconds, 2147483.647);
  for (const char* bad : {R"({"text":"a","segments":[{"text":"x","startMs":-1}]})",
                          R"({"text":"a","durationMs":3000000000})",
                          R"({"text":"a","usage":{"audioSeconds":2147484}})"})
    EXPECT_EQ(errorOf([&] { GatewayModel::transcription(parseGatewayModel(bad)); }),
              LLMError::badResponse("invalid timing in transcription response"))
        << bad;
  EXPECT_EQ(errorOf([&] { GatewayModel::transcription(parseGatewayModel(R"({"text":1})")); }),
            LLMError::badResponse("no text in transcription response"));
}

TEST(GatewaySearch, RequestAndReply) {
  StandInGateway gateway;
  GatewayModel model = modelFor(gateway.baseURL());
  model.webSearch("q", "", {});
  EXPECT_EQ(gateway.requests().back().body, R"({"query":"q"})");
  gateway.script("POST", "/v1/search", {GatewayReply::json(404, "")});
  EXPECT_EQ(errorOf([&] { model.webSearch("q", std::nullopt, {}); }),
            LLMError::notSupported("web search is not served yet"));
  gateway.script("POST", "/v1/search", {GatewayReply::json(429, "")});
  EXPECT_EQ(errorOf([&] { model.webSearch("q", std::nullopt, {}); }),
            LLMError::rateLimited(std::nullopt));
  gateway.script("POST", "/v1/search", {GatewayReply::json(200, "answer: yes")});
  EXPECT_EQ(errorOf([&] { model.webSearch("q", std::nullopt, {}); }),
            LLMError::badResponse("search answered something that is not JSON"));

  WebSearchResult r =
      GatewayModel::webSearchResult(parseGatewayModel(R"({"answer":" as is ","sources":[
      {"url":" HTTPS://Example.org/a\t","title":"  A title \n"},
      {"url":"https://example.org/b"},
      {"url":"https://example.org/c","title":"   "},
      {"url":"https:/only/path"},
      {"url":"ftp://example.org/d"}, {"url":"not a url"}, {"url":7}, {"url":"\nhttps://x.org/"}, 3]})"));
  EXPECT_EQ(r.answer, " as is ");
  ASSERT_EQ(r.sources.size(), 4u);
  EXPECT_EQ(r.sources[0], (WebSource{"A title", "HTTPS://Example.org/a"}));
  EXPECT_EQ(r.sources[1], (WebSource{"example.org", "https://example.org/b"}));
  EXPECT_EQ(r.sources[2].title, "example.org");
  EXPECT_EQ(r.sources[3], (WebSource{"https:/only/path", "https:/only/path"}));
  EXPECT_EQ(errorOf([&] { GatewayModel::webSearchResult(parseGatewayModel(R"({"sources":[]})")); }),
            LLMError::badResponse("no answer in search response"));
}

// ---- Engine endpoints ---------------------------------------------------------------------------

TEST(GatewayEngine, RawExchangesHooksAndAuthorisation) {
  StandInGateway gateway;
  GatewayModel model = modelFor(gateway.baseURL());
  GatewayModel signedOut = modelFor(gateway.baseURL(), {.auth = nullptr});
  for (auto call : std::vector<std::function<void()>>{
           [&] { signedOut.engineEvents(std::nullopt, 50, nullptr); },
           [&] { signedOut.engineAck("a", nullptr); },
           [&] { signedOut.engineProxy("{}", nullptr); }, [&] { signedOut.engineStatus(nullptr); },
           [&] { signedOut.engineGcalSync("{}", nullptr); }, [&] { signedOut.engineSubscribe(); },
           [&] { signedOut.engineDeleteQueue(); }, [&] { signedOut.postEnginePell("{}", nullptr); },
           [&] { signedOut.enginePellRequest("{}"); }})
    EXPECT_EQ(errorOf(call), LLMError::unauthorized());
  EXPECT_TRUE(gateway.requests().empty());

  model.engineEvents(std::nullopt, 50, nullptr);
  EXPECT_EQ(gateway.requests().back().target, "/v1/engine/events?limit=50");
  for (int status : {401, 404, 503}) {
    gateway.script("GET", "/v1/engine/status", {GatewayReply::json(status, "raw \xff bytes")});
    EXPECT_EQ(model.engineStatus(nullptr), (EngineEventsExchange{status, "raw \xff bytes"}));
  }
  gateway.script("GET", "/v1/engine/status", {GatewayReply::json(200, "")});
  EXPECT_EQ(model.engineStatus(nullptr).body, "");

  // A failing hook stops the call before anything leaves; a slow one delays the send
  // without adding to the measured latency.
  size_t before = gateway.requests().size();
  EXPECT_THROW(model.postEnginePell("x", [](std::stop_token) { throw std::runtime_error("no"); }),
               std::runtime_error);
  EXPECT_EQ(gateway.requests().size(), before);
  auto started = std::chrono::steady_clock::now();
  EnginePellExchange pell =
      model.postEnginePell("x", [](std::stop_token) { std::this_thread::sleep_for(300ms); });
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_EQ(pell.status, 200);
  EXPECT_LT(pell.latencyMS, 300);
  EXPECT_GT(pell.latencyMS, 0);
  HTTPRequest built = model.enginePellRequest("body");
  EXPECT_EQ(built.timeout, 20);
  EXPECT_EQ(built.body, "body");
  EXPECT_EQ(gateway.requests().size(), before + 1);
}

}  // namespace
}  // namespace tavrel::llm
