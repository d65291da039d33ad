#include "engine/runtime/desired_inbox.h"

namespace tavrel::engine {

namespace {

// The delivery rule shared by `next` and `settled`.
bool isDue(const DesiredInbox::State& s, double now, double debounce) {
  if (!s.latest) return false;
  if (s.forced) return true;
  if (!s.pending) return false;
  bool fallingAsleep = !s.latest->awake && s.taken && s.taken->awake;
  return fallingAsleep || now >= s.submittedAt + debounce;
}

}  // namespace

DesiredInbox::DesiredInbox(std::shared_ptr<const platform::RuntimeClock> timer, double debounce)
    : timer_(std::move(timer)), debounce_(debounce) {}

void DesiredInbox::submit(const EngineDesired& desired) {
  double now = timer_->now();
  bool ring = state_.withLock([&](State& s) {
    if (s.closed) return false;
    ++s.submissions;
    s.latest = desired;
    s.submittedAt = now;
    s.pending = !s.taken || !(*s.taken == desired);
    return true;
  });
  if (ring) bell_.ring();
}

std::optional<EngineDesired> DesiredInbox::next(std::stop_token stop) {
  for (;;) {
    struct Decision {
      bool closed = false;
      std::optional<EngineDesired> value;
      std::optional<double> deadline;
      std::vector<std::shared_ptr<RuntimeContinuation>> settled;
    };
    Decision d = state_.withLock([&](State& s) {
      Decision out;
      double now = timer_->now();
      if (s.closed) {
        s.parked = false;
        out.closed = true;
        return out;
      }
      if (isDue(s, now, debounce_)) {
        s.pending = false;
        s.forced = false;
        s.taken = s.latest;
        ++s.applied;
        s.parked = false;
        out.value = s.latest;
        return out;
      }
      s.parked = true;
      out.settled = std::exchange(s.settleWaiters, {});
      if (s.pending) out.deadline = s.submittedAt + debounce_;
      return out;
    });
    if (d.closed) return std::nullopt;
    if (d.value) return d.value;
    for (auto& w : d.settled) w->resume();
    if (stop.stop_requested()) return std::nullopt;
    RuntimeWait::bellOrDeadline(bell_, *timer_, d.deadline, stop);
  }
}

void DesiredInbox::settled() {
  double now = timer_->now();
  auto self = RuntimeContinuation::make();
  bool ready = state_.withLock([&](State& s) {
    if (s.closed) return true;
    if (s.parked && !isDue(s, now, debounce_)) return true;
    s.settleWaiters.push_back(self);
    return false;
  });
  if (!ready) self->wait();
}

void DesiredInbox::close() {
  std::vector<std::shared_ptr<RuntimeContinuation>> waiters = state_.withLock([](State& s) {
    s.closed = true;
    s.pending = false;
    return std::exchange(s.settleWaiters, {});
  });
  for (auto& w : waiters) w->resume();
  bell_.ring();
}

void DesiredInbox::force() {
  bool ring = state_.withLock([](State& s) {
    if (s.closed || !s.latest) return false;
    s.forced = true;
    return true;
  });
  if (ring) bell_.ring();
}

std::pair<int64_t, int64_t> DesiredInbox::counts() const {
  return state_.withLock([](const State& s) { return std::make_pair(s.submissions, s.applied); });
}

}  // namespace tavrel::engine
