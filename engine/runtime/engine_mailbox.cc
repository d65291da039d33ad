#include "engine/runtime/engine_mailbox.h"

namespace tavrel::engine {

namespace {

// One scheduling decision.
struct MailboxStep {
  enum class Kind { work, park, end };
  Kind kind = Kind::end;
  std::optional<EngineWork> work;
  std::optional<double> deadline;
  std::vector<std::shared_ptr<RuntimeContinuation>> settled;
};

std::optional<double> earlier(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// Decides what the run loop does next: commands (urgent first), then due timed ticks merged
// into the pending tick, then park.
MailboxStep step(EngineMailbox::State& s, double now) {
  MailboxStep out;
  if (s.closed) {
    s.parked = false;
    out.kind = MailboxStep::Kind::end;
    return out;
  }
  if (!s.urgent.empty()) {
    s.parked = false;
    ++s.urgentRevision;
    out.kind = MailboxStep::Kind::work;
    out.work = EngineWork{s.urgent.pop()};
    return out;
  }
  if (!s.queue.empty()) {
    s.parked = false;
    out.kind = MailboxStep::Kind::work;
    out.work = EngineWork{s.queue.pop()};
    return out;
  }
  if (!s.asleep && !s.idle) {
    if (s.snapshotDue && now >= *s.snapshotDue) {
      s.tick.insert(EngineTickReasons::snapshots);
      s.snapshotDue.reset();
      s.snapshotFirst.reset();
    }
    if (s.periodicDue && now >= *s.periodicDue) {
      s.tick.insert(EngineTickReasons::timer);
      s.periodicDue.reset();
    }
  }
  if (s.tick.empty() || s.idle) {
    s.parked = true;
    out.kind = MailboxStep::Kind::park;
    out.settled = std::exchange(s.settleWaiters, {});
    if (!s.asleep && !s.idle) out.deadline = earlier(s.snapshotDue, s.periodicDue);
    return out;
  }
  EngineTickReasons reasons = std::exchange(s.tick, EngineTickReasons());
  s.snapshotDue.reset();
  s.snapshotFirst.reset();
  s.periodicDue.reset();
  s.parked = false;
  s.ticking = true;
  out.kind = MailboxStep::Kind::work;
  out.work = EngineWork{reasons};
  return out;
}

// A drain after waking or signing in, and the tick it asks for, counted as a tick request.
void queueDrainAndTick(EngineMailbox::State& s, EngineTickReasons reasons) {
  s.queue.append(EngineCommand::drain(false));
  ++s.tickRequests;
  if (!s.tick.empty() || s.ticking) ++s.coalesced;
  s.tick.formUnion(reasons);
}

}  // namespace

EngineMailbox::EngineMailbox(std::shared_ptr<const platform::RuntimeClock> timer,
                             EngineTiming timing)
    : timer_(std::move(timer)), timing_(timing) {}

void EngineMailbox::submit(EngineCommand command) {
  std::optional<EngineError> refusal = state_.withLock([&](State& s) -> std::optional<EngineError> {
    if (s.closed) return EngineError::stopped();
    if (s.idle && !command.keptWhileSignedOut()) {
      ++s.refused;
      return EngineError::signedOut();
    }
    if (command.urgent())
      s.urgent.append(std::move(command));
    else
      s.queue.append(std::move(command));
    return std::nullopt;
  });
  if (refusal)
    command.fail(*refusal);
  else
    bell_.ring();
}

void EngineMailbox::requestTick(EngineTickReasons reasons) {
  bool ring = state_.withLock([&](State& s) {
    if (s.closed) return false;
    ++s.tickRequests;
    if (s.idle) {
      ++s.coalesced;
      s.held.formUnion(reasons);
      return false;
    }
    if (!s.tick.empty() || s.ticking) ++s.coalesced;
    s.tick.formUnion(reasons);
    return true;
  });
  if (ring) bell_.ring();
}

void EngineMailbox::noteCapture(bool snapshot) {
  double now = timer_->now();
  bool ring = state_.withLock([&](State& s) {
    if (s.closed) return false;
    ++s.captureEvents;
    if (snapshot) ++s.snapshots;
    double first = s.snapshotDue && s.snapshotFirst ? *s.snapshotFirst : now;
    s.snapshotFirst = first;
    double due = now + timing_.snapshotDebounce;
    if (timing_.snapshotMaxWait && first + *timing_.snapshotMaxWait < due)
      due = first + *timing_.snapshotMaxWait;
    s.snapshotDue = due;
    return true;
  });
  if (ring) bell_.ring();
}

std::optional<EngineWork> EngineMailbox::next(std::stop_token stop,
                                              const std::function<bool()>& serve) {
  for (;;) {
    MailboxStep decided = state_.withLock([&](State& s) { return step(s, timer_->now()); });
    if (decided.kind == MailboxStep::Kind::work) return std::move(decided.work);
    if (decided.kind == MailboxStep::Kind::end) return std::nullopt;
    for (auto& waiter : decided.settled) waiter->resume();
    if (stop.stop_requested()) return std::nullopt;
    if (serve && serve()) continue;
    RuntimeWait::bellOrDeadline(bell_, *timer_, decided.deadline, stop);
  }
}

void EngineMailbox::finishTick() {
  double now = timer_->now();
  state_.withLock([&](State& s) {
    s.ticking = false;
    if (!s.closed) s.periodicDue = now + timing_.period;
  });
}

std::optional<EngineCommand> EngineMailbox::takeUrgent() {
  return state_.withLock([](State& s) -> std::optional<EngineCommand> {
    if (s.closed || s.urgent.empty()) return std::nullopt;
    ++s.urgentRevision;
    return s.urgent.pop();
  });
}

void EngineMailbox::sleep() {
  state_.withLock([](State& s) { s.asleep = true; });
  bell_.ring();
}

void EngineMailbox::wake() {
  bool ring = state_.withLock([](State& s) {
    if (s.closed) return false;
    s.asleep = false;
    if (s.idle) {
      s.held.insert(EngineTickReasons::wake);
      return false;
    }
    queueDrainAndTick(s, EngineTickReasons(EngineTickReasons::wake));
    return true;
  });
  if (ring) bell_.ring();
}

void EngineMailbox::idle() {
  std::optional<EngineCheckpointCancellation> cancellation;
  std::vector<EngineCommand> refused;
  state_.withLock([&](State& s) {
    if (s.closed || s.idle) return;
    s.idle = true;
    ++s.signOutGeneration;
    if (s.checkpointCancellation) {
      cancellation = std::move(s.checkpointCancellation->second);
      s.checkpointCancellation.reset();
    }
    s.held.formUnion(s.tick);
    s.tick = EngineTickReasons();
    std::vector<EngineCommand> keptUrgent, keptOther;
    for (EngineCommand& c : s.urgent.takeAll())
      (c.keptWhileSignedOut() ? keptUrgent : refused).push_back(std::move(c));
    for (EngineCommand& c : s.queue.takeAll())
      (c.keptWhileSignedOut() ? keptOther : refused).push_back(std::move(c));
    keptUrgent.push_back(EngineCommand::purge());
    s.urgent = EngineCommandQueue(std::move(keptUrgent));
    ++s.urgentRevision;
    s.queue = EngineCommandQueue(std::move(keptOther));
    s.refused += static_cast<int64_t>(refused.size());
  });
  if (cancellation && cancellation->cancel) cancellation->cancel();
  for (EngineCommand& c : refused) c.fail(EngineError::signedOut());
  bell_.ring();
}

void EngineMailbox::resume() {
  bool ring = state_.withLock([](State& s) {
    if (s.closed || !s.idle) return false;
    s.idle = false;
    EngineTickReasons reasons = s.held;
    reasons.insert(EngineTickReasons::signIn);
    queueDrainAndTick(s, reasons);
    s.held = EngineTickReasons();
    return true;
  });
  if (ring) bell_.ring();
}

void EngineMailbox::settled() {
  double now = timer_->now();
  auto self = RuntimeContinuation::make();
  bool ready = state_.withLock([&](State& s) {
    if (s.closed) return true;
    if (s.parked && s.urgent.empty() && s.queue.empty()) {
      bool noTimedTick = s.asleep || ((!s.snapshotDue || *s.snapshotDue > now) &&
                                      (!s.periodicDue || *s.periodicDue > now));
      if (s.idle || (s.tick.empty() && noTimedTick)) return true;
    }
    s.settleWaiters.push_back(self);
    return false;
  });
  if (!ready) self->wait();
}

bool EngineMailbox::readsMayPass() const {
  return state_.withLock(
      [](const State& s) { return !s.closed && !s.idle && s.urgent.empty() && s.queue.empty(); });
}

EngineMailbox::Counts EngineMailbox::counts() const {
  return state_.withLock([](const State& s) {
    return Counts{s.asleep,        s.idle,
                  s.refused,       static_cast<int64_t>(s.urgent.size() + s.queue.size()),
                  s.tickRequests,  s.coalesced,
                  s.captureEvents, s.snapshots};
  });
}

void EngineMailbox::close() {
  std::optional<EngineCheckpointCancellation> cancellation;
  std::vector<EngineCommand> dropped;
  std::vector<std::shared_ptr<RuntimeContinuation>> waiters;
  state_.withLock([&](State& s) {
    s.closed = true;
    if (s.checkpointCancellation) {
      cancellation = std::move(s.checkpointCancellation->second);
      s.checkpointCancellation.reset();
    }
    dropped = s.urgent.takeAll();
    for (EngineCommand& c : s.queue.takeAll()) dropped.push_back(std::move(c));
    ++s.urgentRevision;
    s.tick = EngineTickReasons();
    waiters = std::exchange(s.settleWaiters, {});
  });
  if (cancellation && cancellation->cancel) cancellation->cancel();
  for (EngineCommand& c : dropped) c.fail(EngineError::stopped());
  for (auto& w : waiters) w->resume();
  bell_.ring();
}

bool EngineMailbox::isIdle() const {
  return state_.withLock([](const State& s) { return s.idle; });
}

bool EngineMailbox::isClosed() const {
  return state_.withLock([](const State& s) { return s.closed; });
}

uint64_t EngineMailbox::signOutGeneration() const {
  return state_.withLock([](const State& s) { return s.signOutGeneration; });
}

void EngineMailbox::armCheckpoint(const EngineCheckpointToken& token,
                                  EngineCheckpointCancellation cancel) {
  bool refused = state_.withLock([&](State& s) {
    if (s.closed || s.idle || s.signOutGeneration != token.signOut || s.checkpointCancellation)
      return true;
    s.checkpointCancellation.emplace(token, cancel);
    return false;
  });
  if (refused && cancel.cancel) cancel.cancel();
}

void EngineMailbox::cancelCheckpoint() {
  std::optional<EngineCheckpointCancellation> cancellation =
      state_.withLock([](State& s) -> std::optional<EngineCheckpointCancellation> {
        if (!s.checkpointCancellation) return std::nullopt;
        EngineCheckpointCancellation c = std::move(s.checkpointCancellation->second);
        s.checkpointCancellation.reset();
        return c;
      });
  if (cancellation && cancellation->cancel) cancellation->cancel();
}

void EngineMailbox::disarmCheckpoint(const EngineCheckpointToken& token) {
  state_.withLock([&](State& s) {
    if (s.checkpointCancellation && s.checkpointCancellation->first == token)
      s.checkpointCancellation.reset();
  });
}

std::optional<EngineMailbox::CheckpointHead> EngineMailbox::checkpointHead() const {
  return state_.withLock([](const State& s) -> std::optional<CheckpointHead> {
    if (s.closed || s.idle || !s.queue.empty() || s.urgent.empty()) return std::nullopt;
    const EngineCommand* first = s.urgent.elements().front();
    CheckpointHead head{s.urgentRevision, first->kind(), std::nullopt};
    if (const auto* act = std::get_if<EngineCommand::Act>(&first->value()))
      head.actRequest = act->request;
    return head;
  });
}

std::optional<EngineCommand> EngineMailbox::takeCheckpointHead(uint64_t revision) {
  return state_.withLock([&](State& s) -> std::optional<EngineCommand> {
    if (s.closed || s.idle || !s.queue.empty() || s.urgent.empty() || s.urgentRevision != revision)
      return std::nullopt;
    ++s.urgentRevision;
    return s.urgent.pop();
  });
}

}  // namespace tavrel::engine
