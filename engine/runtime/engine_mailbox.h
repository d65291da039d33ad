// The engine's mailbox: everything that wants the engine to do something goes through it, and
// its one consumer, the run loop, asks it again and again what to do next.
//
// Its answers are the engine's scheduling policy:
// - commands before ticks; urgent commands (their own queue) before the others; first in
//   first out within each queue;
// - tick requests merge into one pending tick (the union of their reasons);
// - capture notes are debounced into one capture tick (`snapshotDebounce` after the latest
//   note, never more than `snapshotMaxWait` after the first note of the window);
// - a periodic tick falls due `period` seconds after the last tick of any kind ended;
// - asleep, the timed ticks (capture and periodic) do not fire;
// - signed out (idle), only flush, erase, list-mode and purge commands are accepted; the rest
//   are refused with `EngineError::signedOut()`, tick requests are held until sign-in, and a
//   purge command is queued last at every sign-out; every sign-in queues a drain and a tick
//   with the held reasons plus sign_in;
// - once closed, every queued command fails with `EngineError::stopped()` and `next()` answers
//   none.
//
// Every submitted command is handed out exactly once (by `next`, `takeUrgent` or a checkpoint's
// take) or failed exactly once. All state sits behind one lock; commands are failed, waiters
// resumed, checkpoint cancellations called and the bell rung only after it is released.
//
// Any thread may call every operation but `next` (the run loop only) and `settled` (any number
// of callers, blocking).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <variant>
#include <vector>

#include "engine/runtime/engine_records.h"
#include "engine/runtime/runtime_primitives.h"
#include "platform/clock.h"

namespace tavrel::engine {

// What `next()` hands out: a command to execute, or a tick to run with these reasons.
struct EngineWork {
  std::variant<EngineCommand, EngineTickReasons> value;
  bool isTick() const { return value.index() == 1; }
  EngineCommand& command() { return std::get<EngineCommand>(value); }
  EngineTickReasons reasons() const { return std::get<EngineTickReasons>(value); }
};

class EngineMailbox {
 public:
  struct State {
    bool closed = false;
    bool asleep = false;
    bool idle = false;
    uint64_t signOutGeneration = 0;
    std::optional<std::pair<EngineCheckpointToken, EngineCheckpointCancellation>>
        checkpointCancellation;
    EngineTickReasons held;
    int64_t refused = 0;
    EngineCommandQueue urgent;
    uint64_t urgentRevision = 0;
    EngineCommandQueue queue;
    EngineTickReasons tick;
    bool ticking = false;
    std::optional<double> snapshotDue;
    std::optional<double> snapshotFirst;
    std::optional<double> periodicDue;
    bool parked = false;
    std::vector<std::shared_ptr<RuntimeContinuation>> settleWaiters;
    int64_t tickRequests = 0;
    int64_t coalesced = 0;
    int64_t captureEvents = 0;
    int64_t snapshots = 0;
  };

  struct Counts {
    bool asleep = false;
    bool idle = false;
    int64_t refused = 0;
    int64_t queued = 0;
    int64_t tickRequests = 0;
    int64_t coalesced = 0;
    int64_t captureEvents = 0;
    int64_t snapshots = 0;
    friend bool operator==(const Counts&, const Counts&) = default;
  };

  // The first urgent command as a checkpoint sees it: its kind, the request of an act, and the
  // revision that proves it is still first when taken.
  struct CheckpointHead {
    uint64_t revision = 0;
    EngineCommand::Kind kind = EngineCommand::Kind::act;
    std::optional<PyJSON> actRequest;
  };

  EngineMailbox(std::shared_ptr<const platform::RuntimeClock> timer, EngineTiming timing);
  EngineMailbox(const EngineMailbox&) = delete;
  EngineMailbox& operator=(const EngineMailbox&) = delete;

  // Queues `command`, or fails it (stopped after close; signed out for a refused kind while
  // idle). Never throws.
  void submit(EngineCommand command);
  void requestTick(EngineTickReasons reasons);
  // A capture event: `snapshot` for a snapshot, false for a capture start or stop.
  void noteCapture(bool snapshot);
  // The next piece of work; none once closed, or when `stop` is requested while nothing is
  // ready. The run loop only. While parked it calls `serve` (when given) to run work posted to
  // the engine's actor meanwhile; `serve` answers whether it ran anything.
  std::optional<EngineWork> next(std::stop_token stop = {},
                                 const std::function<bool()>& serve = {});
  // The run loop finished a tick: arms the periodic deadline.
  void finishTick();
  // The oldest urgent command, taken out; none when there is none or the mailbox is closed.
  std::optional<EngineCommand> takeUrgent();
  void sleep();
  void wake();
  // Sign-out and sign-in.
  void idle();
  void resume();
  // Returns once the run loop has worked off every queued command and every due or requested
  // tick and waits again (or the mailbox is closed).
  void settled();
  // True when not closed, not idle, and no command is queued.
  bool readsMayPass() const;
  Counts counts() const;
  void close();

  bool isIdle() const;
  bool isClosed() const;
  uint64_t signOutGeneration() const;
  // Rings the bell: the run loop, or a waiter inside a tick, re-checks its state.
  void ring() { bell_.ring(); }
  RuntimeBell& bell() { return bell_; }

  // Checkpoints. `armCheckpoint` stores the cancellation of the checkpoint `token` names, or
  // calls it at once when the mailbox is closed or idle, the sign-out generation moved on, or
  // a cancellation is armed already. `cancelCheckpoint` fires the armed cancellation (at most
  // once). `disarmCheckpoint` drops it without calling it when it belongs to `token`.
  void armCheckpoint(const EngineCheckpointToken& token, EngineCheckpointCancellation cancel);
  void cancelCheckpoint();
  void disarmCheckpoint(const EngineCheckpointToken& token);
  // The first urgent command, when it is the only kind of work waiting (no ordinary command)
  // and the mailbox is open and signed in.
  std::optional<CheckpointHead> checkpointHead() const;
  // Takes the first urgent command when the same conditions hold and `revision` is still
  // current.
  std::optional<EngineCommand> takeCheckpointHead(uint64_t revision);

  // A copy of the state, for tests.
  template <typename F>
  decltype(auto) inspect(F&& body) const {
    return state_.withLock([&](const State& s) { return body(s); });
  }

 private:
  std::shared_ptr<const platform::RuntimeClock> timer_;
  EngineTiming timing_;
  RuntimeLock<State> state_;
  RuntimeBell bell_;
};

}  // namespace tavrel::engine
