#include "llm/retry_policy.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "llm/http_transport.h"
#include "platform/platform_errors.h"

namespace tavrel::llm {

JitterSource systemJitter() {
  return [](double lo, double hi) {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    if (!(hi > lo)) return lo;
    // The closed interval: nextafter lets `hi` itself come out.
    std::uniform_real_distribution<double> d(lo, std::nextafter(hi, HUGE_VAL));
    return std::min(d(engine), hi);
  };
}

Sleeper systemSleeper() {
  return [](double seconds, std::stop_token stop) {
    if (stop.stop_requested()) throw Cancelled();
    if (!(seconds > 0)) return;
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    auto until = std::chrono::steady_clock::now() +
                 std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9));
    cv.wait_until(lock, stop, until, [] { return false; });
    if (stop.stop_requested()) throw Cancelled();
  };
}

double RetryPolicy::delay(int64_t attempt, std::optional<double> retryAfter,
                          const JitterSource& random) const {
  // 1. A server's Retry-After, held within 0 … maxDelay.
  if (retryAfter) {
    double r = *retryAfter;
    if (!(r >= 0)) r = 0;  // negative or NaN
    return std::min(r, maxDelay);
  }
  // 2.–3. Exponential back-off from the base, capped.
  if (!(baseDelay > 0)) return 0;
  int64_t exponent = std::max<int64_t>(attempt - 1, 0);
  double d = baseDelay * std::pow(2.0, static_cast<double>(exponent));
  d = std::min(d, maxDelay);
  // 4.–5. A uniform change of up to ±jitter × d.
  if (!(jitter > 0)) return d;
  double spread = d * jitter;
  return std::max(d + random(-spread, spread), 0.0);
}

bool isRetryable(const LLMError& error) {
  switch (error.kind()) {
    case LLMError::Kind::rateLimited:
    case LLMError::Kind::serverError:
    case LLMError::Kind::transport:
      return true;
    default:
      return false;
  }
}

namespace {

bool retriedByDecision(const LLMError& error) {
  return error.kind() == LLMError::Kind::serverError || error.kind() == LLMError::Kind::transport;
}

}  // namespace

void runAttempts(const AttemptLoop& loop, const std::function<void()>& body, std::stop_token stop) {
  static const RetryPolicy kDefault;
  const RetryPolicy& policy = loop.policy ? *loop.policy : kDefault;
  static const Sleeper kSleeper = systemSleeper();
  static const JitterSource kJitter = systemJitter();
  const Sleeper& sleep = loop.sleeper ? *loop.sleeper : kSleeper;
  const JitterSource& jitter = loop.jitter ? *loop.jitter : kJitter;

  for (int64_t attempt = 1;; ++attempt) {
    // The spend check comes before every attempt, retries included, and is never retried.
    if (loop.beforeAttempt) loop.beforeAttempt();
    try {
      body();
      return;
    } catch (const LLMError& error) {
      bool retried = loop.decision ? retriedByDecision(error) : isRetryable(error);
      if (!retried || attempt >= loop.limit) throw;
      std::optional<double> retryAfter;
      if (!loop.decision && error.kind() == LLMError::Kind::rateLimited)
        retryAfter = error.retryAfter();
      double wait = policy.delay(attempt, retryAfter, jitter);
      Log::llm().info(std::string(loop.decision ? "retry decide model=" : "retry model=") +
                      loop.modelID + " attempt=" + std::to_string(attempt) +
                      " after=" + error.description());
      // Truncated to whole nanoseconds, as the sleep takes them.
      double seconds = std::trunc(wait * 1e9) / 1e9;
      if (seconds > 0) sleep(seconds, stop);
    } catch (...) {
      // Anything else (a cancelled transfer, a file error, ...) ends the call at once.
      throw HTTPTransport::mapTransportError(std::current_exception());
    }
  }
}

}  // namespace tavrel::llm
