#include "llm/retry_policy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "llm/router_test_support.h"
#include "platform/files.h"

namespace tavrel::llm {
namespace {

using testing::LogCapture;
using testing::RecordingSleeper;

// Jitter sources that always give one end of the interval, or its middle.
const JitterSource kLow = [](double lo, double) { return lo; };
const JitterSource kHigh = [](double, double hi) { return hi; };
const JitterSource kNone = [](double lo, double hi) { return (lo + hi) / 2; };

TEST(RetryPolicy, Delay) {
  const RetryPolicy def;
  EXPECT_EQ(def, (RetryPolicy{3, 0.5, 20.0, 0.25}));
  struct Case {
    RetryPolicy policy;
    int64_t attempt;
    std::optional<double> retryAfter;
    const JitterSource* jitter;
    double expected;
  };
  const Case cases[] = {
      {def, 1, {}, &kNone, 0.5},
      {def, 1, {}, &kLow, 0.375},
      {def, 1, {}, &kHigh, 0.625},
      {def, 2, {}, &kLow, 0.75},
      {def, 2, {}, &kHigh, 1.25},
      {def, 7, {}, &kNone, 20},   // 0.5 × 64 is cut to 20 …
      {def, 7, {}, &kHigh, 25},   // … and the spread goes past it
      {def, 0, {}, &kNone, 0.5},  // an exponent below 0 counts as 0
      {def, -3, {}, &kNone, 0.5},
      {def, 1, 30.0, &kHigh, 20},  // Retry-After: capped, no jitter
      {def, 1, 2.0, &kHigh, 2},
      {def, 1, -5.0, &kHigh, 0},
      {def, 1, NAN, &kHigh, 0},
      {{3, 0, 20, 0.25}, 2, {}, &kHigh, 0},     // no base delay: no wait …
      {{3, 0, 20, 0.25}, 2, 4.0, &kHigh, 4},    // … but a Retry-After is honoured
      {{3, 0.5, 20, 0}, 2, {}, &kHigh, 1},      // no jitter
      {{3, 1, 20, 2.0}, 1, {}, &kLow, 0},       // never below 0
      {{3, 0.5, 20, 0.25}, 200, {}, &kNone, 20},  // 2^199 stays finite after the cap
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(c.policy.delay(c.attempt, c.retryAfter, *c.jitter), c.expected)
        << "attempt " << c.attempt;
  }
  // The system's source stays in the closed interval.
  for (int i = 0; i < 200; ++i) {
    double d = def.delay(2, std::nullopt);
    EXPECT_GE(d, 0.75);
    EXPECT_LE(d, 1.25);
  }
}

TEST(RetryPolicy, RetryableKinds) {
  const std::pair<LLMError, bool> cases[] = {
      {LLMError::rateLimited(std::nullopt), true},
      {LLMError::limitExceeded("month", 0), false},
      {LLMError::serverError(400, ""), true},
      {LLMError::serverError(503, ""), true},
      {LLMError::badResponse("x"), false},
      {LLMError::contentFiltered("x"), false},
      {LLMError::notSupported("x"), false},
      {LLMError::transport("x"), true},
      {LLMError::unauthorized(), false},
      {LLMError::cancelled(), false},
  };
  for (const auto& [error, retried] : cases) EXPECT_EQ(isRetryable(error), retried) << error.description();
}

// The loop on its own: attempts, log lines, waits, spend check, mapping, cancellation.
struct LoopRun {
  int attempts = 0;
  int checks = 0;
  std::optional<std::string> error;  // the description of what ended the loop
  bool cancelled = false;            // ended by tavrel::Cancelled
};

LoopRun run(std::vector<std::function<void()>> steps, RecordingSleeper& sleeper,
            AttemptLoop loop = {}, std::stop_token stop = {}) {
  LoopRun r;
  Sleeper s = sleeper.sleeper();
  static const JitterSource mid = kNone;
  loop.sleeper = &s;
  loop.jitter = &mid;
  if (loop.modelID.empty()) loop.modelID = "m1";
  auto inner = loop.beforeAttempt;
  loop.beforeAttempt = [&] {
    ++r.checks;
    if (inner) inner();
  };
  try {
    runAttempts(
        loop,
        [&] {
          size_t i = std::min<size_t>(r.attempts++, steps.size() - 1);
          steps[i]();
        },
        stop);
  } catch (const LLMError& e) {
    r.error = e.description();
  } catch (const Cancelled&) {
    r.cancelled = true;
  }
  return r;
}

std::function<void()> fail(LLMError e) {
  return [e] { throw e; };
}
const std::function<void()> ok = [] {};

TEST(AttemptLoop, Table) {
  struct Case {
    const char* name;
    std::vector<std::function<void()>> steps;
    AttemptLoop loop;
    int attempts;
    std::vector<double> waits;
    std::optional<std::string> error;
  };
  AttemptLoop decision;
  decision.decision = true;
  AttemptLoop one;
  one.limit = 1;
  AttemptLoop none;
  none.limit = 0;
  const Case cases[] = {
      {"answers at once", {ok}, {}, 1, {}, std::nullopt},
      {"two server errors, then an answer",
       {fail(LLMError::serverError(503, "")), fail(LLMError::serverError(500, "")), ok},
       {},
       3,
       {0.5, 1.0},
       std::nullopt},
      {"transport every time", {fail(LLMError::transport("URLError(-1004)"))}, {}, 3, {0.5, 1.0},
       "transport(URLError(-1004))"},
      {"Retry-After 30 waits the cap", {fail(LLMError::rateLimited(30.0)), ok}, {}, 2, {20},
       std::nullopt},
      {"Retry-After -5 does not wait", {fail(LLMError::rateLimited(-5.0)), ok}, {}, 2, {},
       std::nullopt},
      {"rateLimited without Retry-After", {fail(LLMError::rateLimited(std::nullopt)), ok}, {}, 2,
       {0.5}, std::nullopt},
      {"badResponse is final", {fail(LLMError::badResponse("x")), ok}, {}, 1, {},
       "badResponse(x)"},
      {"unauthorized is final", {fail(LLMError::unauthorized()), ok}, {}, 1, {}, "unauthorized"},
      {"a decision is not retried on rateLimited", {fail(LLMError::rateLimited(1.0)), ok},
       decision, 1, {}, LLMError::rateLimited(1.0).description()},
      {"a decision is retried on serverError without Retry-After",
       {fail(LLMError::serverError(502, "")), ok}, decision, 2, {0.5}, std::nullopt},
      {"one attempt", {fail(LLMError::transport("x")), ok}, one, 1, {}, "transport(x)"},
      {"zero attempts still makes one", {fail(LLMError::transport("x")), ok}, none, 1, {},
       "transport(x)"},
      {"a failure that is no LLMError is mapped, not retried",
       {[] { throw platform::FileError("/x", "gone"); }, ok}, {}, 1, {}, "transport(FileError)"},
      {"a cancelled transfer", {[] { throw Cancelled(); }, ok}, {}, 1, {}, "cancelled"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    RecordingSleeper sleeper;
    LoopRun r = run(c.steps, sleeper, c.loop);
    EXPECT_EQ(r.attempts, c.attempts) << c.name;
    EXPECT_EQ(r.checks, c.attempts) << c.name;
    EXPECT_EQ(*sleeper.waits, c.waits) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
  }
}

TEST(AttemptLoop, LogLines) {
  LogCapture log;
  RecordingSleeper sleeper;
  run({fail(LLMError::serverError(503, "")), fail(LLMError::transport("t")), ok}, sleeper);
  AttemptLoop decision;
  decision.decision = true;
  decision.modelID = "d1";
  run({fail(LLMError::serverError(500, "")), ok}, sleeper, decision);
  std::vector<std::string> retries;
  for (const std::string& line : log.take())
    if (line.find("retry ") != std::string::npos) retries.push_back(line);
  EXPECT_EQ(retries, (std::vector<std::string>{
                         "llm: retry model=m1 attempt=1 after=serverError(503)",
                         "llm: retry model=m1 attempt=2 after=transport(t)",
                         "llm: retry decide model=d1 attempt=1 after=serverError(500)",
                     }));
}

TEST(AttemptLoop, SpendCheckEndsTheCallBeforeAnyLaterAttempt) {
  RecordingSleeper sleeper;
  AttemptLoop loop;
  int checks = 0;
  loop.beforeAttempt = [&] {
    if (++checks == 2) throw LLMError::notSupported("spend cap");
  };
  LoopRun r = run({fail(LLMError::serverError(503, "")), ok}, sleeper, loop);
  EXPECT_EQ(r.attempts, 1);
  EXPECT_EQ(r.error, "notSupported(spend cap)");
}

TEST(AttemptLoop, StopDuringBackOffIsCancellation) {
  std::stop_source source;
  RecordingSleeper recording;
  AttemptLoop loop;
  int attempts = 0;
  // The real sleeper, woken by a stop from another thread during a 20 s wait.
  Sleeper real = systemSleeper();
  loop.sleeper = &real;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    source.request_stop();
  });
  bool cancelled = false;
  auto started = std::chrono::steady_clock::now();
  try {
    runAttempts(
        loop,
        [&] {
          ++attempts;
          throw LLMError::rateLimited(20.0);
        },
        source.get_token());
  } catch (const Cancelled&) {
    cancelled = true;
  }
  stopper.join();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(attempts, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
}  // namespace tavrel::llm
