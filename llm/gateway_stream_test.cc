#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "llm/gateway_model.h"
#include "llm/gateway_test_support.h"
#include "llm/gesture_timing.h"

// Designated initializers leave the other members at their defaults, as intended.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tavrel::llm {
namespace {

using namespace std::chrono_literals;
using testing::errorOf;
using testing::GatewayReply;
using testing::modelFor;
using testing::SSEChunk;
using testing::StandInGateway;

// What a stream delivered, and how it ended.
struct Outcome {
  std::vector<StreamEvent> events;
  std::optional<LLMError> error;
};

Outcome streamFrom(GatewayModel& model, std::stop_token stop = {}) {
  Outcome out;
  try {
    model.stream(
        {ChatMessage::user("Hi")}, {}, GenerationOptions{},
        [&](const StreamEvent& e) { out.events.push_back(e); }, stop);
  } catch (const LLMError& e) {
    out.error = e;
  }
  return out;
}

std::vector<SSEChunk> chunks(std::initializer_list<const char*> pieces) {
  std::vector<SSEChunk> out;
  for (const char* p : pieces) out.push_back({p, 0});
  return out;
}

TEST(GatewayStream, DefaultAnswerEventByEvent) {
  StandInGateway gateway;
  GatewayModel model = modelFor(gateway.baseURL());
  Outcome o = streamFrom(model);
  ASSERT_FALSE(o.error) << o.error->description();
  ASSERT_EQ(o.events.size(), 5u);
  EXPECT_EQ(o.events[0], StreamEvent(Progress{"thinking"}));
  EXPECT_EQ(o.events[1], StreamEvent(TextDelta{"You "}));
  EXPECT_EQ(o.events[3], StreamEvent(TextDelta{"Hi"}));
  const auto* finished = std::get_if<Finished>(&o.events[4]);
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->response.text, "You said: Hi");
  EXPECT_EQ(finished->response.model, (ModelRef{ProviderID::gateway, "stand-in"}));
}

TEST(GatewayStream, EventsAsThePartsSay) {
  StandInGateway gateway;
  GatewayModel model = modelFor(gateway.baseURL());
  struct Case {
    const char* name;
    std::vector<SSEChunk> body;
    std::vector<StreamEvent> events;
    std::optional<LLMError> error;
  };
  const std::string finished = R"({"text":"ab","finish":"stop"})";
  const Case cases[] = {
      {"crlf and comments",
       chunks({": hi\r\n", "event: text_delta\r\ndata: {\"text\":\"a\"}\r\n\r\n",
               "event: text_delta\r\n: between\r\ndata: {\"text\":\"b\"}\r\n\r\n"}),
       {TextDelta{"a"}, TextDelta{"b"}},
       std::nullopt},
      {"done ends the events",
       chunks({"event: text_delta\ndata: {\"text\":\"a\"}\n\ndata: [DONE]\n\n",
               "event: text_delta\ndata: {\"text\":\"late\"}\n\n"}),
       {TextDelta{"a"}},
       std::nullopt},
      {"last event without a line feed",
       chunks({"event: text_delta\ndata: {\"text\":\"a\"}\n\nevent: text_delta\ndata: {\"te",
               "xt\":\"b\"}"}),
       {TextDelta{"a"}, TextDelta{"b"}},
       std::nullopt},
      {"unnamed, unknown and odd events",
       chunks({"data: {\"text\":\"x\"}\n\n", "event: mystery\ndata: {}\n\n",
               "event: progress\ndata: plain words\n\n",
               "event: progress\ndata: {\"text\":\" \\n \"}\n\n",
               "event: text_delta\ndata: {\"text\":5}\n\n",
               "event: tool_call_delta\ndata: {\"index\":1.9,\"name\":\"search\"}\n\n",
               "event: tool_call_delta\ndata: "
               "{\"index\":1e300,\"id\":\"c\",\"arguments_delta\":\"{\"}\n\n",
               "event: tool_call_delta\ndata: []\n\n"}),
       {TextDelta{""}, ToolCallDelta{1, std::nullopt, "search", ""},
        ToolCallDelta{INT64_MAX, "c", std::nullopt, "{"}, ToolCallDelta{}},
       std::nullopt},
      {"finished reply",
       chunks({"event: finished\ndata: ", R"({"text":"ab","finish":"stop"})", "\n\n"}),
       {Finished{GatewayModel::parse(*JSONValue::parse(finished),
                                     ModelRef{ProviderID::gateway, "claude-sonnet-5-5"})}},
       std::nullopt},
      {"not JSON without a name",
       chunks({"event: text_delta\ndata: {\"text\":\"a\"}\n\ndata: plain\n\n",
               "event: text_delta\ndata: {\"text\":\"never\"}\n\n"}),
       {TextDelta{"a"}},
       LLMError::badResponse("stream event was not JSON")},
      {"error event",
       chunks({"event: error\ndata: {\"error\":\"rateLimited\",\"retry_after\":3}\n\n"}),
       {},
       LLMError::rateLimited(3)},
      {"error event without a code",
       chunks({"event: error\ndata: {\"message\":\"upstream died\"}\n\n"}),
       {},
       LLMError::serverError(500, "upstream died")},
      {"finished without text",
       chunks({"event: finished\ndata: {\"finish\":\"stop\"}\n\n"}),
       {},
       LLMError::badResponse("no text in response")},
  };
  for (const auto& c : cases) {
    gateway.script("POST", "/v1/llm/chat", {GatewayReply::events(c.body)});
    Outcome o = streamFrom(model);
    EXPECT_EQ(o.events, c.events) << c.name;
    EXPECT_EQ(o.error, c.error) << c.name;
  }
}

TEST(GatewayStream, RefusedBeforeAnyEvent) {
  StandInGateway gateway;
  int reports = 0;
  GatewayModel model = modelFor(gateway.baseURL(), {.onUsage = [&](const auto&) { ++reports; }});
  gateway.script("POST", "/v1/llm/chat",
                 {GatewayReply::json(
                     429, "", {{"Retry-After", "12"}, {"X-Tavrel-Tokens-Remaining-Month", "0"}})});
  auto timing = std::make_shared<ModelStreamTiming>(GestureTiming::Gesture::question, "T", 1,
                                                    ModelRole::assistant, monotonicNanos);
  Outcome o;
  {
    ModelStreamTiming::Binding bound(timing);
    o = streamFrom(model);
  }
  EXPECT_TRUE(o.events.empty());
  EXPECT_EQ(o.error, LLMError::rateLimited(12));
  EXPECT_EQ(reports, 1);

  // Only the first MiB of a refusal's body is read: a longer body no longer parses and
  // the status alone decides.
  std::string big = R"({"error":"teapot","message":")" + std::string(3 << 20, 'x') + R"("})";
  gateway.script("POST", "/v1/llm/chat", {GatewayReply::json(418, big)});
  EXPECT_EQ(streamFrom(model).error, LLMError::serverError(418, ""));
  gateway.script("POST", "/v1/llm/chat", {GatewayReply::json(418, R"({"error":"teapot"})")});
  EXPECT_EQ(streamFrom(model).error, LLMError::serverError(418, "teapot"));
}

TEST(GatewayStream, BrokenStalledAndStoppedStreams) {
  StandInGateway gateway;
  GatewayModel model = modelFor(gateway.baseURL());
  const char* delta = "event: text_delta\ndata: {\"text\":\"a\"}\n\n";

  // The connection breaks after an event: the event stays delivered.
  gateway.script("POST", "/v1/llm/chat",
                 {GatewayReply::events(chunks({delta}), GatewayReply::End::close)});
  Outcome broken = streamFrom(model);
  EXPECT_EQ(broken.events, (std::vector<StreamEvent>{TextDelta{"a"}}));
  EXPECT_EQ(broken.error, LLMError::transport("-1005"));
  gateway.script("POST", "/v1/llm/chat",
                 {GatewayReply::events(chunks({delta}), GatewayReply::End::reset)});
  Outcome reset = streamFrom(model);
  EXPECT_EQ(reset.events, (std::vector<StreamEvent>{TextDelta{"a"}}));
  EXPECT_EQ(reset.error, LLMError::transport("-1005"));

  // A stop mid-stream ends the transfer at once.
  gateway.script("POST", "/v1/llm/chat",
                 {GatewayReply::events(chunks({delta}), GatewayReply::End::stall)});
  std::stop_source stop;
  std::promise<void> first;
  auto consumer = std::async(std::launch::async, [&] {
    Outcome o;
    try {
      model.stream(
          {ChatMessage::user("Hi")}, {}, GenerationOptions{},
          [&](const StreamEvent& e) {
            o.events.push_back(e);
            first.set_value();
          },
          stop.get_token());
    } catch (const LLMError& e) {
      o.error = e;
    }
    return o;
  });
  first.get_future().wait();
  std::this_thread::sleep_for(50ms);
  auto stopped = std::chrono::steady_clock::now();
  stop.request_stop();
  Outcome o = consumer.get();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 100ms);
  EXPECT_EQ(o.events.size(), 1u);
  EXPECT_EQ(o.error, LLMError::cancelled());

  // A stalled server runs into the request's time-out.
  gateway.script("POST", "/v1/llm/chat",
                 {GatewayReply::events(chunks({delta}), GatewayReply::End::stall)});
  HTTPRequest request =
      model.makeRequest("/v1/llm/chat", "POST", {}, std::string("{}"), "text/event-stream", 0.4);
  std::vector<SSEEvent> events;
  LLMError stalled = errorOf([&] {
    model.http().sseEvents(request, "m", nullptr, nullptr,
                           [&](const SSEEvent& e) { events.push_back(e); }, {});
  });
  EXPECT_EQ(stalled, LLMError::transport("-1001"));
  EXPECT_EQ(events.size(), 1u);

  // A single line longer than 16 MiB.
  gateway.script("POST", "/v1/llm/chat",
                 {GatewayReply::events({{"data: " + std::string(17 << 20, 'x'), 0}})});
  EXPECT_EQ(streamFrom(model).error, LLMError::badResponse("stream line longer than 16 MiB"));
}

TEST(GatewayStream, ASinkFailurePassesThroughUnchanged) {
  StandInGateway gateway;
  GatewayModel model = modelFor(gateway.baseURL());
  struct Enough {};
  int seen = 0;
  EXPECT_THROW(model.stream({ChatMessage::user("Hi")}, {}, GenerationOptions{},
                            [&](const StreamEvent&) {
                              if (++seen == 2) throw Enough{};
                            },
                            {}),
               Enough);
  EXPECT_EQ(seen, 2);
  // The session is usable afterwards.
  EXPECT_FALSE(streamFrom(model).error);
}

}  // namespace
}  // namespace tavrel::llm
