// What a stage does with its tick context to give the engine back while it works:
//
// - `serveUrgent`: serve the engine's urgent commands once, between two slices of work, and
//   learn whether to go on;
// - `offload`: run a piece of work off the engine's actor and serve urgent commands until it
//   has finished, or give up on it when the stage must stop;
// - `sendWhileServing`: send a model request off the actor and serve urgent commands until the
//   answer is back (the send of a cooperating stage's model calls).
//
// - `checkpoint`: run long store work (a write-ahead-log checkpoint, a raw append) off the actor
//   under the engine's checkpoint guard, serving list and moment reads meanwhile.
//
// Without the engine's hooks (a context made with `EngineTick(number:reasons:between:)`) each
// falls back to a plain call. Each runs on the engine's actor.
//
//   std::optional<Prepared> prepared = offload<Prepared>(tick, [files] { return prepare(files); });
//   if (!prepared) return EngineStageOutcome::cancelled();
#pragma once

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "engine-pell/pell_clients.h"
#include "engine/runtime/engine_interfaces.h"

namespace tavrel::engine {

// Serves urgent commands once through `between`; without it, runs the actor's service jobs once.
// Answers whether the stage may go on.
bool serveUrgent(EngineTick& tick);

// The result slot of a piece of off-actor work.
template <typename R>
struct OffloadResult {
  RuntimeContinuation done;
  std::optional<R> value;
  std::exception_ptr error;
};

// Runs `work` on a thread of its own. Waits for it (serving urgent commands through the tick's
// waiter) and returns its result, or rethrows its error; answers none at once when the stage
// must stop instead, leaving the work to run to its end with its result dropped.
template <typename R>
std::optional<R> offload(EngineTick& tick, std::function<R()> work) {
  auto flag = std::make_shared<EngineOffloadFlag>();
  auto result = std::make_shared<OffloadResult<R>>();
  std::thread([work = std::move(work), flag, result, ring = tick.ring] {
    try {
      result->value.emplace(work());
    } catch (...) {
      result->error = std::current_exception();
    }
    flag->set();
    if (ring) ring();
    result->done.resume();
  }).detach();
  bool wait = false;
  if (tick.waiter)
    wait = tick.waiter(flag);
  else if (tick.between)
    wait = tick.between();
  else
    wait = serveUrgent(tick);
  if (!wait) return std::nullopt;
  result->done.wait();
  if (result->error) std::rethrow_exception(result->error);
  return std::move(result->value);
}

// Sends `request` with `client` on a thread of its own while the tick's waiter serves urgent
// commands; always waits for the send to come back and returns its answer or rethrows its
// error.
PellResponse sendWhileServing(EngineTick& tick, PellClient& client, const PellRequest& request);

// Runs store work off the engine's actor under the checkpoint guard, in three phases:
//
// 1. admission: `begin` takes the guard's token (a sign-out turns into
//    `EngineCheckpointCancelled`), `makeWork` builds the work, `arm` lets a sign-out, the
//    engine's end or a privacy command cancel it (`requestCancellation()`); the work's
//    `runAndClose()` starts on a thread of its own;
// 2. await: the engine serves urgent list and moment reads (nothing else) until the work has
//    finished; when the wait answers false the work is asked to stop, and is waited for all the
//    same;
// 3. finalize: `finish` always gets the work and its outcome first; then a cancelled wait, a
//    stopped run loop or a failed final validation ends in `EngineCheckpointCancelled` (a
//    stopped engine in `EngineError::stopped()`); `end` releases the guard on every path.
//
// `observe`, when given, receives "admission", "await" and "finalize" with their durations on
// `workClock` (floored at 0). Without a checkpoint service the work runs unguarded.
template <typename Work, typename MakeWork, typename Finish>
void checkpoint(EngineTick& tick, MakeWork&& makeWork, Finish&& finish,
                const platform::RuntimeClock& workClock,
                const std::function<void(const std::string&, double)>& observe = {}) {
  using Outcome = decltype(std::declval<Work&>().runAndClose());
  double mark = observe ? workClock.now() : 0;
  auto lap = [&](const char* phase) {
    if (!observe) return;
    double now = workClock.now();
    observe(phase, std::max(0.0, now - mark));
    mark = now;
  };
  const std::optional<EngineCheckpointService>& service = tick.checkpointService;
  std::optional<EngineCheckpointToken> token;
  std::shared_ptr<Work> work;
  if (service) {
    try {
      token = service->begin();
    } catch (const EngineError& e) {
      if (e.kind() == EngineError::Kind::signedOut) throw EngineCheckpointCancelled();
      throw;
    }
    try {
      work = makeWork();
    } catch (...) {
      service->end(*token);
      throw;
    }
    std::weak_ptr<Work> weakWork = work;
    service->arm(*token, EngineCheckpointCancellation{[weakWork] {
      if (auto w = weakWork.lock()) w->requestCancellation();
    }});
  } else {
    work = makeWork();
  }
  auto flag = std::make_shared<EngineOffloadFlag>();
  auto result = std::make_shared<OffloadResult<Outcome>>();
  RuntimeCounters::shared().countOwnedTasks(1);
  std::thread([work, flag, result, ring = tick.ring] {
    try {
      result->value.emplace(work->runAndClose());
    } catch (...) {
      result->error = std::current_exception();
    }
    RuntimeCounters::shared().countOwnedTasks(-1);
    flag->set();
    if (ring) ring();
    result->done.resume();
  }).detach();
  lap("admission");

  bool completed = true;
  {
    std::stop_callback onStop(tick.stop, [work] { work->requestCancellation(); });
    if (service) {
      completed = service->wait(*token, flag);
    } else if (tick.stop.stop_requested()) {
      completed = false;
    }
    if (!completed) work->requestCancellation();
    result->done.wait();
  }
  lap("await");

  auto finishUp = [&] {
    if (service) service->end(*token);
    lap("finalize");
  };
  try {
    if (result->error) std::rethrow_exception(result->error);
    finish(work, std::move(*result->value));
    if (tick.stop.stop_requested()) throw Cancelled();
  } catch (...) {
    finishUp();
    throw;
  }
  if (!completed) {
    finishUp();
    throw EngineCheckpointCancelled();
  }
  if (service) {
    try {
      service->validate(*token);
    } catch (const EngineError& e) {
      finishUp();
      if (e.kind() == EngineError::Kind::signedOut) throw EngineCheckpointCancelled();
      throw;
    } catch (const Cancelled&) {
      finishUp();
      throw EngineCheckpointCancelled();
    }
  }
  finishUp();
}

}  // namespace tavrel::engine
