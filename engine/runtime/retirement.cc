#include "engine/runtime/retirement.h"

#include <algorithm>
#include <cmath>

#include "platform/platform_errors.h"

namespace tavrel::engine {

double boundRetirementTimeout(double timeout) {
  if (!std::isfinite(timeout)) return kRetirementStepTimeout;
  if (timeout < 0) return 0;
  return std::min(timeout, kRetirementStepTimeout);
}

bool pollUntil(const platform::RuntimeClock& clock, double deadline,
               const std::function<bool()>& done, std::stop_token stop) {
  for (;;) {
    if (stop.stop_requested()) throw Cancelled();
    if (done()) return true;
    double now = clock.now();
    if (now >= deadline) return false;
    clock.sleepUntil(std::min(now + kRetirementPoll, deadline), stop);
  }
}

void EngineStoreFiles::checkpoint() { store_->checkpoint(CheckpointMode::passive); }

EngineForgetResult EngineStoreFiles::forget(const std::string& text) {
  ForgetReport report = store_->forget(text);
  EngineForgetResult result;
  result.tombstone = report.tombstone;
  for (const auto& c : report.deletedRows) result.deletedRows += c.count;
  for (const auto& c : report.blankedCells) result.blankedCells += c.count;
  result.files = report.files;
  return result;
}

void EngineStoreFiles::close() { store_->close(); }

void EngineStoreFiles::awaitRetirement(double timeout) {
  std::shared_ptr<StoreRetirementTicket> ticket = EngineQueue::shared().run([&] {
    if (!retirement_) retirement_ = store_->beginRetirement();
    return retirement_;
  });
  ticket->wait(timeout);
}

std::optional<int64_t> EngineStoreFiles::pagesWritten() { return store_->pagesWritten(); }

}  // namespace tavrel::engine
