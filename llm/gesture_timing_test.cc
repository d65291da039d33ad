#include "llm/gesture_timing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>

namespace tavrel::llm {
namespace {

using G = GestureTiming;

// A clock that tests move by hand, in milliseconds.
struct TestClock {
  std::shared_ptr<std::atomic<uint64_t>> ns =
      std::make_shared<std::atomic<uint64_t>>(1'000'000'000);
  NanoClock clock() const {
    auto p = ns;
    return [p] { return p->load(); };
  }
  void ms(uint64_t n) { *ns += n * 1'000'000; }
  void set(uint64_t nanos) { *ns = nanos; }
};

TEST(GestureTiming, SplitsTimeByPhasePrecedence) {
  TestClock t;
  G g(G::Gesture::question, t.clock());
  t.ms(12);
  auto pack = g.begin(G::Phase::pack);
  t.ms(40);
  g.end(pack);
  auto model = g.begin(G::Phase::model);
  t.ms(400);
  auto wait = g.begin(G::Phase::wait);
  t.ms(15);
  g.end(wait);
  t.ms(500);
  g.end(model);
  g.setOutcome(G::Outcome::answered);
  EXPECT_EQ(g.finish(),
            "gesture=question capture=0ms gate=12ms pack=40ms model=900ms write=0ms wait=15ms "
            "total=967ms outcome=answered");
  EXPECT_EQ(g.finish(G::Outcome::failed), std::nullopt);
}

TEST(GestureTiming, Overlaps) {
  struct Case {
    G::Phase low, high;
    const char* expected;
  };
  // Two spans overlapping by 10 ms: the higher phase takes the overlap.
  const Case cases[] = {
      {G::Phase::gate, G::Phase::capture,
       "gesture=rewrite capture=20ms gate=10ms pack=0ms model=0ms write=0ms wait=0ms total=30ms "
       "outcome=refused"},
      {G::Phase::model, G::Phase::wait,
       "gesture=rewrite capture=0ms gate=0ms pack=0ms model=10ms write=0ms wait=20ms total=30ms "
       "outcome=refused"},
  };
  for (const auto& c : cases) {
    TestClock t;
    G g(G::Gesture::rewrite, t.clock());
    auto a = g.begin(c.low);
    t.ms(10);
    auto b = g.begin(c.high);
    t.ms(10);
    g.end(a);
    t.ms(10);
    g.end(b);
    EXPECT_EQ(g.finish(), c.expected);
  }
}

TEST(GestureTiming, EdgeCases) {
  TestClock t;
  G g(G::Gesture::dictation, t.clock());
  G other(G::Gesture::dictation, t.clock());
  g.end(std::nullopt);
  g.end(other.begin(G::Phase::wait));  // another timing's span
  auto w = g.begin(G::Phase::write);
  t.ms(5);
  g.end(w);
  t.ms(5);
  g.end(w);  // the first end counts
  auto open = g.begin(G::Phase::capture);
  t.ms(7);
  (void)open;  // still open at finish: runs to the end
  EXPECT_EQ(g.finish(std::nullopt, "too_Long"),
            "gesture=dictation capture=7ms gate=5ms pack=0ms model=0ms write=5ms wait=0ms "
            "total=17ms outcome=refused");
  // After finish nothing is recorded.
  EXPECT_FALSE(g.beginModelStream(ModelRole::assistant));
  EXPECT_FALSE(g.finish());
}

TEST(GestureTiming, SpanBeforeStartAndClockBackwards) {
  TestClock t;
  t.set(2'000'000'000);
  G g(G::Gesture::operator_, t.clock());
  t.set(1'990'000'000);
  auto early = g.begin(G::Phase::pack);  // begins before the gesture's start
  t.set(2'004'000'000);
  g.end(early);
  t.set(2'006'000'000);
  EXPECT_EQ(g.finish(G::Outcome::done, "user_stopped"),
            "gesture=operator capture=0ms gate=2ms pack=4ms model=0ms write=0ms wait=0ms "
            "total=6ms outcome=done reason=user_stopped");
  G back(G::Gesture::question, t.clock());
  t.set(1);
  EXPECT_EQ(back.finish(),
            "gesture=question capture=0ms gate=0ms pack=0ms model=0ms write=0ms wait=0ms "
            "total=0ms outcome=refused");
}

TEST(GestureTiming, SafeReason) {
  EXPECT_EQ(G::safeReason("timed_out"), "timed_out");
  EXPECT_EQ(G::safeReason(std::string(32, 'a')), std::string(32, 'a'));
  for (const char* bad : {"", "Upper", "with space", "dash-ed", "digit1"})
    EXPECT_FALSE(G::safeReason(bad)) << bad;
  EXPECT_FALSE(G::safeReason(std::string(33, 'a')));
}

TEST(GestureTiming, ModelRoundsAndTrace) {
  TestClock t;
  auto g = std::make_shared<G>(G::Gesture::question, t.clock());
  auto r1 = g->beginModelStream(ModelRole::assistant);
  auto r2 = g->beginModelStream(ModelRole::sessionDigest);
  ASSERT_TRUE(r1 && r2);
  EXPECT_EQ(r1->prefix(),
            "model_round gesture=question trace=" + g->traceID() + " round=1 role=assistant");
  EXPECT_EQ(r2->prefix(),
            "model_round gesture=question trace=" + g->traceID() + " round=2 role=session_digest");
  EXPECT_TRUE(std::regex_match(
      g->traceID(),
      std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
  auto line = g->finish(G::Outcome::answered);
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->ends_with(" outcome=answered trace=" + g->traceID()));
  G plain(G::Gesture::question, t.clock());
  plain.end(plain.begin(G::Phase::model));
  EXPECT_EQ(plain.finish()->find("trace="), std::string::npos);
}

TEST(GestureTiming, WaitingBindsToTheCurrentTiming) {
  TestClock t;
  EXPECT_EQ(G::waiting([] { return 3; }), 3);  // no timing bound
  auto g = std::make_shared<G>(G::Gesture::question, t.clock());
  {
    G::Binding bind(g);
    EXPECT_EQ(G::current(), g);
    EXPECT_EQ(G::waiting([&] {
                t.ms(8);
                return 4;
              }),
              4);
    EXPECT_THROW(G::waiting([&]() -> int {
                   t.ms(2);
                   throw LLMError::transport("x");
                 }),
                 LLMError);
  }
  EXPECT_EQ(G::current(), nullptr);
  EXPECT_EQ(g->finish(),
            "gesture=question capture=0ms gate=0ms pack=0ms model=0ms write=0ms wait=10ms "
            "total=10ms outcome=refused");
}

TEST(ModelStreamTiming, Line) {
  struct Case {
    std::function<void(ModelStreamTiming&, TestClock&)> run;
    std::function<void(ModelStreamTiming&)> end;
    const char* suffix;
  };
  ChatResponse reply;
  reply.model = ModelRef{ProviderID::gateway, "m"};
  reply.usage = Usage(1200, 310);
  ChatResponse second = reply;
  second.model.provider = ProviderID::openAI;
  second.usage = Usage(1, 1, 1);
  const Case cases[] = {
      {[](ModelStreamTiming&, TestClock&) {},
       [](ModelStreamTiming& m) {
         LLMError e = LLMError::notSupported("cap");
         m.finish(&e);
       },
       " requests=0 request_bytes=0 first_request=none first_response=none first_delta=none "
       "finished=none total=0ms input_tokens=none output_tokens=none cached_input_tokens=none "
       "provider=none outcome=failed"},
      {[&](ModelStreamTiming& m, TestClock& t) {
         t.ms(3);
         m.requested(2048);
         m.requested(-5);
         t.ms(409);
         m.responded();
         m.received(TextDelta{""});
         t.ms(568);
         m.received(TextDelta{"hi"});
         m.received(ToolCallDelta{});
         t.ms(3170);
         m.received(Finished{reply});
         m.received(Finished{second});
         t.ms(1);
       },
       [](ModelStreamTiming& m) { m.finish(); },
       " requests=2 request_bytes=2048 first_request=3ms first_response=412ms first_delta=980ms "
       "finished=4150ms total=4151ms input_tokens=1200 output_tokens=310 "
       "cached_input_tokens=none provider=gateway outcome=finished"},
      {[](ModelStreamTiming&, TestClock&) {},
       [](ModelStreamTiming& m) {
         Cancelled c;
         m.finish(&c);
       },
       " requests=0 request_bytes=0 first_request=none first_response=none first_delta=none "
       "finished=none total=0ms input_tokens=none output_tokens=none cached_input_tokens=none "
       "provider=none outcome=cancelled"},
      {[](ModelStreamTiming&, TestClock&) {},
       [](ModelStreamTiming& m) {
         LLMError c = LLMError::cancelled();
         m.finish(&c);
       },
       " requests=0 request_bytes=0 first_request=none first_response=none first_delta=none "
       "finished=none total=0ms input_tokens=none output_tokens=none cached_input_tokens=none "
       "provider=none outcome=cancelled"},
      {[](ModelStreamTiming&, TestClock&) {}, [](ModelStreamTiming& m) { m.finish(); },
       " requests=0 request_bytes=0 first_request=none first_response=none first_delta=none "
       "finished=none total=0ms input_tokens=none output_tokens=none cached_input_tokens=none "
       "provider=none outcome=ended"},
  };
  for (const auto& c : cases) {
    TestClock t;
    std::vector<std::string> lines;
    ModelStreamTiming::SinkBinding sink([&](const std::string& l) { lines.push_back(l); });
    ModelStreamTiming m(G::Gesture::question, "TRACE", 1, ModelRole::assistant, t.clock());
    c.run(m, t);
    c.end(m);
    m.finish();  // a second finish writes nothing
    m.requested(5);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "model_round gesture=question trace=TRACE round=1 role=assistant" +
                            std::string(c.suffix));
  }
}

TEST(GestureEnums, RawValues) {
  EXPECT_EQ(rawValue(G::Gesture::operator_), "operator");
  EXPECT_EQ(gestureFromRaw("operator"), G::Gesture::operator_);
  EXPECT_FALSE(gestureFromRaw("Operator"));
  EXPECT_EQ(phaseFromRaw(5), G::Phase::wait);
  EXPECT_FALSE(phaseFromRaw(6));
  EXPECT_EQ(outcomeFromRaw("unconfirmed"), G::Outcome::unconfirmed);
  EXPECT_FALSE(outcomeFromRaw("ok"));
}

}  // namespace
}  // namespace tavrel::llm
