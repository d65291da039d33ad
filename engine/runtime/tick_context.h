// What a stage does with its tick context to give the engine back while it works:
//
// - `serveUrgent`: serve the engine's urgent commands once, between two slices of work, and
//   learn whether to go on;
// - `offload`: run a piece of work off the engine's actor and serve urgent commands until it
//   has finished, or give up on it when the stage must stop;
// - `sendWhileServing`: send a model request off the actor and serve urgent commands until the
//   answer is back (the send of a cooperating stage's model calls).
//
// Without the engine's hooks (a context made with `EngineTick(number:reasons:between:)`) each
// falls back to a plain call. Each runs on the engine's actor.
//
//   std::optional<Prepared> prepared = offload<Prepared>(tick, [files] { return prepare(files); });
//   if (!prepared) return EngineStageOutcome::cancelled();
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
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

}  // namespace tavrel::engine
