#include "engine/runtime/tick_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "engine/runtime/engine.h"

namespace tavrel::engine {
namespace {

// Store work that runs until released or cancelled, and says which.
class HeldWork {
 public:
  struct Outcome {
    bool cancelled = false;
  };
  Outcome runAndClose() {
    started.open();
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return released_ || cancelled_; });
    return {cancelled_};
  }
  void requestCancellation() {
    std::lock_guard lock(mu_);
    cancelled_ = true;
    cv_.notify_all();
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  RuntimeLatch started;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  bool cancelled_ = false;
};

class ReadingActs : public EngineActHandling {
 public:
  PyJSON act(const PyJSON& request) override { return request; }
  bool readsDirectly() const override { return true; }
  bool isRead(const PyJSON&) const override { return true; }
  PyJSON read(const PyJSON& request) override {
    ++reads;
    return request;
  }
  std::atomic<int> reads{0};
};

class CheckpointStage : public EngineTickStage {
 public:
  std::string name() const override { return "import"; }
  EngineStageFailurePolicy failurePolicy() const override {
    return EngineStageFailurePolicy::continueTick;
  }
  EngineStageOutcome run(EngineTick& tick) override {
    if (tick.number > 1) return EngineStageOutcome::done("later");
    checkpoint<HeldWork>(
        tick, [&] { return work; },
        [&](const std::shared_ptr<HeldWork>&, HeldWork::Outcome outcome) {
          finished = true;
          workCancelled = outcome.cancelled;
        },
        clock, [&](const std::string& phase, double) { phases.push_back(phase); });
    return EngineStageOutcome::done("checkpointed");
  }
  std::shared_ptr<HeldWork> work = std::make_shared<HeldWork>();
  platform::ManualRuntimeClock clock{0, false};
  std::atomic<bool> finished{false};
  std::atomic<bool> workCancelled{false};
  std::vector<std::string> phases;
};

struct CheckpointFixture {
  CheckpointFixture() {
    EngineConfiguration c;
    c.account = {"a", "/nonexistent"};
    c.timer = timer;
    c.timing = {2, 600, std::nullopt};
    c.open = [this](const EngineAccount&) {
      EngineEnvironment e;
      e.stages = {stage};
      e.acts = acts;
      return e;
    };
    c.onTickEnded = [this](const EngineTickReport& r) {
      std::lock_guard lock(mu);
      reports.push_back(r);
    };
    engine = Engine::make(std::move(c), timer);
  }
  EngineTickReport firstReport() {
    std::lock_guard lock(mu);
    return reports.at(0);
  }
  std::shared_ptr<platform::ManualRuntimeClock> timer =
      std::make_shared<platform::ManualRuntimeClock>(0, false);
  std::shared_ptr<CheckpointStage> stage = std::make_shared<CheckpointStage>();
  std::shared_ptr<ReadingActs> acts = std::make_shared<ReadingActs>();
  std::shared_ptr<Engine> engine;
  std::mutex mu;
  std::vector<EngineTickReport> reports;
};

TEST(CheckpointTest, ReadsPassWhileOtherCommandsWait) {
  CheckpointFixture f;
  f.engine->start();
  f.stage->work->started.wait();
  // A list read is answered during the work, directly and through the queue alike.
  PyJSON list = PyJSON::parse(R"({"action": "list"})");
  EXPECT_EQ(f.engine->act(list).jdump(), list.jdump());
  auto [command, reply] =
      EngineCommand::withReply(EngineCommand::Act{list, {}}, &EngineCommand::Act::reply);
  f.engine->mailbox().submit(std::move(command));
  EXPECT_EQ(reply->wait().jdump(), list.jdump());
  EXPECT_EQ(f.acts->reads, 2);
  // A flush waits for the checkpoint to end.
  std::atomic<bool> flushed{false};
  std::thread flusher([&] {
    f.engine->flush();
    flushed = true;
  });
  while (f.engine->status().queuedCommands == 0) std::this_thread::yield();
  EXPECT_FALSE(flushed);
  f.stage->work->release();
  flusher.join();
  f.engine->settled();
  EngineTickReport r = f.firstReport();
  EXPECT_EQ(r.stages.at(0).outcome, EngineStageOutcome::done("checkpointed"));
  EXPECT_TRUE(f.stage->finished);
  EXPECT_FALSE(f.stage->workCancelled);
  EXPECT_EQ(f.stage->phases, (std::vector<std::string>{"admission", "await", "finalize"}));
  f.engine->stop();
}

TEST(CheckpointTest, SignOutAndStopCancelTheWork) {
  for (bool signOut : {true, false}) {
    CheckpointFixture f;
    f.engine->start();
    f.stage->work->started.wait();
    if (signOut) {
      f.engine->signOut();
      f.engine->settled();
    } else {
      f.engine->stop();
    }
    EngineTickReport r = f.firstReport();
    EXPECT_EQ(r.stages.at(0).outcome, EngineStageOutcome::cancelled()) << signOut;
    EXPECT_TRUE(f.stage->finished);  // finish gets the outcome on every path
    EXPECT_TRUE(f.stage->workCancelled);
    f.engine->stop();
  }
}

TEST(CheckpointTest, WithoutTheEngineTheWorkRunsUnguarded) {
  EngineTick tick(1, EngineTickReasons(EngineTickReasons::manual));
  auto work = std::make_shared<HeldWork>();
  work->release();
  platform::ManualRuntimeClock clock(0, false);
  bool finished = false;
  checkpoint<HeldWork>(
      tick, [&] { return work; },
      [&](const std::shared_ptr<HeldWork>&, HeldWork::Outcome o) { finished = !o.cancelled; },
      clock);
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace tavrel::engine
