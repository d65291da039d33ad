#include "engine/runtime/tick_context.h"

namespace tavrel::engine {

bool serveUrgent(EngineTick& tick) {
  if (tick.between) return tick.between();
  if (EngineQueue::shared().isCurrent()) EngineQueue::shared().runServiceJobs();
  return !tick.stop.stop_requested();
}

PellResponse sendWhileServing(EngineTick& tick, PellClient& client, const PellRequest& request) {
  auto flag = std::make_shared<EngineOffloadFlag>();
  auto result = std::make_shared<OffloadResult<PellResponse>>();
  std::thread([&client, request, flag, result, ring = tick.ring] {
    try {
      result->value.emplace(client.send(request));
    } catch (...) {
      result->error = std::current_exception();
    }
    flag->set();
    if (ring) ring();
    result->done.resume();
  }).detach();
  // A false answer would cancel the send; a blocking client cannot be interrupted, so the send
  // is waited for either way.
  if (tick.waiter) tick.waiter(flag);
  result->done.wait();
  if (result->error) std::rethrow_exception(result->error);
  return std::move(*result->value);
}

}  // namespace tavrel::engine
