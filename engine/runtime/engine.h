// The engine of one signed-in account: it owns the account's environment (stages and the
// services they share), a mailbox through which every request reaches it, and one run loop that
// carries out commands and ticks one at a time.
//
// Actor model. Every engine operation and every stage runs on the engine actor: the one serial
// thread of `EngineQueue::shared()`. The run loop is a thread of its own that blocks in the
// mailbox's `next()` and hands each piece of work to the actor, waiting for it to end before it
// asks again; so the actor is free while the engine has nothing to do. Inside a tick, the named
// wait points (`between`, `serve(until:)`, a cooperating model call) run the urgent commands of
// the mailbox and the actor's service jobs (status, direct reads, stop) and nothing else.
// Off-actor work runs on a thread of its own. A stop token plays the part of task cancellation.
//
// Life cycle: idle → running (start opened the environment) or failed(message) (opening
// threw); idle, failed or running → stopped through stop(). Commands may be submitted in any
// phase: before start they wait in the mailbox; after stop began they fail with
// `EngineError::stopped()`.
//
//   auto engine = Engine::make(configuration, std::make_shared<platform::SystemRuntimeClock>());
//   engine->start();                       // throws EngineError::startFailed
//   PyJSON reply = engine->act(request);   // any thread; waits for the answer
//   engine->stop();                        // any thread; returns once stopped
//
// Operations marked "any thread" may be called from anywhere, including the actor except where
// said; the others hop onto the actor and block until done.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "engine/runtime/engine_interfaces.h"
#include "engine/runtime/engine_mailbox.h"
#include "engine/runtime/engine_records.h"
#include "engine/runtime/runtime_primitives.h"
#include "engine/runtime/supervisor_types.h"

namespace tavrel::engine {

struct EngineStatus {
  std::string phase;
  bool asleep = false;
  bool idle = false;
  int64_t ticks = 0;
  int64_t tickRequests = 0;
  int64_t coalescedTickRequests = 0;
  int64_t captureEvents = 0;
  int64_t snapshots = 0;
  int64_t queuedCommands = 0;
  int64_t acts = 0;
  int64_t flushes = 0;
  int64_t forgets = 0;
  int64_t drains = 0;
  int64_t zuzudCommits = 0;
  int64_t zuzudSignals = 0;
  int64_t refusedWhileSignedOut = 0;
  std::map<std::string, int64_t> stageRuns;
  std::map<std::string, int64_t> stageFailures;
  int64_t maxBusy = 0;
  std::optional<EngineTickReport> lastTick;
  std::vector<std::string> notes;
  friend bool operator==(const EngineStatus&, const EngineStatus&) = default;
};

class Engine : public std::enable_shared_from_this<Engine> {
 public:
  // An engine in phase idle: nothing is opened and no thread starts.
  static std::shared_ptr<Engine> make(
      EngineConfiguration configuration,
      std::shared_ptr<const platform::RuntimeClock> retirementClock);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const EngineAccount& account() const { return account_; }

  // Opens the environment and starts the run loop. Running: nothing. Stopping or stopped:
  // throws `EngineError::stopped()`. Failed: throws `startFailed` with the stored message.
  // Opening throws: the engine fails with the error's text and throws `startFailed`.
  void start();
  // Ends the run loop, checkpoints and closes the environment's files, and reaches stopped.
  // Never throws. Off the actor it returns once stopped; on the actor (a stage or command
  // stopping its own engine) it begins the stop, which ends when the run loop has ended.
  void stop();
  EngineStatus status();
  // Raises the privacy generation, cancels an armed checkpoint, drops every stage's and the act
  // handler's caches and rings the mailbox. On the actor.
  void invalidateCaches();

  // Commands; any thread. Each waits for its answer and throws the handler's error, or
  // `EngineError` stopped, signed out or unavailable.
  PyJSON act(const PyJSON& request);
  std::vector<EngineMoment> moments(const EngineMomentRequest& request);
  ZuzudApplyResult zuzudCommit(const ZuzudBatch& batch);
  int64_t zuzudSignal(std::string kind, std::optional<std::string> client,
                      std::optional<std::string> session, std::optional<std::string> ref,
                      int64_t priority, std::optional<PyJSON> payload);
  int64_t zuzudStatus(const ZuzudStatus& status);
  ListModeChange setListMode(const ListModeRequest& request);
  EngineCalendarFeedResult zuzudCalendar(const EngineCalendarFeed& feed);
  void flush();
  EngineForgetResult forget(const std::string& term);
  EngineEraseResult erase(const EngineEraseScope& scope);
  // The mailbox's sleep, then a flush; throws what the flush throws.
  void willSleep();
  void didWake() { mailbox_->wake(); }
  void signOut() { mailbox_->idle(); }
  void signIn() { mailbox_->resume(); }
  // Returns once the engine has nothing left to do now. Not on the actor.
  void settled() { mailbox_->settled(); }
  // A capture event: `snapshot` for a snapshot (whatever its frontmost flag), false for a
  // capture start or stop.
  void noteCapture(bool snapshot) { mailbox_->noteCapture(snapshot); }
  void noteCapture(const EngineCaptureEvent& event) {
    mailbox_->noteCapture(event.kind == EngineCaptureEvent::Kind::snapshot);
  }
  void requestTick(EngineTickReasons reasons) { mailbox_->requestTick(reasons); }
  // Queues a drain of connected-app events with a tick after it; reports nothing.
  void connectedAppsChanged(std::optional<std::string> toolkit);
  const std::shared_ptr<ZuzudPoke>& zuzudPoke() const { return configuration_.zuzudPoke; }

  // Waits until the engine's store files are released: stops the engine, waits for files kept
  // from a failed close and runs the failed-open retirement, at most about `timeout` seconds
  // (bounded to 0..5 s) on the retirement clock. One attempt runs at a time and goes on after
  // a time-out (`EngineError::unavailable("retirement pending")`); a failed attempt notes
  // "retirement: close_pending", rethrows, and leaves everything for the next call. Not on the
  // actor.
  void awaitRetirement(double timeout, std::stop_token stop = {});

  // The checkpoint hooks (on the actor). See engine/runtime/engine_checkpoint.h.
  EngineCheckpointToken beginCheckpoint();
  void validateCheckpoint(const EngineCheckpointToken& token);
  void endCheckpoint(const EngineCheckpointToken& token);
  // Serves urgent commands and checkpoint reads until `flag` is set (true) or the checkpoint
  // must stop (false).
  bool serveCheckpoint(const EngineCheckpointToken& token,
                       const std::shared_ptr<EngineOffloadFlag>& flag);

  // For retirement and tests.
  uint64_t privacyGeneration() const;
  uint64_t mutationGeneration() const;
  EngineMailbox& mailbox() { return *mailbox_; }
  const std::shared_ptr<EngineFiles>& retiringFiles() const { return retiringFiles_; }
  bool failedOpenNeedsRetirement() const { return failedOpenNeedsRetirement_; }
  const std::function<void(double)>& failedOpenRetirement() const { return failedOpenRetirement_; }
  const std::shared_ptr<const platform::RuntimeClock>& retirementClock() const {
    return retirementClock_;
  }
  // Appends a note, keeping the 20 newest. On the actor.
  void note(std::string text);

 private:
  struct RetirementAttempt {
    // Set once when the attempt ends: null on success, else the failure.
    RuntimeLock<std::optional<std::exception_ptr>> result;
  };
  void retire(const std::shared_ptr<RetirementAttempt>& attempt);

  struct Failed {
    std::string message;
  };
  enum class Simple { idle, running, stopping, stopped };
  using Phase = std::variant<Failed, Simple>;

  Engine(EngineConfiguration configuration,
         std::shared_ptr<const platform::RuntimeClock> retirementClock);

  std::string phaseText() const;
  bool phaseIs(Simple s) const;
  void startOnActor();
  // The first half of stop, on the actor: answers whether the stop is already complete.
  void beginStop();
  // The second half, on the actor, once the run loop has ended.
  void finishStop();
  static void runLoop(std::weak_ptr<Engine> weak, std::shared_ptr<EngineMailbox> mailbox,
                      std::stop_token stop);

  void tick(EngineTickReasons reasons);
  EngineStageOutcome runStage(EngineTickStage& stage, EngineTick& tick);
  void execute(EngineCommand command);
  void executeCommand(EngineCommand& command);
  void runUrgent();
  bool between();
  bool serve(const std::shared_ptr<EngineOffloadFlag>& flag);
  EngineTick makeTick(int64_t number, EngineTickReasons reasons);
  void invalidateRawReadCaches();
  void raiseMutation();
  void enterBusy();
  void leaveBusy() { --busy_; }
  std::optional<PyJSON> readNow(const PyJSON& request);
  std::optional<std::vector<EngineMoment>> momentsNow(const EngineMomentRequest& request);
  bool cancelled() const { return loopStop_.stop_requested(); }

  const EngineAccount account_;
  EngineConfiguration configuration_;
  const std::shared_ptr<const platform::RuntimeClock> retirementClock_;
  const std::shared_ptr<EngineMailbox> mailbox_;
  RuntimeToken liveToken_{RuntimeTokenKind::liveEngine};
  RuntimeLatch stopped_;

  // Actor state: read and written on the actor only.
  Phase phase_ = Simple::idle;
  std::optional<EngineEnvironment> environment_;
  std::shared_ptr<EngineFiles> retiringFiles_;
  bool failedOpenNeedsRetirement_ = false;
  std::function<void(double)> failedOpenRetirement_;
  std::unique_ptr<RuntimeToken> runningToken_;
  std::shared_ptr<RetirementAttempt> retirementAttempt_;
  std::stop_source loopSource_;
  std::stop_token loopStop_;
  std::unique_ptr<std::jthread> loop_;
  int64_t ticks_ = 0;
  int64_t acts_ = 0;
  int64_t flushes_ = 0;
  int64_t forgets_ = 0;
  int64_t drains_ = 0;
  int64_t zuzudCommits_ = 0;
  int64_t zuzudSignals_ = 0;
  std::map<std::string, int64_t> stageRuns_;
  std::map<std::string, int64_t> stageFailures_;
  int64_t busy_ = 0;
  int64_t maxBusy_ = 0;
  bool commanding_ = false;
  std::optional<EngineCheckpointToken> checkpointToken_;
  uint64_t checkpointOperation_ = 0;
  bool stageWasSuperseded_ = false;
  std::optional<EngineTickReport> lastTick_;
  std::vector<std::string> notes_;

  // Read from any thread by the cooperation and checkpoint checks.
  RuntimeLock<uint64_t> mutationGeneration_;
  RuntimeLock<uint64_t> privacyGeneration_;
};

}  // namespace tavrel::engine
