// The supervisor's inbox of desired states: the app submits complete `EngineDesired` values
// from any thread, and the supervisor's loop, the one consumer, takes the newest one once the
// submissions have paused for `debounce` seconds (last writer wins; intermediate values are
// dropped). Falling asleep skips the window so that the engine flushes before the machine
// sleeps; `force` redelivers the newest value at once. A submission that brings the state back
// to the value already taken owes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "engine/runtime/engine_records.h"
#include "engine/runtime/runtime_primitives.h"
#include "platform/clock.h"

namespace tavrel::engine {

struct EngineDesired {
  std::optional<EngineAccount> account;
  bool signedIn = false;
  bool awake = false;
  bool captureAllowed = false;
  friend bool operator==(const EngineDesired&, const EngineDesired&) = default;
};

class DesiredInbox {
 public:
  struct State {
    std::optional<EngineDesired> latest;
    double submittedAt = 0;
    bool pending = false;
    bool forced = false;
    std::optional<EngineDesired> taken;
    bool closed = false;
    bool parked = false;
    std::vector<std::shared_ptr<RuntimeContinuation>> settleWaiters;
    int64_t submissions = 0;
    int64_t applied = 0;
  };

  DesiredInbox(std::shared_ptr<const platform::RuntimeClock> timer, double debounce);

  // Records a new desired state; never waits. Any thread. Ignored once closed.
  void submit(const EngineDesired& desired);
  // The next value to apply; none once closed or when `stop` is requested while nothing is
  // due. One consumer.
  std::optional<EngineDesired> next(std::stop_token stop = {});
  // Returns once the inbox is closed, or the consumer is parked with nothing due (a submission
  // still inside its window does not count).
  void settled();
  // Closes for good: releases every settle waiter and wakes the consumer.
  void close();
  // Delivers the newest value again at once, whether or not it changed.
  void force();
  // `submissions` and `applied`, read together.
  std::pair<int64_t, int64_t> counts() const;

 private:
  std::shared_ptr<const platform::RuntimeClock> timer_;
  double debounce_;
  RuntimeLock<State> state_;
  RuntimeBell bell_;
};

}  // namespace tavrel::engine
