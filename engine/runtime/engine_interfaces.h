// How the engine meets its stages and the services of its environment.
//
// - `EngineTickStage`: one stage of every tick (import, episodes, sources, ...).
// - `EngineTick`: the tick context each stage run receives, with the hooks through which the
//   stage gives the engine back while it waits (`between`, `waiter`, `ring`) and the checkpoint
//   hooks (`checkpointService`); `EngineOffloadFlag` tells the waiter that off-actor work ended.
// - The handler interfaces through which commands reach the list (`EngineActHandling`), the
//   moments reader (`EngineMomentReading`), the connected apps (`EngineConnectedApps`) and the
//   List Zuzud (`EngineZuzudHandling`); the store files (`EngineFiles`).
// - `EngineEnvironment`: what `EngineConfiguration::open` builds when the engine starts.
// - `EngineAuthGate` and `GatedPellClient`: the sign-in switch and the model client that
//   refuses every call while it is off.
//
// Stage runs, handler calls and file operations run on the engine's actor thread; the closures
// marked "any thread" may be called from anywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine-pell/pell_clients.h"
#include "engine/runtime/engine_records.h"
#include "engine/runtime/runtime_primitives.h"
#include "platform/clock.h"

namespace tavrel::engine {

struct EngineTick;

// Set once, by off-actor work, when it has finished (successfully or not). A new flag is made
// for every offload, cooperative send and checkpoint.
class EngineOffloadFlag {
 public:
  void set() {
    value_.withLock([](bool& v) { v = true; });
  }
  bool isSet() const {
    return value_.withLock([](const bool& v) { return v; });
  }

 private:
  RuntimeLock<bool> value_;
};

// The engine's six checkpoint hooks; each runs on the engine's actor.
struct EngineCheckpointService {
  std::function<EngineCheckpointToken()> begin;
  std::function<void(const EngineCheckpointToken&, EngineCheckpointCancellation)> arm;
  std::function<bool(const EngineCheckpointToken&, const std::shared_ptr<EngineOffloadFlag>&)> wait;
  std::function<void(const EngineCheckpointToken&)> validate;
  std::function<void(const EngineCheckpointToken&)> end;
  std::function<void()> didCommitRaw;
};

struct EngineTick {
  int64_t number = 0;
  EngineTickReasons reasons;
  // Serves the engine's urgent commands once; answers whether the stage may go on.
  std::function<bool()> between;
  // Serves urgent commands until `flag` is set (true: the work finished, use its result) or
  // the stage must stop (false).
  std::function<bool(const std::shared_ptr<EngineOffloadFlag>&)> waiter;
  // Rings the engine's mailbox bell, which wakes the waiter; any thread.
  std::function<void()> ring;
  std::optional<EngineCheckpointService> checkpointService;
  // Stopped when the run loop ends (the tick is cancelled).
  std::stop_token stop;

  EngineTick() = default;
  // A context for running a stage outside the engine: no waiter, ring or checkpoints.
  EngineTick(int64_t number, EngineTickReasons reasons, std::function<bool()> between = {})
      : number(number), reasons(reasons), between(std::move(between)) {}

  // Contexts compare by number and reasons only.
  friend bool operator==(const EngineTick& a, const EngineTick& b) {
    return a.number == b.number && a.reasons == b.reasons;
  }
};

class EngineTickStage {
 public:
  virtual ~EngineTickStage() = default;
  // Names the stage in reports, counters and `endedBy`.
  virtual std::string name() const = 0;
  virtual EngineStageFailurePolicy failurePolicy() const = 0;
  // Model decisions inside the stage cooperate with the engine.
  virtual bool cooperatesDuringPell() const { return false; }
  // The stage's work for one tick; throws its own errors.
  virtual EngineStageOutcome run(EngineTick& tick) = 0;
  // Drops whatever the stage caches from engine data.
  virtual void invalidateCaches() {}
};

class EngineActHandling {
 public:
  virtual ~EngineActHandling() = default;
  // Carries out any list act and answers the reply.
  virtual PyJSON act(const PyJSON& request) = 0;
  virtual void invalidateCaches() {}
  // Whether this handler answers reads synchronously from the store (`read`), which the engine
  // then makes directly, even while a checkpoint runs.
  virtual bool readsDirectly() const { return false; }
  // Whether `request` is a read this handler answers without changing anything.
  virtual bool isRead(const PyJSON&) const { return false; }
  virtual PyJSON read(const PyJSON& request) { return act(request); }
};

class EngineMomentReading {
 public:
  virtual ~EngineMomentReading() = default;
  virtual std::vector<EngineMoment> moments(const EngineMomentRequest& request) = 0;
  // Whether `moments` reads the store synchronously, so that the engine may call it directly,
  // even while a checkpoint runs.
  virtual bool readsDirectly() const { return false; }
};

class EngineConnectedApps {
 public:
  virtual ~EngineConnectedApps() = default;
  // Pulls connected-app events; answers how many rows landed.
  virtual int64_t drain() = 0;
  // The account has just connected `toolkit`.
  virtual void connected(const std::string& toolkit) { (void)toolkit; }
};

class EngineZuzudHandling {
 public:
  virtual ~EngineZuzudHandling() = default;
  virtual ZuzudApplyResult commit(const ZuzudBatch& batch) = 0;
  virtual int64_t signal(const ZuzudSignal& signal) = 0;
  // Records the status; answers the list revision. Default: unavailable "zuzud status".
  virtual int64_t status(const ZuzudStatus& status);
  // Default: unavailable "list mode".
  virtual ListModeChange setListMode(const ListModeRequest& request);
  // Default: unavailable "zuzud calendar".
  virtual EngineCalendarFeedResult calendar(const EngineCalendarFeed& feed);
};

class EngineFiles {
 public:
  virtual ~EngineFiles() = default;
  // Write-ahead-log checkpoint of the store files.
  virtual void checkpoint() = 0;
  // Forgets a term everywhere in the store files.
  virtual EngineForgetResult forget(const std::string& text) = 0;
  // Erases a scope of captured moments. Default: unavailable "erase".
  virtual EngineEraseResult erase(const EngineEraseScope& scope);
  virtual void close() = 0;
  // Waits until the store files are released, at most about `timeout` seconds. Default:
  // `close()` on the engine's actor, the timeout ignored.
  virtual void awaitRetirement(double timeout);
  // Pages written by the store connection so far. Default: none.
  virtual std::optional<int64_t> pagesWritten() { return std::nullopt; }
};

struct EngineEnvironment {
  std::vector<std::shared_ptr<EngineTickStage>> stages;
  std::shared_ptr<EngineFiles> files;
  std::shared_ptr<EngineActHandling> acts;
  std::shared_ptr<EngineConnectedApps> connectedApps;
  std::shared_ptr<EngineMomentReading> moments;
  std::shared_ptr<EngineZuzudHandling> zuzud;
};

// The List Zuzud's wake-up between its stage and its runner; the engine only hands it out.
struct ZuzudPoke;

struct EngineConfiguration {
  EngineAccount account;
  std::shared_ptr<const platform::RuntimeClock> timer;
  EngineTiming timing;
  // Builds the environment when the engine starts; runs on the engine's actor; throws.
  std::function<EngineEnvironment(const EngineAccount&)> open;
  // After a failed `open`: a wait (timeout in seconds; throws) until older handles on the same
  // store files have closed.
  std::function<std::function<void(double)>(const EngineAccount&)> failedOpenRetirement;
  std::function<void(const EngineListChange&)> onListChanged;  // any thread
  std::shared_ptr<ZuzudPoke> zuzudPoke;
  std::function<void(const EngineTickReport&)> onTickEnded;  // any thread
  std::function<std::optional<double>()> cpuClock;           // CPU seconds, when known
};

// The sign-in switch the supervisor flips and every model request reads.
class EngineAuthGate {
 public:
  explicit EngineAuthGate(bool signedIn) : state_(signedIn) {}
  bool signedIn() const {
    return state_.withLock([](const bool& v) { return v; });
  }
  // Stores the value; answers whether it differs from the old one.
  bool set(bool signedIn) {
    return state_.withLock([&](bool& v) { return std::exchange(v, signedIn) != signedIn; });
  }

 private:
  RuntimeLock<bool> state_;
};

// A model client that passes requests to `client` while the gate is signed in and refuses
// them with `PellFailure::pellError("unavailable: signed out")` otherwise.
class GatedPellClient final : public PellClient {
 public:
  GatedPellClient(std::shared_ptr<EngineAuthGate> gate, std::shared_ptr<PellClient> client)
      : gate_(std::move(gate)), client_(std::move(client)) {}
  PellResponse send(const PellRequest& request) override;

 private:
  std::shared_ptr<EngineAuthGate> gate_;
  std::shared_ptr<PellClient> client_;
};

}  // namespace tavrel::engine
