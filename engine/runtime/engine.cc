#include "engine/runtime/engine.h"

#include <algorithm>
#include <tuple>

#include "engine-core/py_str.h"
#include "engine-pell/pell_cooperation.h"
#include "engine-pell/pell_types.h"
#include "engine/runtime/retirement.h"
#include "engine/runtime/tick_context.h"

namespace tavrel::engine {

namespace {

constexpr size_t kNoteLimit = 20;

EngineQueue& actor() { return EngineQueue::shared(); }

std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    return e.description();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// "Type: description" of a stage's error, with the error type's unqualified name.
std::string failureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    return e.typeName() + ": " + e.description();
  } catch (const std::exception& e) {
    return std::string("Error: ") + e.what();
  } catch (...) {
    return "Error: unknown error";
  }
}

// A list read: an "action" member that is a string equal to "list" or "playbook" once
// stripped of surrounding white space and lower-cased with Python's string rules.
bool isListRead(const PyJSON& request) {
  const PyJSONObject* object = request.objectValue();
  if (!object) return false;
  const PyJSON* action = object->find("action");
  if (!action || !action->stringValue()) return false;
  std::string folded = PyStr(*action->stringValue()).strip().lower().string();
  return folded == "list" || folded == "playbook";
}

uint64_t readGeneration(const RuntimeLock<uint64_t>& g) {
  return g.withLock([](const uint64_t& v) { return v; });
}

// Waits for a command's reply; submits first.
template <typename T, typename Alternative>
T submitAndWait(EngineMailbox& mailbox, Alternative alternative, ReplySlot<T> Alternative::*slot) {
  auto [command, reply] = EngineCommand::withReply(std::move(alternative), slot);
  mailbox.submit(std::move(command));
  return reply->wait();
}

}  // namespace

std::shared_ptr<Engine> Engine::make(
    EngineConfiguration configuration,
    std::shared_ptr<const platform::RuntimeClock> retirementClock) {
  return std::shared_ptr<Engine>(new Engine(std::move(configuration), std::move(retirementClock)));
}

Engine::Engine(EngineConfiguration configuration,
               std::shared_ptr<const platform::RuntimeClock> retirementClock)
    : account_(configuration.account),
      configuration_(std::move(configuration)),
      retirementClock_(std::move(retirementClock)),
      mailbox_(std::make_shared<EngineMailbox>(configuration_.timer, configuration_.timing)) {
  loopStop_ = loopSource_.get_token();
}

Engine::~Engine() {
  // Queued commands fail with stopped, settle waiters return, the run loop's `next()` answers
  // none and the loop ends; it holds the engine only weakly.
  mailbox_->close();
  loopSource_.request_stop();
  if (loop_ && loop_->joinable()) {
    if (loop_->get_id() == std::this_thread::get_id())
      loop_->detach();
    else
      loop_->join();
  }
}

std::string Engine::phaseText() const {
  if (const Failed* f = std::get_if<Failed>(&phase_)) return "failed: " + f->message;
  switch (std::get<Simple>(phase_)) {
    case Simple::idle:
      return "idle";
    case Simple::running:
      return "running";
    case Simple::stopping:
      return "stopping";
    case Simple::stopped:
      break;
  }
  return "stopped";
}

bool Engine::phaseIs(Simple s) const {
  const Simple* p = std::get_if<Simple>(&phase_);
  return p && *p == s;
}

void Engine::start() {
  auto self = shared_from_this();
  actor().run([&] { startOnActor(); });
}

void Engine::startOnActor() {
  if (const Failed* f = std::get_if<Failed>(&phase_)) throw EngineError::startFailed(f->message);
  if (phaseIs(Simple::running)) return;
  if (!phaseIs(Simple::idle)) throw EngineError::stopped();
  try {
    if (!configuration_.open) throw EngineError::unavailable("open");
    environment_ = configuration_.open(account_);
  } catch (...) {
    std::string message = errorText(std::current_exception());
    failedOpenNeedsRetirement_ = true;
    if (configuration_.failedOpenRetirement)
      failedOpenRetirement_ = configuration_.failedOpenRetirement(account_);
    phase_ = Failed{message};
    throw EngineError::startFailed(message);
  }
  phase_ = Simple::running;
  runningToken_ = std::make_unique<RuntimeToken>(RuntimeTokenKind::runningEngine);
  mailbox_->requestTick(EngineTickReasons(EngineTickReasons::start));
  RuntimeCounters::shared().countOwnedTasks(1);
  loop_ = std::make_unique<std::jthread>([weak = weak_from_this(), mailbox = mailbox_,
                                          stop = loopStop_] { runLoop(weak, mailbox, stop); });
}

void Engine::runLoop(std::weak_ptr<Engine> weak, std::shared_ptr<EngineMailbox> mailbox,
                     std::stop_token stop) {
  for (;;) {
    std::optional<EngineWork> work = mailbox->next(stop);
    if (!work) break;
    std::shared_ptr<Engine> engine = weak.lock();
    if (!engine) {
      if (!work->isTick()) work->command().fail(EngineError::stopped());
      break;
    }
    actor().run([&] {
      if (work->isTick())
        engine->tick(work->reasons());
      else
        engine->execute(std::move(work->command()));
    });
    // Released here, off the actor, so that a last reference ends the engine on this thread.
    engine.reset();
  }
  RuntimeCounters::shared().countOwnedTasks(-1);
  if (std::shared_ptr<Engine> engine = weak.lock())
    actor().enqueue([engine] {
      if (engine->phaseIs(Simple::stopping)) engine->finishStop();
    });
}

void Engine::stop() {
  auto self = shared_from_this();
  actor().run([&] { beginStop(); }, true);
  if (!actor().isCurrent()) stopped_.wait();
}

void Engine::beginStop() {
  if (phaseIs(Simple::stopped) || phaseIs(Simple::stopping)) return;
  if (!phaseIs(Simple::running)) {
    phase_ = Simple::stopped;
    mailbox_->close();
    stopped_.open();
    return;
  }
  phase_ = Simple::stopping;
  mailbox_->close();
  loopSource_.request_stop();
  if (!loop_) finishStop();
}

void Engine::finishStop() {
  if (loop_) {
    if (loop_->joinable()) loop_->join();
    loop_.reset();
  }
  invalidateCaches();
  if (environment_ && environment_->files) {
    std::shared_ptr<EngineFiles> files = environment_->files;
    try {
      files->checkpoint();
    } catch (...) {
      note("final checkpoint: " + errorText(std::current_exception()));
    }
    try {
      files->close();
    } catch (...) {
      retiringFiles_ = files;
      note("close: " + errorText(std::current_exception()));
    }
  }
  environment_.reset();
  runningToken_.reset();
  phase_ = Simple::stopped;
  stopped_.open();
}

EngineStatus Engine::status() {
  auto self = shared_from_this();
  return actor().run(
      [&] {
        EngineMailbox::Counts c = mailbox_->counts();
        EngineStatus s;
        s.phase = phaseText();
        s.asleep = c.asleep;
        s.idle = c.idle;
        s.ticks = ticks_;
        s.tickRequests = c.tickRequests;
        s.coalescedTickRequests = c.coalesced;
        s.captureEvents = c.captureEvents;
        s.snapshots = c.snapshots;
        s.queuedCommands = c.queued;
        s.acts = acts_;
        s.flushes = flushes_;
        s.forgets = forgets_;
        s.drains = drains_;
        s.zuzudCommits = zuzudCommits_;
        s.zuzudSignals = zuzudSignals_;
        s.refusedWhileSignedOut = c.refused;
        s.stageRuns = stageRuns_;
        s.stageFailures = stageFailures_;
        s.maxBusy = maxBusy_;
        s.lastTick = lastTick_;
        s.notes = notes_;
        return s;
      },
      true);
}

void Engine::note(std::string text) {
  notes_.push_back(std::move(text));
  if (notes_.size() > kNoteLimit)
    notes_.erase(notes_.begin(), notes_.begin() + (notes_.size() - kNoteLimit));
}

void Engine::invalidateCaches() {
  privacyGeneration_.withLock([](uint64_t& g) { ++g; });
  mailbox_->cancelCheckpoint();
  if (environment_) {
    for (auto& stage : environment_->stages) stage->invalidateCaches();
    if (environment_->acts) environment_->acts->invalidateCaches();
  }
  mailbox_->ring();
}

void Engine::invalidateRawReadCaches() {
  if (!environment_) return;
  for (auto& stage : environment_->stages) stage->invalidateCaches();
  if (environment_->acts) environment_->acts->invalidateCaches();
}

uint64_t Engine::privacyGeneration() const { return readGeneration(privacyGeneration_); }
uint64_t Engine::mutationGeneration() const { return readGeneration(mutationGeneration_); }

void Engine::enterBusy() {
  ++busy_;
  maxBusy_ = std::max(maxBusy_, busy_);
}

void Engine::raiseMutation() {
  mutationGeneration_.withLock([](uint64_t& g) { ++g; });
}

// ---- The tick -------------------------------------------------------------------------------

EngineTick Engine::makeTick(int64_t number, EngineTickReasons reasons) {
  std::weak_ptr<Engine> weak = weak_from_this();
  std::weak_ptr<EngineMailbox> mailbox = mailbox_;
  EngineTick tick(number, reasons, [weak] {
    auto engine = weak.lock();
    return engine ? engine->between() : false;
  });
  tick.waiter = [weak](const std::shared_ptr<EngineOffloadFlag>& flag) {
    auto engine = weak.lock();
    return engine ? engine->serve(flag) : false;
  };
  tick.ring = [mailbox] {
    if (auto m = mailbox.lock()) m->ring();
  };
  EngineCheckpointService service;
  service.begin = [weak] {
    auto engine = weak.lock();
    if (!engine) throw EngineError::stopped();
    return engine->beginCheckpoint();
  };
  service.arm = [mailbox](const EngineCheckpointToken& token, EngineCheckpointCancellation c) {
    if (auto m = mailbox.lock())
      m->armCheckpoint(token, std::move(c));
    else if (c.cancel)
      c.cancel();
  };
  service.wait = [weak](const EngineCheckpointToken& token,
                        const std::shared_ptr<EngineOffloadFlag>& flag) {
    auto engine = weak.lock();
    return engine ? engine->serveCheckpoint(token, flag) : false;
  };
  service.validate = [weak](const EngineCheckpointToken& token) {
    auto engine = weak.lock();
    if (!engine) throw EngineError::stopped();
    engine->validateCheckpoint(token);
  };
  service.end = [weak](const EngineCheckpointToken& token) {
    if (auto engine = weak.lock()) engine->endCheckpoint(token);
  };
  service.didCommitRaw = [weak] {
    if (auto engine = weak.lock()) engine->invalidateRawReadCaches();
  };
  tick.checkpointService = std::move(service);
  tick.stop = loopStop_;
  return tick;
}

void Engine::tick(EngineTickReasons reasons) {
  int64_t number = ++ticks_;
  const platform::RuntimeClock& clock = *configuration_.timer;
  EngineTick context = makeTick(number, reasons);
  EngineTickReport report;
  report.number = number;
  report.reasons = reasons;
  report.startedAt = clock.now();
  std::vector<std::shared_ptr<EngineTickStage>> stages;
  if (environment_) stages = environment_->stages;
  std::shared_ptr<EngineFiles> files = environment_ ? environment_->files : nullptr;
  runUrgent();
  for (size_t i = 0; i < stages.size(); ++i) {
    EngineTickStage& stage = *stages[i];
    if (cancelled()) {
      report.cancelled = true;
      break;
    }
    if (mailbox_->isIdle()) {
      report.signedOut = true;
      break;
    }
    std::string name = stage.name();
    double t0 = clock.now();
    std::optional<double> c0 = configuration_.cpuClock ? configuration_.cpuClock() : std::nullopt;
    std::optional<int64_t> p0 = files ? files->pagesWritten() : std::nullopt;
    stageWasSuperseded_ = false;
    EngineStageOutcome outcome = runStage(stage, context);
    std::optional<double> c1 = configuration_.cpuClock ? configuration_.cpuClock() : std::nullopt;
    std::optional<int64_t> p1 = files ? files->pagesWritten() : std::nullopt;
    double t1 = clock.now();
    EngineStageReport stageReport{name, outcome, t1 - t0, std::nullopt, std::nullopt};
    if (c0 && c1) stageReport.cpuSeconds = std::max(0.0, *c1 - *c0);
    if (p0 && p1) stageReport.pagesWritten = std::max<int64_t>(0, *p1 - *p0);
    report.stages.push_back(std::move(stageReport));
    ++stageRuns_[name];
    if (stageWasSuperseded_) {
      mailbox_->requestTick(EngineTickReasons(EngineTickReasons::act));
      report.endedBy = name;
      break;
    }
    if (outcome.kind == EngineStageOutcome::Kind::failed) {
      ++stageFailures_[name];
      if (stage.failurePolicy() == EngineStageFailurePolicy::endTick) {
        report.endedBy = name;
        break;
      }
    } else if (outcome.kind == EngineStageOutcome::Kind::cancelled) {
      report.cancelled = true;
      break;
    }
    if (i + 1 < stages.size()) runUrgent();
  }
  runUrgent();
  report.endedAt = clock.now();
  if (files) report.pagesWrittenTotal = files->pagesWritten();
  lastTick_ = report;
  if (configuration_.onTickEnded) configuration_.onTickEnded(report);
  mailbox_->finishTick();
}

EngineStageOutcome Engine::runStage(EngineTickStage& stage, EngineTick& tick) {
  enterBusy();
  EngineStageOutcome outcome;
  try {
    if (stage.cooperatesDuringPell()) {
      uint64_t mutation = mutationGeneration();
      uint64_t privacy = privacyGeneration();
      uint64_t signOut = mailbox_->signOutGeneration();
      std::weak_ptr<Engine> weak = weak_from_this();
      auto stageCheck = [weak, mutation, privacy, signOut] {
        auto engine = weak.lock();
        if (!engine || engine->cancelled()) throw Cancelled();
        if (engine->mutationGeneration() != mutation || engine->privacyGeneration() != privacy ||
            engine->mailbox_->signOutGeneration() != signOut || engine->mailbox_->isIdle())
          throw PellStageSuperseded();
      };
      auto journalCheck = [weak, privacy, signOut] {
        auto engine = weak.lock();
        if (!engine || engine->cancelled()) throw Cancelled();
        if (engine->privacyGeneration() != privacy ||
            engine->mailbox_->signOutGeneration() != signOut || engine->mailbox_->isIdle())
          throw PellStageSuperseded();
      };
      EngineTick* context = &tick;
      PellCooperation cooperation{.send =
                                      [context](PellClient& client, const PellRequest& request) {
                                        return sendWhileServing(*context, client, request);
                                      },
                                  .validate = stageCheck,
                                  .checkpoint = [context] { serveUrgent(*context); },
                                  .validateJournal = journalCheck};
      PellCooperation::Binding bound(std::move(cooperation));
      outcome = stage.run(tick);
    } else {
      outcome = stage.run(tick);
    }
  } catch (const PellStageSuperseded&) {
    stageWasSuperseded_ = true;
    outcome = EngineStageOutcome::skipped("superseded by command; retry from fresh state");
  } catch (const EngineCheckpointCancelled&) {
    outcome = EngineStageOutcome::cancelled();
  } catch (const Cancelled&) {
    outcome = cancelled() ? EngineStageOutcome::cancelled()
                          : EngineStageOutcome::failed(failureText(std::current_exception()));
  } catch (...) {
    outcome = EngineStageOutcome::failed(failureText(std::current_exception()));
  }
  leaveBusy();
  return outcome;
}

void Engine::runUrgent() {
  while (std::optional<EngineCommand> command = mailbox_->takeUrgent()) {
    PellCooperation::Binding none(std::nullopt);
    execute(std::move(*command));
  }
}

bool Engine::between() {
  leaveBusy();
  runUrgent();
  actor().runServiceJobs();
  enterBusy();
  return !cancelled() && !mailbox_->isIdle();
}

bool Engine::serve(const std::shared_ptr<EngineOffloadFlag>& flag) {
  uint64_t privacy = privacyGeneration();
  uint64_t signOut = mailbox_->signOutGeneration();
  leaveBusy();
  EngineQueue::WakerScope wake(actor(), [mailbox = mailbox_] { mailbox->ring(); });
  bool answer = false;
  runUrgent();
  actor().runServiceJobs();
  for (;;) {
    if (cancelled() || mailbox_->isIdle() || mailbox_->signOutGeneration() != signOut ||
        privacyGeneration() != privacy) {
      answer = false;
      break;
    }
    if (flag->isSet()) {
      answer = true;
      break;
    }
    mailbox_->bell().wait(loopStop_);
    runUrgent();
    actor().runServiceJobs();
  }
  enterBusy();
  return answer;
}

// ---- Commands -------------------------------------------------------------------------------

void Engine::execute(EngineCommand command) {
  uint64_t privacy = privacyGeneration();
  uint64_t signOut = mailbox_->signOutGeneration();
  std::weak_ptr<Engine> weak = weak_from_this();
  auto commandCheck = [weak, privacy, signOut] {
    auto engine = weak.lock();
    if (!engine || engine->cancelled()) throw Cancelled();
    if (engine->privacyGeneration() != privacy ||
        engine->mailbox_->signOutGeneration() != signOut || engine->mailbox_->isIdle())
      throw PellStageSuperseded();
  };
  PellCooperation::Binding bound(PellCooperation{
      .send = [](PellClient& client, const PellRequest& request) { return client.send(request); },
      .validate = commandCheck,
      .checkpoint = {},
      .validateJournal = commandCheck});
  executeCommand(command);
}

void Engine::executeCommand(EngineCommand& command) {
  using K = EngineCommand::Kind;
  auto& value = command.value();
  bool read = command.kind() == K::flush || command.kind() == K::moments ||
              (command.kind() == K::act && isListRead(std::get<EngineCommand::Act>(value).request));
  if (!read) raiseMutation();
  enterBusy();
  commanding_ = true;
  EngineEnvironment* env = environment_ ? &*environment_ : nullptr;
  auto unavailable = [](const char* name) {
    return std::make_exception_ptr(EngineError::unavailable(name));
  };
  auto listChanged = [&](EngineListChange change) {
    if (configuration_.onListChanged) configuration_.onListChanged(change);
  };
  switch (command.kind()) {
    case K::act: {
      auto& c = std::get<EngineCommand::Act>(value);
      ++acts_;
      if (!env || !env->acts) {
        c.reply.fail(unavailable("act"));
        break;
      }
      try {
        c.reply.resume(env->acts->act(c.request));
      } catch (...) {
        c.reply.fail(std::current_exception());
      }
      if (!isListRead(c.request)) mailbox_->requestTick(EngineTickReasons(EngineTickReasons::act));
      break;
    }
    case K::flush: {
      auto& c = std::get<EngineCommand::Flush>(value);
      ++flushes_;
      if (!env || !env->files) {
        c.reply.resume({});
        break;
      }
      try {
        env->files->checkpoint();
        c.reply.resume({});
      } catch (...) {
        note("flush: " + errorText(std::current_exception()));
        c.reply.fail(std::current_exception());
      }
      break;
    }
    case K::forget: {
      auto& c = std::get<EngineCommand::Forget>(value);
      invalidateCaches();
      ++forgets_;
      if (!env || !env->files) {
        c.reply.fail(unavailable("forget"));
      } else {
        try {
          c.reply.resume(env->files->forget(c.term));
        } catch (...) {
          c.reply.fail(std::current_exception());
        }
      }
      invalidateCaches();
      break;
    }
    case K::erase: {
      auto& c = std::get<EngineCommand::Erase>(value);
      invalidateCaches();
      if (!env || !env->files) {
        c.reply.fail(unavailable("erase"));
      } else {
        try {
          EngineEraseResult result = env->files->erase(c.scope);
          int64_t snapshots = result.snapshots;
          c.reply.resume(std::move(result));
          if (snapshots >= 1) mailbox_->requestTick(EngineTickReasons(EngineTickReasons::manual));
        } catch (...) {
          c.reply.fail(std::current_exception());
        }
      }
      invalidateCaches();
      break;
    }
    case K::moments: {
      auto& c = std::get<EngineCommand::Moments>(value);
      if (!env || !env->moments) {
        c.reply.fail(unavailable("moments"));
        break;
      }
      try {
        c.reply.resume(env->moments->moments(c.request));
      } catch (...) {
        c.reply.fail(std::current_exception());
      }
      break;
    }
    case K::drain: {
      auto& c = std::get<EngineCommand::Drain>(value);
      ++drains_;
      EngineTickReasons connected(EngineTickReasons::connectedApps);
      if (!env || !env->connectedApps) {
        if (c.thenTick) mailbox_->requestTick(connected);
        break;
      }
      if (c.connected) {
        try {
          env->connectedApps->connected(*c.connected);
        } catch (...) {
          note("connected: " + errorText(std::current_exception()));
        }
      }
      try {
        int64_t landed = env->connectedApps->drain();
        if (c.thenTick || landed > 0) mailbox_->requestTick(connected);
      } catch (...) {
        note("drain: " + errorText(std::current_exception()));
        if (c.thenTick) mailbox_->requestTick(connected);
      }
      break;
    }
    case K::zuzudCommit: {
      auto& c = std::get<EngineCommand::ZuzudCommit>(value);
      ++zuzudCommits_;
      if (!env || !env->zuzud) {
        c.reply.fail(unavailable("zuzud"));
        break;
      }
      try {
        ZuzudApplyResult result = env->zuzud->commit(c.batch);
        EngineListChange change{result.listRev, result.changedTaskIDs, result.decisionID};
        bool changed = result.listChanged;
        c.reply.resume(std::move(result));
        if (changed) listChanged(std::move(change));
      } catch (...) {
        c.reply.fail(std::current_exception());
      }
      break;
    }
    case K::zuzudSignal: {
      auto& c = std::get<EngineCommand::ZuzudSignalCommand>(value);
      ++zuzudSignals_;
      if (!env || !env->zuzud) {
        c.reply.fail(unavailable("zuzud"));
        break;
      }
      try {
        c.reply.resume(env->zuzud->signal(c.signal));
      } catch (...) {
        c.reply.fail(std::current_exception());
      }
      break;
    }
    case K::zuzudStatus: {
      auto& c = std::get<EngineCommand::ZuzudStatusCommand>(value);
      if (!env || !env->zuzud) {
        c.reply.fail(unavailable("zuzud"));
        break;
      }
      try {
        int64_t revision = env->zuzud->status(c.status);
        c.reply.resume(revision);
        listChanged(EngineListChange{revision, {}, std::nullopt});
      } catch (...) {
        c.reply.fail(std::current_exception());
      }
      break;
    }
    case K::listMode: {
      auto& c = std::get<EngineCommand::ListModeCommand>(value);
      if (!env || !env->zuzud) {
        c.reply.fail(unavailable("zuzud"));
        break;
      }
      try {
        ListModeChange change = env->zuzud->setListMode(c.request);
        bool changed = change.changed();
        EngineListChange notice{change.listRev, change.adopted, std::nullopt};
        c.reply.resume(std::move(change));
        if (changed) {
          listChanged(std::move(notice));
          mailbox_->requestTick(EngineTickReasons(EngineTickReasons::manual));
        }
      } catch (...) {
        c.reply.fail(std::current_exception());
      }
      break;
    }
    case K::zuzudCalendar: {
      auto& c = std::get<EngineCommand::ZuzudCalendar>(value);
      if (!env || !env->zuzud) {
        c.reply.fail(unavailable("zuzud"));
        break;
      }
      try {
        c.reply.resume(env->zuzud->calendar(c.feed));
      } catch (...) {
        c.reply.fail(std::current_exception());
      }
      break;
    }
    case K::purge:
      invalidateCaches();
      break;
  }
  commanding_ = false;
  leaveBusy();
}

std::optional<PyJSON> Engine::readNow(const PyJSON& request) {
  if (!phaseIs(Simple::running) || commanding_ || !mailbox_->readsMayPass() || !environment_ ||
      !environment_->acts)
    return std::nullopt;
  EngineActHandling& acts = *environment_->acts;
  if (!checkpointToken_) {
    ++acts_;
    return acts.act(request);
  }
  if (!acts.readsDirectly() || !acts.isRead(request)) return std::nullopt;
  EngineCheckpointToken token = *checkpointToken_;
  validateCheckpoint(token);
  ++acts_;
  PyJSON reply = acts.read(request);
  validateCheckpoint(token);
  return reply;
}

std::optional<std::vector<EngineMoment>> Engine::momentsNow(const EngineMomentRequest& request) {
  if (!phaseIs(Simple::running) || commanding_ || !mailbox_->readsMayPass() || !environment_ ||
      !environment_->moments)
    return std::nullopt;
  EngineMomentReading& reader = *environment_->moments;
  if (!checkpointToken_) return reader.moments(request);
  if (!reader.readsDirectly()) return std::nullopt;
  EngineCheckpointToken token = *checkpointToken_;
  validateCheckpoint(token);
  std::vector<EngineMoment> moments = reader.moments(request);
  validateCheckpoint(token);
  return moments;
}

PyJSON Engine::act(const PyJSON& request) {
  if (isListRead(request)) {
    auto self = shared_from_this();
    std::optional<PyJSON> direct = actor().run([&] { return readNow(request); }, true);
    if (direct) return std::move(*direct);
  }
  return submitAndWait(*mailbox_, EngineCommand::Act{request, {}}, &EngineCommand::Act::reply);
}

std::vector<EngineMoment> Engine::moments(const EngineMomentRequest& request) {
  auto self = shared_from_this();
  std::optional<std::vector<EngineMoment>> direct =
      actor().run([&] { return momentsNow(request); }, true);
  if (direct) return std::move(*direct);
  return submitAndWait(*mailbox_, EngineCommand::Moments{request, {}},
                       &EngineCommand::Moments::reply);
}

ZuzudApplyResult Engine::zuzudCommit(const ZuzudBatch& batch) {
  return submitAndWait(*mailbox_, EngineCommand::ZuzudCommit{batch, {}},
                       &EngineCommand::ZuzudCommit::reply);
}

int64_t Engine::zuzudSignal(std::string kind, std::optional<std::string> client,
                            std::optional<std::string> session, std::optional<std::string> ref,
                            int64_t priority, std::optional<PyJSON> payload) {
  ZuzudSignal signal{std::move(kind), std::move(client), std::move(session),
                     std::move(ref),  priority,          std::move(payload)};
  return submitAndWait(*mailbox_, EngineCommand::ZuzudSignalCommand{std::move(signal), {}},
                       &EngineCommand::ZuzudSignalCommand::reply);
}

int64_t Engine::zuzudStatus(const ZuzudStatus& status) {
  return submitAndWait(*mailbox_, EngineCommand::ZuzudStatusCommand{status, {}},
                       &EngineCommand::ZuzudStatusCommand::reply);
}

ListModeChange Engine::setListMode(const ListModeRequest& request) {
  return submitAndWait(*mailbox_, EngineCommand::ListModeCommand{request, {}},
                       &EngineCommand::ListModeCommand::reply);
}

EngineCalendarFeedResult Engine::zuzudCalendar(const EngineCalendarFeed& feed) {
  return submitAndWait(*mailbox_, EngineCommand::ZuzudCalendar{feed, {}},
                       &EngineCommand::ZuzudCalendar::reply);
}

void Engine::flush() {
  submitAndWait(*mailbox_, EngineCommand::Flush{}, &EngineCommand::Flush::reply);
}

EngineForgetResult Engine::forget(const std::string& term) {
  return submitAndWait(*mailbox_, EngineCommand::Forget{term, {}}, &EngineCommand::Forget::reply);
}

EngineEraseResult Engine::erase(const EngineEraseScope& scope) {
  return submitAndWait(*mailbox_, EngineCommand::Erase{scope, {}}, &EngineCommand::Erase::reply);
}

void Engine::willSleep() {
  mailbox_->sleep();
  flush();
}

void Engine::connectedAppsChanged(std::optional<std::string> toolkit) {
  mailbox_->submit(EngineCommand::drain(true, std::move(toolkit)));
}

// ---- Retirement ----------------------------------------------------------------------------

void Engine::awaitRetirement(double timeout, std::stop_token stop) {
  if (stop.stop_requested()) throw Cancelled();
  auto self = shared_from_this();
  double bounded = boundRetirementTimeout(timeout);
  double start = retirementClock_->now();
  std::shared_ptr<RetirementAttempt> attempt = actor().run(
      [&]() -> std::shared_ptr<RetirementAttempt> {
        if (phaseIs(Simple::stopped) && !retiringFiles_ && !failedOpenNeedsRetirement_)
          return nullptr;
        if (retirementAttempt_ &&
            !retirementAttempt_->result.withLock([](const auto& r) { return r.has_value(); }))
          return retirementAttempt_;
        retirementAttempt_ = std::make_shared<RetirementAttempt>();
        RuntimeCounters::shared().countOwnedTasks(1);
        std::thread([self, a = retirementAttempt_] {
          self->retire(a);
          RuntimeCounters::shared().countOwnedTasks(-1);
        }).detach();
        return retirementAttempt_;
      },
      true);
  if (!attempt) return;
  std::optional<std::exception_ptr> result;
  bool ended = pollUntil(
      *retirementClock_, start + bounded,
      [&] {
        result = attempt->result.withLock([](const auto& r) { return r; });
        return result.has_value();
      },
      stop);
  if (!ended) throw EngineError::unavailable("retirement pending");
  if (*result) std::rethrow_exception(*result);
}

// The attempt's body, off the actor: each step hops onto the actor for the engine's state and
// waits off it, so that the actor keeps serving while the store's handles close.
void Engine::retire(const std::shared_ptr<RetirementAttempt>& attempt) {
  std::exception_ptr failure;
  try {
    stop();
    auto [files, needsOpenRetirement, openRetirement] = actor().run([&] {
      return std::make_tuple(retiringFiles_, failedOpenNeedsRetirement_, failedOpenRetirement_);
    });
    auto pending = [&](std::exception_ptr error) {
      actor().run([&] { note("retirement: close_pending"); });
      return error;
    };
    if (files) {
      try {
        files->awaitRetirement(kRetirementStepTimeout);
      } catch (...) {
        failure = pending(std::current_exception());
      }
    }
    if (!failure && needsOpenRetirement) {
      if (!openRetirement) {
        failure =
            pending(std::make_exception_ptr(EngineError::unavailable("failed open retirement")));
      } else {
        try {
          openRetirement(kRetirementStepTimeout);
        } catch (...) {
          failure = pending(std::current_exception());
        }
      }
    }
    if (!failure)
      actor().run([&] {
        retiringFiles_.reset();
        failedOpenRetirement_ = nullptr;
        failedOpenNeedsRetirement_ = false;
      });
  } catch (...) {
    failure = std::current_exception();
  }
  attempt->result.withLock([&](auto& r) { r = failure; });
}

// ---- Checkpoint hooks -----------------------------------------------------------------------

EngineCheckpointToken Engine::beginCheckpoint() {
  if (!phaseIs(Simple::running)) throw EngineError::stopped();
  if (checkpointToken_) throw EngineError::unavailable("nested checkpoint");
  if (mailbox_->isIdle()) throw EngineError::signedOut();
  if (cancelled()) throw Cancelled();
  ++checkpointOperation_;
  EngineCheckpointToken token{checkpointOperation_, mailbox_->signOutGeneration(),
                              privacyGeneration()};
  checkpointToken_ = token;
  return token;
}

void Engine::validateCheckpoint(const EngineCheckpointToken& token) {
  if (cancelled()) throw Cancelled();
  if (!phaseIs(Simple::running) || !checkpointToken_ || !(*checkpointToken_ == token))
    throw EngineError::stopped();
  if (mailbox_->isIdle()) throw EngineError::signedOut();
  if (mailbox_->signOutGeneration() != token.signOut) throw EngineError::signedOut();
  if (privacyGeneration() != token.privacy) throw Cancelled();
}

void Engine::endCheckpoint(const EngineCheckpointToken& token) {
  if (!checkpointToken_ || !(*checkpointToken_ == token)) return;
  mailbox_->disarmCheckpoint(token);
  checkpointToken_.reset();
  mailbox_->ring();
}

bool Engine::serveCheckpoint(const EngineCheckpointToken& token,
                             const std::shared_ptr<EngineOffloadFlag>& flag) {
  leaveBusy();
  EngineQueue::WakerScope wake(actor(), [mailbox = mailbox_] { mailbox->ring(); });
  auto valid = [&] {
    try {
      validateCheckpoint(token);
      return true;
    } catch (...) {
      return false;
    }
  };
  bool answer = false;
  for (;;) {
    if (!valid()) break;
    while (!flag->isSet()) {
      std::optional<EngineMailbox::CheckpointHead> head = mailbox_->checkpointHead();
      if (!head) break;
      bool listRead = head->kind == EngineCommand::Kind::act && head->actRequest && environment_ &&
                      environment_->acts && environment_->acts->readsDirectly() &&
                      isListRead(*head->actRequest);
      bool momentRead = head->kind == EngineCommand::Kind::moments && environment_ &&
                        environment_->moments && environment_->moments->readsDirectly();
      if (!listRead && !momentRead) break;
      std::optional<EngineCommand> command = mailbox_->takeCheckpointHead(head->revision);
      if (!command) continue;
      enterBusy();
      commanding_ = true;
      if (auto* a = std::get_if<EngineCommand::Act>(&command->value())) {
        ++acts_;
        try {
          validateCheckpoint(token);
          PyJSON reply = environment_->acts->read(a->request);
          validateCheckpoint(token);
          a->reply.resume(std::move(reply));
        } catch (...) {
          a->reply.fail(std::current_exception());
        }
      } else if (auto* m = std::get_if<EngineCommand::Moments>(&command->value())) {
        try {
          validateCheckpoint(token);
          std::vector<EngineMoment> moments = environment_->moments->moments(m->request);
          validateCheckpoint(token);
          m->reply.resume(std::move(moments));
        } catch (...) {
          m->reply.fail(std::current_exception());
        }
      }
      commanding_ = false;
      leaveBusy();
    }
    actor().runServiceJobs();
    if (!valid()) break;
    if (flag->isSet()) {
      answer = true;
      break;
    }
    mailbox_->bell().wait(loopStop_);
  }
  enterBusy();
  return answer;
}

}  // namespace tavrel::engine
