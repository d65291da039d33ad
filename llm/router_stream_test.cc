// The router's streaming call over scripted model streams: retries until content has
// reached the caller, metering before the finished event, and the round's timing line.
#include <gtest/gtest.h>

#include "llm/gesture_timing.h"
#include "llm/model_router.h"
#include "llm/router_test_support.h"

namespace tavrel::llm {
namespace {

using namespace testing;  // NOLINT
using RRouterStream = ModelRole;
using StreamStep = std::function<void(const StreamSink&, std::stop_token)>;

constexpr double kMarch10RouterStream = 1773100800;
const ModelRef kM{ProviderID::gateway, "m"};

StreamStep emits(std::vector<StreamEvent> events, std::optional<LLMError> then = {}) {
  return [events, then](const StreamSink& sink, std::stop_token) {
    for (const auto& e : events) sink(e);
    if (then) throw *then;
  };
}

// A script of whole model streams, one per attempt (the last repeats).
Script<StreamStep> script(std::vector<StreamStep> steps) {
  std::vector<std::function<StreamStep()>> out;
  for (auto& s : steps) out.push_back([s] { return s; });
  return Script<StreamStep>(std::move(out));
}

Finished finished(std::string text, std::optional<Usage> usage = Usage(12, 3)) {
  return Finished{reply(std::move(text), kM, usage)};
}

// What the caller saw: one short word per event ("progress:x", "text:y", "finished:z").
std::string word(const StreamEvent& e) {
  if (auto* p = std::get_if<Progress>(&e)) return "progress:" + p->text;
  if (auto* t = std::get_if<TextDelta>(&e)) return "text:" + t->text;
  if (auto* f = std::get_if<Finished>(&e)) return "finished:" + f->response.text;
  return "tool";
}

struct StreamRig {
  std::shared_ptr<ScriptedDecider> model =
      std::make_shared<ScriptedDecider>(kM, ModelCapabilities::chat(1000));
  RecordingSleeper sleeper;
  UsageLog usage;
  platform::FixedWallClock clock{kMarch10RouterStream};
  std::unique_ptr<ModelRouter> router;
  std::vector<std::string> seen;
  std::vector<std::string> lines;  // timing lines
  uint64_t t = 0;

  explicit StreamRig(RetryPolicy policy = {}, SpendCaps caps = {}) {
    ModelsConfig c = catalogue({{RRouterStream::brief, "m"}, {RRouterStream::assistant, "gone"}});
    c.models.erase("gone");
    c.spendCaps = caps;
    RouterEnvironment env{&clock, sleeper.sleeper(),
                          [](double lo, double hi) { return (lo + hi) / 2; }};
    router = std::make_unique<ModelRouter>(ModelRouter::ModelTable{{"m", model}}, c, policy,
                                           usage.sink(), env);
  }

  // Runs a stream inside a timed question gesture; gives the error it ended with.
  std::optional<LLMError> run(RRouterStream role = RRouterStream::brief, std::stop_token stop = {},
                              std::vector<ChatMessage> messages = {ChatMessage::user("hi")}) {
    auto gesture =
        std::make_shared<GestureTiming>(GestureTiming::Gesture::question, [this] { return t; });
    GestureTiming::Binding bound(gesture);
    ModelStreamTiming::SinkBinding sink([this](const std::string& l) { lines.push_back(l); });
    try {
      router->stream(
          role, messages, {}, {}, [this](const StreamEvent& e) { seen.push_back(word(e)); }, stop);
    } catch (const LLMError& e) {
      return e;
    }
    return std::nullopt;
  }
  std::string outcome() const {
    if (lines.size() != 1) return "lines: " + std::to_string(lines.size());
    return lines[0].substr(lines[0].rfind(" outcome=") + 9);
  }
};

TEST(RouterStream, RetriesOnlyBeforeContent) {
  struct Case {
    const char* name;
    std::vector<StreamStep> steps;
    size_t attempts;
    std::vector<double> waits;
    std::vector<std::string> seen;
    std::optional<LLMError> error;
    const char* outcome;
  };
  const LLMError server = LLMError::serverError(503, "");
  const LLMError transport = LLMError::transport("URLError(-1005)");
  const Case cases[] = {
      {"server errors before any event", {emits({}, server)}, 3, {0.5, 1.0}, {}, server, "failed"},
      {"Retry-After 2 waits 2, no jitter",
       {emits({}, LLMError::rateLimited(2.0)), emits({finished("ok")})},
       2,
       {2},
       {"finished:ok"},
       std::nullopt,
       "finished"},
      {"Retry-After 60 waits the 20 s cap",
       {emits({}, LLMError::rateLimited(60.0)), emits({finished("ok")})},
       2,
       {20},
       {"finished:ok"},
       std::nullopt,
       "finished"},
      {"progress, then a transport failure: retried",
       {emits({Progress{"a"}, Progress{"b"}}, transport),
        emits({Progress{"c"}, TextDelta{"x"}, finished("x")})},
       2,
       {0.5},
       {"progress:a", "progress:b", "progress:c", "text:x", "finished:x"},
       std::nullopt,
       "finished"},
      {"a delta, then a failure: no retry",
       {emits({TextDelta{"x"}}, transport), emits({})},
       1,
       {},
       {"text:x"},
       transport,
       "failed"},
      {"a tool call delta is content too",
       {emits({ToolCallDelta{}}, server), emits({})},
       1,
       {},
       {"tool"},
       server,
       "failed"},
      {"contentFiltered is never retried",
       {emits({}, LLMError::contentFiltered("x")), emits({})},
       1,
       {},
       {},
       LLMError::contentFiltered("x"),
       "failed"},
      {"unauthorized is never retried",
       {emits({}, LLMError::unauthorized()), emits({})},
       1,
       {},
       {},
       LLMError::unauthorized(),
       "failed"},
      {"a stream that ends without finished",
       {emits({TextDelta{"x"}})},
       1,
       {},
       {"text:x"},
       std::nullopt,
       "ended"},
      {"a failure that is no LLMError",
       {[](const StreamSink&, std::stop_token) { throw std::runtime_error("x"); }, emits({})},
       1,
       {},
       {},
       std::nullopt,
       "failed"},
  };
  for (const Case& c : cases) {
    StreamRig rig;
    rig.model->streams = script(c.steps);
    std::optional<LLMError> error = rig.run();
    EXPECT_EQ(rig.model->streams.calls(), c.attempts) << c.name;
    EXPECT_EQ(*rig.sleeper.waits, c.waits) << c.name;
    EXPECT_EQ(rig.seen, c.seen) << c.name;
    if (std::string(c.name).find("no LLMError") != std::string::npos) {
      ASSERT_TRUE(error) << c.name;
      EXPECT_EQ(error->kind(), LLMError::Kind::transport) << c.name;
    } else {
      EXPECT_EQ(error, c.error) << c.name;
    }
    EXPECT_EQ(rig.outcome(), c.outcome) << c.name;
  }
}

TEST(RouterStream, MetersBeforeFinishedIsPassedOn) {
  StreamRig rig;
  std::vector<std::string> order;
  rig.model->streams = script({emits({TextDelta{"a"}, finished("a")})});
  ModelRouter::UsageSink sink = rig.usage.sink();
  // The usage sink and the caller's sink write into one list.
  ModelsConfig c = catalogue({{RRouterStream::workPlan, "m"}, {RRouterStream::brief, "m"}});
  c.roles.erase(RRouterStream::workPlan);
  RouterEnvironment env{&rig.clock, rig.sleeper.sleeper(), {}};
  ModelRouter router(
      ModelRouter::ModelTable{{"m", rig.model}}, c, RetryPolicy{},
      [&](const UsageEvent& e) {
        order.push_back("usage:" + std::string(rawValue(*e.role)) + ":" +
                        std::to_string(router.spend().entry(kM).calls));
      },
      env);
  router.stream(RRouterStream::workPlan, {ChatMessage::user("x")}, {}, {},
                [&](const StreamEvent& e) { order.push_back(word(e)); });
  // The usage event names the asked role (work_plan went as brief) and the meter had
  // already counted the call.
  EXPECT_EQ(order, (std::vector<std::string>{"text:a", "usage:work_plan:1", "finished:a"}));
}

TEST(RouterStream, TimingLine) {
  StreamRig rig;
  rig.model->streams = script({[&](const StreamSink& sink, std::stop_token) {
    if (auto timing = ModelStreamTiming::current()) {  // the gateway reports its request
      rig.t += 3'000'000;
      timing->requested(100);
      timing->responded();
    }
    rig.t += 2'000'000;
    sink(TextDelta{"hi"});
    rig.t += 5'000'000;
    sink(finished("hi", Usage(1200, 310)));
  }});
  EXPECT_FALSE(rig.run());
  ASSERT_EQ(rig.lines.size(), 1u);
  const std::string& line = rig.lines[0];
  EXPECT_EQ(line.rfind("model_round gesture=question trace=", 0), 0u) << line;
  EXPECT_NE(line.find(" round=1 role=brief requests=1 request_bytes=100 first_request=3ms "
                      "first_response=3ms first_delta=5ms finished=10ms total=10ms "
                      "input_tokens=1200 output_tokens=310 cached_input_tokens=none "
                      "provider=gateway outcome=finished"),
            std::string::npos)
      << line;
  EXPECT_EQ(rig.usage.taken().size(), 1u);
}

TEST(RouterStream, RefusalsWithoutAnyRequest) {
  ChatMessage image = ChatMessage::user("look", ImagePart{"PNG", "image/png", 1, 1});
  ChatMessage audio = ChatMessage::user("hear", AudioPart{"RIFF", "audio/wav", 10});
  struct Case {
    const char* name;
    RetryPolicy policy;
    RRouterStream role;
    std::vector<ChatMessage> messages;
    LLMError error;
  };
  const Case cases[] = {
      {"no role",
       {},
       RRouterStream::grounding,
       {ChatMessage::user("x")},
       LLMError::notSupported("no role grounding in models.json")},
      {"no model",
       {},
       RRouterStream::assistant,
       {ChatMessage::user("x")},
       LLMError::notSupported("Sign in to use Tavrel's models")},
      {"images",
       {},
       RRouterStream::brief,
       {image},
       LLMError::notSupported(ModelRouter::imagesNotSupported("m"))},
      {"audio, never bridged",
       {},
       RRouterStream::brief,
       {audio},
       LLMError::notSupported(ModelRouter::audioNotSupported("m"))},
      {"attempt limit 0",
       {0, 0.5, 20, 0.25},
       RRouterStream::brief,
       {ChatMessage::user("x")},
       LLMError::notSupported("Sign in to use Tavrel's models")},
  };
  for (const Case& c : cases) {
    StreamRig rig(c.policy);
    rig.model->streams = script({emits({finished("x")})});
    EXPECT_EQ(rig.run(c.role, {}, c.messages), c.error) << c.name;
    EXPECT_EQ(rig.model->streams.calls(), 0u) << c.name;
    EXPECT_EQ(rig.outcome(), "failed") << c.name;
    EXPECT_NE(rig.lines[0].find(" requests=0 request_bytes=0 first_request=none"),
              std::string::npos);
  }
}

TEST(RouterStream, SpendCapAlsoOnALaterAttempt) {
  SpendCaps caps;
  caps.monthlyTokens[ProviderID::gateway] = 10;
  StreamRig rig({}, caps);
  rig.model->streams = script({[&](const StreamSink&, std::stop_token) {
    rig.router->spend().record(Usage(10, 0), kM,
                               kMarch10RouterStream);  // another call used the month up
    throw LLMError::serverError(503, "");
  }});
  EXPECT_EQ(rig.run(), LLMError::notSupported("spend cap"));
  EXPECT_EQ(rig.model->streams.calls(), 1u);
  EXPECT_EQ(rig.run(), LLMError::notSupported("spend cap"));
  EXPECT_EQ(rig.model->streams.calls(), 1u);
}

TEST(RouterStream, CancellationAndConsumerStops) {
  // A stop during the back-off ends the stream as cancelled.
  StreamRig rig;
  std::stop_source source;
  rig.model->streams = script({[&](const StreamSink&, std::stop_token) {
    source.request_stop();
    throw LLMError::transport("x");
  }});
  EXPECT_EQ(rig.run(RRouterStream::brief, source.get_token()), LLMError::cancelled());
  EXPECT_EQ(rig.outcome(), "cancelled");

  // A consumer that stops reading (its sink throws): the exception comes back unchanged,
  // nothing is retried, and the round counts as cancelled.
  StreamRig stops;
  stops.model->streams = script({emits({Progress{"p"}, TextDelta{"x"}, finished("x")})});
  struct Enough {};
  auto gesture = std::make_shared<GestureTiming>(GestureTiming::Gesture::rewrite);
  GestureTiming::Binding bound(gesture);
  std::vector<std::string> lines;
  ModelStreamTiming::SinkBinding sink([&](const std::string& l) { lines.push_back(l); });
  EXPECT_THROW(stops.router->stream(RRouterStream::brief, {ChatMessage::user("x")}, {}, {},
                                    [](const StreamEvent& e) {
                                      if (std::holds_alternative<TextDelta>(e)) throw Enough{};
                                    }),
               Enough);
  EXPECT_EQ(stops.model->streams.calls(), 1u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("gesture=rewrite"), std::string::npos);
  EXPECT_NE(lines[0].find("outcome=cancelled"), std::string::npos);
}

TEST(RouterStream, OutsideAGestureNoTiming) {
  StreamRig rig;
  rig.model->streams = script({emits({finished("x")})});
  std::vector<std::string> seen;
  ModelStreamTiming::SinkBinding sink([&](const std::string& l) { seen.push_back(l); });
  rig.router->stream(RRouterStream::brief, {ChatMessage::user("x")}, {}, {},
                     [&](const StreamEvent& e) {
                       EXPECT_EQ(ModelStreamTiming::current(), nullptr);
                       seen.push_back(word(e));
                     });
  EXPECT_EQ(seen, std::vector<std::string>{"finished:x"});
  EXPECT_EQ(rig.usage.taken().size(), 1u);
}

}  // namespace
}  // namespace tavrel::llm
