// What the app and the engine supervisor exchange: the supervisor's configuration (a clock, the
// inbox's debounce, and factories for an account's engine configuration, capture and List
// Zuzud host), the capture interface with its events, start answers and sink, the List Zuzud
// host interface, and the supervisor's status. Plain values and interfaces; none holds a lock
// or a thread. The interfaces' operations block until done and never throw.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "engine/runtime/engine_interfaces.h"
#include "engine/runtime/engine_records.h"
#include "platform/clock.h"

namespace tavrel::engine {

class Engine;

// What a capture reports about a run.
struct EngineCaptureEvent {
  enum class Kind { started, snapshot, stopped };
  Kind kind = Kind::started;
  std::string runID;
  bool frontmost = false;  // snapshot only; passed through, read by nobody
  std::string reason;      // stopped only

  static EngineCaptureEvent started(std::string runID) {
    return {Kind::started, std::move(runID), false, {}};
  }
  static EngineCaptureEvent snapshot(std::string runID, bool frontmost) {
    return {Kind::snapshot, std::move(runID), frontmost, {}};
  }
  static EngineCaptureEvent stopped(std::string runID, std::string reason) {
    return {Kind::stopped, std::move(runID), false, std::move(reason)};
  }
  friend bool operator==(const EngineCaptureEvent&, const EngineCaptureEvent&) = default;
};

// The answer to a start request: a run under this identifier, a refusal, or a failure.
struct EngineCaptureStart {
  enum class Kind { running, refused, failed };
  Kind kind = Kind::running;
  std::string text;  // the run identifier, or why not

  static EngineCaptureStart running(std::string runID) { return {Kind::running, std::move(runID)}; }
  static EngineCaptureStart refused(std::string why) { return {Kind::refused, std::move(why)}; }
  static EngineCaptureStart failed(std::string why) { return {Kind::failed, std::move(why)}; }
  friend bool operator==(const EngineCaptureStart&, const EngineCaptureStart&) = default;
};

// Where a capture run's events go; callable from any thread, also after the run ended.
struct EngineCaptureSink {
  std::function<void(const EngineCaptureEvent&)> deliver;
  void send(const EngineCaptureEvent& event) const {
    if (deliver) deliver(event);
  }
};

// Screen capture for one account, implemented by the app.
class CaptureControlling {
 public:
  virtual ~CaptureControlling() = default;
  // Starts a run whose events go to `sink`; called only when no run of this object is active.
  virtual EngineCaptureStart start(EngineCaptureSink sink) = 0;
  // Ends the active run: "signed_out", "sleep", "paused" or "stop".
  virtual void stop(const std::string& reason) = 0;
  // Gives the capture up for good.
  virtual void close() = 0;
};

// The host that runs the List Zuzud beside one engine, implemented by the app.
class EngineZuzudHosting {
 public:
  virtual ~EngineZuzudHosting() = default;
  virtual void start(bool signedIn, bool awake) = 0;
  virtual void signOut() = 0;
  virtual void signIn() = 0;
  virtual void willSleep() = 0;
  virtual void didWake() = 0;
  virtual void stop() = 0;
};

struct EngineSupervisorConfiguration {
  std::shared_ptr<const platform::RuntimeClock> timer;
  double debounce = 0;
  // The engine configuration of an account; the supervisor passes its own auth gate.
  std::function<EngineConfiguration(const EngineAccount&, std::shared_ptr<EngineAuthGate>)> engine;
  // The capture of an account; null: the account runs without capture.
  std::function<std::shared_ptr<CaptureControlling>(const EngineAccount&)> capture;
  // The List Zuzud host of an account's engine; absent: no host at all.
  std::function<std::shared_ptr<EngineZuzudHosting>(const EngineAccount&,
                                                    const std::shared_ptr<Engine>&)>
      zuzud;
};

struct EngineSupervisorStatus {
  std::string phase = "idle";
  std::optional<EngineAccount> account;
  bool engineRunning = false;
  bool signedIn = false;
  bool awake = true;
  bool captureOn = false;
  bool engineIdle = false;
  std::optional<std::string> captureRefused;
  int64_t submissions = 0;
  int64_t applied = 0;
  int64_t engineStarts = 0;
  int64_t engineStops = 0;
  int64_t engineStartFailures = 0;
  int64_t authChanges = 0;
  int64_t signOuts = 0;
  int64_t signIns = 0;
  int64_t sleeps = 0;
  int64_t wakes = 0;
  int64_t capturesMade = 0;
  int64_t capturesClosed = 0;
  int64_t captureStarts = 0;
  int64_t captureStops = 0;
  int64_t captureRefusals = 0;
  std::optional<std::string> lastError;
  friend bool operator==(const EngineSupervisorStatus&, const EngineSupervisorStatus&) = default;
};

}  // namespace tavrel::engine
