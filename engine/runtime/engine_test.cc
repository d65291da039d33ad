#include "engine/runtime/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine-pell/pell_cooperation.h"
#include "engine-pell/pell_types.h"
#include "engine-pell/testing/identity_mask.h"
#include "engine/runtime/tick_context.h"

namespace tavrel::engine {
namespace {

using R = EngineTickReasons;

class ScriptedStage : public EngineTickStage {
 public:
  ScriptedStage(std::string name, std::function<EngineStageOutcome(EngineTick&)> body,
                EngineStageFailurePolicy policy = EngineStageFailurePolicy::continueTick,
                bool cooperates = false)
      : name_(std::move(name)), body_(std::move(body)), policy_(policy), cooperates_(cooperates) {}
  std::string name() const override { return name_; }
  EngineStageFailurePolicy failurePolicy() const override { return policy_; }
  bool cooperatesDuringPell() const override { return cooperates_; }
  EngineStageOutcome run(EngineTick& tick) override { return body_(tick); }
  void invalidateCaches() override { ++invalidations; }
  std::atomic<int> invalidations{0};

 private:
  std::string name_;
  std::function<EngineStageOutcome(EngineTick&)> body_;
  EngineStageFailurePolicy policy_;
  bool cooperates_;
};

class RecordingActs : public EngineActHandling {
 public:
  PyJSON act(const PyJSON& request) override {
    ++calls;
    if (onAct) onAct();
    if (fail) throw EngineError::unavailable("scripted");
    return request;
  }
  std::atomic<int> calls{0};
  bool fail = false;
  std::function<void()> onAct;  // on the actor
};

class RecordingFiles : public EngineFiles {
 public:
  void checkpoint() override {
    ++checkpoints;
    if (failCheckpoint) throw EngineError::unavailable("checkpoint");
  }
  EngineForgetResult forget(const std::string& text) override { return {text, 1, 2, {}}; }
  EngineEraseResult erase(const EngineEraseScope&) override { return {eraseSnapshots, {}}; }
  void close() override {
    ++closes;
    if (failClose) throw EngineError::unavailable("close");
  }
  int checkpoints = 0;
  int closes = 0;
  bool failCheckpoint = false;
  bool failClose = false;
  int64_t eraseSnapshots = 0;
};

class ScriptedApps : public EngineConnectedApps {
 public:
  int64_t drain() override { return landed; }
  void connected(const std::string& toolkit) override {
    throw EngineError::unavailable("connect " + toolkit);
  }
  int64_t landed = 0;
};

// An engine on a manual clock that never moves unless a test moves it, so only the ticks a
// test asks for run.
class EngineTest : public ::testing::Test {
 protected:
  EngineConfiguration configuration() {
    EngineConfiguration c;
    c.account = {"acct", "/nonexistent"};
    c.timer = clock;
    c.timing = {2, 600, std::nullopt};
    c.open = [this](const EngineAccount&) {
      ++opens;
      return environment;
    };
    c.onTickEnded = [this](const EngineTickReport& r) {
      std::lock_guard lock(mu);
      reports.push_back(r);
    };
    c.onListChanged = [this](const EngineListChange& change) {
      std::lock_guard lock(mu);
      changes.push_back(change);
    };
    return c;
  }
  std::shared_ptr<Engine> started() {
    auto e = Engine::make(configuration(), clock);
    e->start();
    e->settled();
    return e;
  }
  std::vector<EngineTickReport> takeReports() {
    std::lock_guard lock(mu);
    return std::exchange(reports, {});
  }

  std::shared_ptr<platform::ManualRuntimeClock> clock =
      std::make_shared<platform::ManualRuntimeClock>(0, false);
  EngineEnvironment environment;
  int opens = 0;
  std::mutex mu;
  std::vector<EngineTickReport> reports;
  std::vector<EngineListChange> changes;
};

TEST_F(EngineTest, LifeCycle) {
  int64_t live = EngineDiagnostics::counts().liveEngines;
  int64_t running = EngineDiagnostics::counts().runningEngines;
  auto engine = Engine::make(configuration(), clock);
  EXPECT_EQ(EngineDiagnostics::counts().liveEngines, live + 1);
  EngineStatus fresh = engine->status();
  EngineStatus idle;
  idle.phase = "idle";
  EXPECT_EQ(fresh, idle);

  // A command submitted before start runs before the start tick.
  std::vector<std::string> order;
  auto acts = std::make_shared<RecordingActs>();
  acts->onAct = [&] { order.push_back("act"); };
  environment.acts = acts;
  environment.stages = {std::make_shared<ScriptedStage>("s", [&](EngineTick&) {
    order.push_back("tick");
    return EngineStageOutcome::done("ok");
  })};
  std::thread early([&] { engine->act(PyJSON::parse(R"({"action": "done"})")); });
  while (engine->status().queuedCommands == 0) std::this_thread::yield();
  engine->start();
  engine->start();  // running: nothing
  early.join();
  engine->settled();
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(EngineDiagnostics::counts().runningEngines, running + 1);
  // The act asked for a tick, merged with the start tick behind it.
  ASSERT_EQ(takeReports().size(), 1u);
  EXPECT_EQ(order, (std::vector<std::string>{"act", "tick"}));
  EXPECT_EQ(engine->status().phase, "running");

  // Two stops at once: both return once stopped.
  std::thread second([&] { engine->stop(); });
  engine->stop();
  second.join();
  EXPECT_EQ(engine->status().phase, "stopped");
  EXPECT_EQ(EngineDiagnostics::counts().runningEngines, running);
  EXPECT_THROW(engine->start(), EngineError);
  try {
    engine->flush();
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.description(), "the engine is stopped");
  }
  engine.reset();
  EXPECT_EQ(EngineDiagnostics::counts().liveEngines, live);
}

TEST_F(EngineTest, FailedOpenIsRememberedAndNotRetried) {
  auto c = configuration();
  c.open = [this](const EngineAccount&) -> EngineEnvironment {
    ++opens;
    throw EngineError::unavailable("disk");
  };
  bool retirementMade = false;
  c.failedOpenRetirement = [&](const EngineAccount&) {
    retirementMade = true;
    return std::function<void(double)>([](double) {});
  };
  auto engine = Engine::make(std::move(c), clock);
  auto [cmd, reply] =
      EngineCommand::withReply(EngineCommand::Flush{}, &EngineCommand::Flush::reply);
  engine->mailbox().submit(std::move(cmd));
  for (int i = 0; i < 2; ++i) {
    try {
      engine->start();
      FAIL();
    } catch (const EngineError& e) {
      EXPECT_EQ(e, EngineError::startFailed("disk: not available in this engine"));
    }
  }
  EXPECT_EQ(opens, 1);
  EXPECT_TRUE(retirementMade);
  EXPECT_TRUE(engine->failedOpenNeedsRetirement());
  EXPECT_EQ(engine->status().phase, "failed: disk: not available in this engine");
  EXPECT_FALSE(reply->answered());  // waits until stop
  engine->stop();
  EXPECT_EQ(engine->status().phase, "stopped");
  EXPECT_THROW(reply->wait(), EngineError);
}

TEST_F(EngineTest, StopNotesFailedCheckpointAndCloseAndKeepsTheFiles) {
  auto files = std::make_shared<RecordingFiles>();
  files->failCheckpoint = true;
  files->failClose = true;
  environment.files = files;
  auto engine = started();
  EngineQueue::shared().run([&] {
    for (int i = 0; i < 25; ++i) engine->note("n" + std::to_string(i));
  });
  EXPECT_EQ(engine->status().notes.front(), "n5");
  engine->stop();
  EngineStatus s = engine->status();
  ASSERT_EQ(s.notes.size(), 20u);
  EXPECT_EQ(s.notes[18], "final checkpoint: checkpoint: not available in this engine");
  EXPECT_EQ(s.notes[19], "close: close: not available in this engine");
  EXPECT_EQ(engine->retiringFiles(), files);
  EXPECT_EQ(s.phase, "stopped");
}

TEST_F(EngineTest, TickReportsStagesFailuresAndPolicies) {
  double cpu = 10.0;
  auto c = configuration();
  c.cpuClock = [&] {
    double now = cpu;
    cpu -= 0.5;  // a clock that runs backwards gives 0, never a negative time
    return std::optional<double>(now);
  };
  struct Boom : Error {
    std::string description() const override { return "went wrong"; }
    std::string typeName() const override { return "BoomError"; }
  };
  std::vector<std::string> ran;
  environment.stages = {std::make_shared<ScriptedStage>("a",
                                                        [&](EngineTick&) -> EngineStageOutcome {
                                                          ran.push_back("a");
                                                          throw Boom();
                                                        }),
                        std::make_shared<ScriptedStage>(
                            "b",
                            [&](EngineTick&) -> EngineStageOutcome {
                              ran.push_back("b");
                              throw Boom();
                            },
                            EngineStageFailurePolicy::endTick),
                        std::make_shared<ScriptedStage>("c", [&](EngineTick&) {
                          ran.push_back("c");
                          return EngineStageOutcome::done("");
                        })};
  auto engine = Engine::make(std::move(c), clock);
  engine->start();
  engine->settled();
  engine->requestTick(R(R::manual));
  engine->settled();
  std::vector<EngineTickReport> r = takeReports();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].number, 1);
  EXPECT_EQ(r[1].number, 2);
  EXPECT_EQ(r[0].reasons, R(R::start));
  ASSERT_EQ(r[0].stages.size(), 2u);
  EXPECT_EQ(r[0].stages[0].outcome, EngineStageOutcome::failed("BoomError: went wrong"));
  EXPECT_EQ(r[0].stages[0].cpuSeconds, 0.0);
  EXPECT_EQ(r[0].endedBy, "b");
  EXPECT_FALSE(r[0].cancelled);
  EXPECT_FALSE(r[0].signedOut);
  EXPECT_TRUE(r[0].endedAt);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "a", "b"}));
  EngineStatus s = engine->status();
  EXPECT_EQ(s.stageFailures["a"], 2);
  EXPECT_EQ(s.stageRuns["b"], 2);
  EXPECT_EQ(s.stageRuns.count("c"), 0u);
  EXPECT_EQ(s.lastTick, r[1]);
  // The periodic tick is armed `period` after the tick ended.
  EXPECT_EQ(engine->mailbox().inspect([](const auto& st) { return st.periodicDue; }), 600.0);
  engine->stop();
}

TEST_F(EngineTest, EmptyEnvironmentStillTicks) {
  auto engine = started();
  std::vector<EngineTickReport> r = takeReports();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].stages.empty());
  EXPECT_EQ(engine->status().lastTick, r[0]);
  clock->advanceTo(600);
  engine->settled();
  r = takeReports();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].reasons, R(R::timer));
  engine->stop();
}

TEST_F(EngineTest, CommandExecution) {
  auto acts = std::make_shared<RecordingActs>();
  auto files = std::make_shared<RecordingFiles>();
  auto apps = std::make_shared<ScriptedApps>();
  environment.acts = acts;
  environment.files = files;
  environment.connectedApps = apps;
  auto engine = started();
  takeReports();

  // A failing act that is not a read still asks for a tick.
  acts->fail = true;
  EXPECT_THROW(engine->act(PyJSON::parse(R"({"action": "done"})")), EngineError);
  engine->settled();
  std::vector<EngineTickReport> r = takeReports();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].reasons, R(R::act));
  acts->fail = false;

  // A list read is answered directly: counted, nothing queued, no tick.
  uint64_t mutation = engine->mutationGeneration();
  PyJSON read = PyJSON::parse(R"({"action": " List "})");
  EXPECT_EQ(engine->act(read).jdump(), read.jdump());
  engine->settled();
  EXPECT_TRUE(takeReports().empty());
  EXPECT_EQ(engine->mutationGeneration(), mutation);
  EXPECT_EQ(engine->status().acts, 2);

  // Drain: 0 landed asks for no tick; 3 do; a failing `connected` is noted and the drain runs.
  struct DrainCase {
    bool thenTick;
    std::optional<std::string> toolkit;
    int64_t landed;
    bool ticks;
  };
  for (const DrainCase& d :
       {DrainCase{false, std::nullopt, 0, false}, DrainCase{false, std::nullopt, 3, true},
        DrainCase{true, "slack", 0, true}}) {
    apps->landed = d.landed;
    engine->mailbox().submit(EngineCommand::drain(d.thenTick, d.toolkit));
    engine->settled();
    r = takeReports();
    EXPECT_EQ(r.size(), d.ticks ? 1u : 0u) << d.landed;
    if (d.ticks) {
      EXPECT_EQ(r[0].reasons, R(R::connectedApps));
    }
  }
  EXPECT_EQ(engine->status().notes.back(),
            "connected: connect slack: not available in this engine");

  // Erase: a tick only when snapshots went; caches invalidated twice each time.
  for (int64_t snapshots : {0, 2}) {
    files->eraseSnapshots = snapshots;
    uint64_t privacy = engine->privacyGeneration();
    EXPECT_EQ(engine->erase({}).snapshots, snapshots);
    engine->settled();
    EXPECT_EQ(engine->privacyGeneration(), privacy + 2);
    r = takeReports();
    EXPECT_EQ(r.size(), snapshots ? 1u : 0u);
    if (snapshots) {
      EXPECT_EQ(r[0].reasons, R(R::manual));
    }
  }

  // Forget answers the files' result; missing services answer unavailable.
  EXPECT_EQ(engine->forget("word").tombstone, "word");
  try {
    engine->moments({});
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e, EngineError::unavailable("moments"));
  }
  try {
    engine->zuzudStatus({});
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e, EngineError::unavailable("zuzud"));
  }
  engine->flush();
  EngineStatus s = engine->status();
  EXPECT_EQ(s.flushes, 1);
  EXPECT_EQ(s.forgets, 1);
  EXPECT_EQ(s.drains, 3);
  engine->stop();
}

TEST_F(EngineTest, ZuzudCommandsNotifyListChanges) {
  struct Zuzud : EngineZuzudHandling {
    ZuzudApplyResult commit(const ZuzudBatch&) override { return {7, 3, listChanged, {1, 2}}; }
    int64_t signal(const ZuzudSignal& s) override { return s.priority; }
    int64_t status(const ZuzudStatus&) override { return 9; }
    ListModeChange setListMode(const ListModeRequest& r) override {
      ListModeChange c;
      c.mode = r.mode;
      c.previous = previous;
      c.adopted = {4};
      c.listRev = 5;
      return c;
    }
    bool listChanged = false;
    std::optional<ListMode> previous;
  };
  auto zuzud = std::make_shared<Zuzud>();
  environment.zuzud = zuzud;
  auto engine = started();
  takeReports();

  EXPECT_EQ(engine->zuzudCommit({}).decisionID, 7);  // unchanged list: no notice
  zuzud->listChanged = true;
  engine->zuzudCommit({});
  EXPECT_EQ(engine->zuzudSignal("k", {}, {}, {}, 4, {}), 4);
  EXPECT_EQ(engine->zuzudStatus({}), 9);
  // Legacy with no previous mode is unchanged: no notice, no tick.
  engine->setListMode({ListMode::legacy, 0});
  engine->setListMode({ListMode::zuzud, 0});
  engine->settled();
  std::lock_guard lock(mu);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0], (EngineListChange{3, {1, 2}, 7}));
  EXPECT_EQ(changes[1], (EngineListChange{9, {}, std::nullopt}));
  EXPECT_EQ(changes[2], (EngineListChange{5, {4}, std::nullopt}));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].reasons, R(R::manual));
  reports.clear();
}

// A model client whose send blocks until released, so that a test can act while a stage waits.
class GatedClient : public PellClient {
 public:
  PellResponse send(const PellRequest&) override {
    entered.open();
    release.wait();
    return PellResponse{};
  }
  RuntimeLatch entered;
  RuntimeLatch release;
};

TEST_F(EngineTest, UrgentActSupersedesACooperatingStageWaitingForAModel) {
  const testing::IdentityMask mask;
  PellRequest request = PellRequest::prepare("title", "v1", PyJSON::parse(R"({"a": 1})"),
                                             PyJSON::parse(R"({"q": {}})"), "s", {}, mask);
  auto client = std::make_shared<GatedClient>();
  std::atomic<bool> later{false};
  environment.acts = std::make_shared<RecordingActs>();
  auto stage = std::make_shared<ScriptedStage>(
      "asks",
      [&](EngineTick& tick) -> EngineStageOutcome {
        if (tick.number > 1) return EngineStageOutcome::done("fresh");
        const PellCooperation* cooperation = PellCooperation::current();
        if (!cooperation) return EngineStageOutcome::failed("no cooperation");
        cooperation->send(*client, request);
        cooperation->validate();
        return EngineStageOutcome::done("stale");
      },
      EngineStageFailurePolicy::continueTick, true);
  environment.stages = {stage, std::make_shared<ScriptedStage>("later", [&](EngineTick&) {
                          later = true;
                          return EngineStageOutcome::done("");
                        })};
  auto engine = Engine::make(configuration(), clock);
  engine->start();
  client->entered.wait();
  // The act runs while the stage waits for its answer.
  PyJSON reply = engine->act(PyJSON::parse(R"({"action": "done", "id": 1})"));
  EXPECT_EQ(reply.jdump(), R"({"action":"done","id":1})");
  client->release.open();
  engine->settled();
  std::vector<EngineTickReport> r = takeReports();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].stages[0].outcome,
            EngineStageOutcome::skipped("superseded by command; retry from fresh state"));
  EXPECT_EQ(r[0].endedBy, "asks");
  EXPECT_EQ(r[0].stages.size(), 1u);
  EXPECT_TRUE(r[1].reasons.contains(R::act));
  EXPECT_EQ(r[1].stages[0].outcome, EngineStageOutcome::done("fresh"));
  EXPECT_TRUE(later);
  EXPECT_EQ(engine->status().stageFailures.count("asks"), 0u);
  EXPECT_GE(engine->status().maxBusy, 1);
  engine->stop();
}

TEST_F(EngineTest, StopAndSignOutDuringAStage) {
  struct Case {
    bool signOut;
  };
  for (const Case c : {Case{false}, Case{true}}) {
    RuntimeLatch inside;
    std::atomic<bool> second{false};
    environment.stages = {
        std::make_shared<ScriptedStage>("slow",
                                        [&](EngineTick& tick) -> EngineStageOutcome {
                                          inside.open();
                                          while (tick.between()) std::this_thread::yield();
                                          if (tick.stop.stop_requested()) throw Cancelled();
                                          return EngineStageOutcome::skipped("signed out");
                                        }),
        std::make_shared<ScriptedStage>("next", [&](EngineTick&) {
          second = true;
          return EngineStageOutcome::done("");
        })};
    auto engine = Engine::make(configuration(), clock);
    engine->start();
    inside.wait();
    if (c.signOut) {
      engine->signOut();
      engine->settled();
    } else {
      engine->stop();
    }
    std::vector<EngineTickReport> r = takeReports();
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].stages.size(), 1u);
    EXPECT_FALSE(second);
    if (c.signOut) {
      EXPECT_TRUE(r[0].signedOut);
      EXPECT_EQ(r[0].stages[0].outcome, EngineStageOutcome::skipped("signed out"));
      engine->stop();
    } else {
      EXPECT_TRUE(r[0].cancelled);
      EXPECT_EQ(r[0].stages[0].outcome, EngineStageOutcome::cancelled());
      EXPECT_EQ(engine->status().phase, "stopped");
    }
  }
}

TEST_F(EngineTest, OffloadServesUrgentCommandsUntilTheWorkEnds) {
  auto acts = std::make_shared<RecordingActs>();
  environment.acts = acts;
  RuntimeLatch workStarted, workRelease;
  std::optional<int> offloaded;
  environment.stages = {std::make_shared<ScriptedStage>("import", [&](EngineTick& tick) {
    offloaded = offload<int>(tick, [&] {
      workStarted.open();
      workRelease.wait();
      return 42;
    });
    return EngineStageOutcome::done("");
  })};
  auto engine = Engine::make(configuration(), clock);
  engine->start();
  workStarted.wait();
  // Served while the stage waits for its off-actor work; a status query passes too.
  engine->act(PyJSON::parse(R"({"action": "done"})"));
  EXPECT_EQ(engine->status().acts, 1);
  workRelease.open();
  engine->settled();
  EXPECT_EQ(offloaded, 42);
  engine->stop();
}

TEST_F(EngineTest, CaptureNotesCountSnapshotsWhateverTheirFrontmostFlag) {
  auto engine = Engine::make(configuration(), clock);
  engine->noteCapture(EngineCaptureEvent::started("r"));
  engine->noteCapture(EngineCaptureEvent::snapshot("r", false));
  engine->noteCapture(EngineCaptureEvent::stopped("r", "stop"));
  EngineStatus s = engine->status();
  EXPECT_EQ(s.captureEvents, 3);
  EXPECT_EQ(s.snapshots, 1);
  engine->stop();
  engine->noteCapture(EngineCaptureEvent::snapshot("r", true));  // closed: ignored
  EXPECT_EQ(engine->status().captureEvents, 3);
}

TEST_F(EngineTest, ReleasingTheEngineFailsQueuedCommands) {
  auto engine = Engine::make(configuration(), clock);
  auto [cmd, reply] =
      EngineCommand::withReply(EngineCommand::Flush{}, &EngineCommand::Flush::reply);
  engine->mailbox().submit(std::move(cmd));
  engine.reset();
  EXPECT_THROW(reply->wait(), EngineError);
}

}  // namespace
}  // namespace tavrel::engine
