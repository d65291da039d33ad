// Retries of model calls: the policy, its back-off delay, which errors are retried, and the
// attempt loop every router call runs.
//
// One call makes at most `attempts` attempts on one model. Before each attempt the caller's
// spend check runs (a capped provider ends the call at once, "spend cap"); a failed attempt
// is tried again when its error is transient and attempts remain, after a back-off:
//
//   wait = min(baseDelay * 2^(attempt-1), maxDelay) ± jitter * that     (never below 0)
//   wait = a server's Retry-After, clamped to 0 … maxDelay               (when one is given)
//
// With the default policy (3 attempts, 0.5 s, 20 s, 0.25) the first retry waits
// 0.5 s ± 0.125 s and the second 1.0 s ± 0.25 s.
//
// The waits go through an injectable `Sleeper` that honours the call's stop token, and the
// jitter through an injectable `JitterSource`, so tests see every wait without waiting.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "llm/generation.h"

namespace tavrel::llm {

// A uniformly distributed value in the closed interval [lo, hi].
using JitterSource = std::function<double(double lo, double hi)>;
// Waits `seconds`; throws `tavrel::Cancelled` when `stop` is requested meanwhile.
using Sleeper = std::function<void(double seconds, std::stop_token stop)>;

// The process's random source (a seeded Mersenne twister per thread).
JitterSource systemJitter();
// Sleeps on the steady clock, woken early by `stop`.
Sleeper systemSleeper();

struct RetryPolicy {
  int64_t attempts = 3;    // most attempts of one call, the first included
  double baseDelay = 0.5;  // seconds before the first retry
  double maxDelay = 20.0;  // cap of the computed delay and of a Retry-After
  double jitter = 0.25;    // relative spread of the random change

  // Seconds to wait after attempt number `attempt` (1 for the first) failed; at least 0.
  // A Retry-After wins over the computed delay and gets no jitter.
  double delay(int64_t attempt, std::optional<double> retryAfter,
               const JitterSource& random = systemJitter()) const;

  friend bool operator==(const RetryPolicy&, const RetryPolicy&) = default;
};

// Whether an attempt that failed with `error` may be repeated: `rateLimited`, `serverError`
// (any status) and `transport`.
bool isRetryable(const LLMError& error);

// What one run of the attempt loop needs besides its body.
struct AttemptLoop {
  const RetryPolicy* policy = nullptr;
  int64_t limit = 3;  // most attempts; 1 or less still makes the first
  // The model's `ref().id`, for the log line.
  std::string modelID;
  // Runs before every attempt; throws to end the call (the spend cap).
  std::function<void()> beforeAttempt;
  const Sleeper* sleeper = nullptr;
  const JitterSource* jitter = nullptr;
  // Decisions: only `serverError` and `transport` are retried, no Retry-After is used and
  // the log line reads "retry decide model=...".
  bool decision = false;
};

// Runs `body` until it returns, as the header comment says. A failure that is no `LLMError`
// ends the loop at once as `mapTransportError` of it; an `LLMError` that is not retried, or
// the last one, is thrown unchanged; a stop during a back-off throws `tavrel::Cancelled`.
// Each retry writes "retry model=<id> attempt=<n> after=<error description>" to the model
// layer's log at the default level.
void runAttempts(const AttemptLoop& loop, const std::function<void()>& body, std::stop_token stop);

}  // namespace tavrel::llm
