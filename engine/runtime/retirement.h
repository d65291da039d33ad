// Retirement: making sure an engine's store handles have closed before a new engine opens the
// same files.
//
// - `EngineStoreFiles`: the environment's store files over the engine store; `awaitRetirement`
//   hands the store's handles to the process's retirement coordinator once and waits on that
//   one ticket.
// - `boundRetirementTimeout`: every retirement wait bounds its timeout the same way: not a
//   finite number counts as 5 s, a negative one as 0 s, anything else at most 5 s.
// - `pollUntil`: every wait for a deadline looks at its condition, then sleeps on the same
//   clock for 0.01 s (or until the deadline, if sooner), and looks again.
//
// `Engine::awaitRetirement` (engine.h) runs one retirement attempt at a time: stop the engine,
// wait for the files kept from a failed close, run the failed-open retirement; a failure leaves
// everything in place, notes "retirement: close_pending", and the next call tries again.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "engine-store/engine_store.h"
#include "engine/runtime/engine_interfaces.h"
#include "platform/clock.h"

namespace tavrel::engine {

// The fixed wait of each step of an attempt, and the poll interval.
inline constexpr double kRetirementStepTimeout = 5;
inline constexpr double kRetirementPoll = 0.01;

double boundRetirementTimeout(double timeout);

// Polls `done` on `clock` every 0.01 s until it holds (true) or `deadline` has come (false).
// Throws `Cancelled` when `stop` is requested.
bool pollUntil(const platform::RuntimeClock& clock, double deadline,
               const std::function<bool()>& done, std::stop_token stop = {});

class EngineStoreFiles final : public EngineFiles {
 public:
  EngineStoreFiles(std::shared_ptr<EngineStore> store, std::optional<std::string> root)
      : store_(std::move(store)), root_(std::move(root)) {}

  // A passive write-ahead-log checkpoint of every store file.
  void checkpoint() override;
  // The store's forget report with its counts summed over every place.
  EngineForgetResult forget(const std::string& text) override;
  void close() override;
  // Takes the store's retirement ticket once (on the engine's actor), then waits on it up to
  // `timeout` seconds; throws `StoreCheckpointFailure::closePending` when the handles are still
  // open. Not on the actor.
  void awaitRetirement(double timeout) override;
  std::optional<int64_t> pagesWritten() override;
  const std::shared_ptr<EngineStore>& store() const { return store_; }

 private:
  std::shared_ptr<EngineStore> store_;
  std::optional<std::string> root_;
  std::shared_ptr<StoreRetirementTicket> retirement_;  // on the actor
};

}  // namespace tavrel::engine
