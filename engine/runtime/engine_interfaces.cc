#include "engine/runtime/engine_interfaces.h"

#include "engine-pell/pell_types.h"

namespace tavrel::engine {

int64_t EngineZuzudHandling::status(const ZuzudStatus&) {
  throw EngineError::unavailable("zuzud status");
}

ListModeChange EngineZuzudHandling::setListMode(const ListModeRequest&) {
  throw EngineError::unavailable("list mode");
}

EngineCalendarFeedResult EngineZuzudHandling::calendar(const EngineCalendarFeed&) {
  throw EngineError::unavailable("zuzud calendar");
}

EngineEraseResult EngineFiles::erase(const EngineEraseScope&) {
  throw EngineError::unavailable("erase");
}

void EngineFiles::awaitRetirement(double) {
  EngineQueue::shared().run([this] { close(); });
}

PellResponse GatedPellClient::send(const PellRequest& request) {
  if (!gate_->signedIn()) throw PellFailure::pellError("unavailable: signed out");
  return client_->send(request);
}

}  // namespace tavrel::engine
