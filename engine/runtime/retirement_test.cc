#include "engine/runtime/retirement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "engine-store/engine_store_test_support.h"
#include "engine-store/store_errors.h"
#include "engine/runtime/engine.h"

namespace tavrel::engine {
namespace {

TEST(RetirementTest, TimeoutsAreBounded) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double given;
    double bounded;
  };
  for (const Case c : {Case{std::nan(""), 5}, Case{inf, 5}, Case{-inf, 5}, Case{-1, 0}, Case{0, 0},
                       Case{3, 3}, Case{10, 5}})
    EXPECT_EQ(boundRetirementTimeout(c.given), c.bounded) << c.given;
}

TEST(RetirementTest, StoreFilesOverARealStore) {
  testing::TempDir dir;
  auto store =
      std::make_shared<EngineStore>(EngineStoreLayout::singleFile(dir / "engine.db"),
                                    testing::clockAt(2026, 3, 2), "key", EngineStoreOptions{});
  EngineStoreFiles files(store, dir.path());
  files.checkpoint();
  EXPECT_TRUE(files.pagesWritten().has_value());
  EngineForgetResult forgotten = files.forget("nothing-here");
  EXPECT_FALSE(forgotten.tombstone.empty());
  EXPECT_EQ(forgotten.deletedRows, 0);
  EXPECT_THROW(files.erase({}), EngineError);
  files.awaitRetirement(5);
  // A second wait reuses the same ticket and returns at once.
  files.awaitRetirement(0);
  // A new store on the same file opens after the old handles closed.
  EngineStore reopened(EngineStoreLayout::singleFile(dir / "engine.db"),
                       testing::clockAt(2026, 3, 2), "key", EngineStoreOptions{});
  reopened.close();
}

// Files whose retirement fails until told otherwise.
class StubbornFiles : public EngineFiles {
 public:
  void checkpoint() override {}
  EngineForgetResult forget(const std::string&) override { return {}; }
  void close() override { throw StoreCheckpointFailure::inProgress(); }
  void awaitRetirement(double) override {
    ++waits;
    if (hold) hold->wait();
    if (!release) throw StoreCheckpointFailure::closePending();
  }
  std::atomic<int> waits{0};
  std::atomic<bool> release{false};
  std::shared_ptr<RuntimeLatch> hold;
};

EngineConfiguration configurationFor(std::shared_ptr<EngineFiles> files,
                                     std::shared_ptr<const platform::RuntimeClock> timer) {
  EngineConfiguration c;
  c.account = {"a", "/nonexistent"};
  c.timer = timer;
  c.timing = {2, 600, std::nullopt};
  c.open = [files](const EngineAccount&) {
    EngineEnvironment e;
    e.files = files;
    return e;
  };
  return c;
}

TEST(RetirementTest, FailedRetirementIsNotedAndRetried) {
  auto timer = std::make_shared<platform::ManualRuntimeClock>(0, false);
  auto files = std::make_shared<StubbornFiles>();
  // The attempt ends long before the 5 s the joins allow.
  auto engine = Engine::make(configurationFor(files, timer),
                             std::make_shared<platform::SystemRuntimeClock>());
  engine->start();
  EXPECT_THROW(engine->awaitRetirement(5), StoreCheckpointFailure);
  EXPECT_EQ(engine->status().notes.back(), "retirement: close_pending");
  EXPECT_EQ(engine->retiringFiles(), files);
  files->release = true;
  engine->awaitRetirement(5);
  EXPECT_EQ(files->waits, 2);
  EXPECT_FALSE(engine->retiringFiles());
  engine->awaitRetirement(5);  // nothing left to retire
  EXPECT_EQ(files->waits, 2);
}

TEST(RetirementTest, PendingAttemptTimesOutAndIsJoinedLater) {
  auto timer = std::make_shared<platform::ManualRuntimeClock>(0, false);
  auto retirementClock = std::make_shared<platform::ManualRuntimeClock>(0, false);
  auto files = std::make_shared<StubbornFiles>();
  files->release = true;
  files->hold = std::make_shared<RuntimeLatch>();
  auto engine = Engine::make(configurationFor(files, timer), retirementClock);
  engine->start();
  // Runs `awaitRetirement` on a thread while the test moves the retirement clock in steps of
  // a millisecond, at the pace of real time when `realPace`; answers the error's text, or ""
  // on success.
  auto join = [&](double timeout, bool realPace) {
    std::atomic<bool> done{false};
    std::string error;
    std::thread caller([&] {
      try {
        engine->awaitRetirement(timeout);
      } catch (const Error& e) {
        error = e.description();
      }
      done = true;
    });
    while (!done) {
      retirementClock->advanceBy(0.001);
      if (realPace) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else {
        std::this_thread::yield();
      }
    }
    caller.join();
    return error;
  };
  EXPECT_EQ(join(std::numeric_limits<double>::infinity(), false),
            "retirement pending: not available in this engine");
  EXPECT_GE(retirementClock->now(), 5.0);
  files->hold->open();
  // The attempt can finish now. The clock keeps the pace of real time, so a busy machine
  // cannot make the 5 s pass before the attempt's thread has run.
  EXPECT_EQ(join(5, true), "");
  EXPECT_EQ(files->waits, 1);  // the same attempt was joined
}

TEST(RetirementTest, FailedOpenWithoutRetirementFails) {
  auto timer = std::make_shared<platform::ManualRuntimeClock>(0, false);
  EngineConfiguration c = configurationFor(nullptr, timer);
  c.open = [](const EngineAccount&) -> EngineEnvironment { throw EngineError::stopped(); };
  auto engine = Engine::make(std::move(c), std::make_shared<platform::SystemRuntimeClock>());
  EXPECT_THROW(engine->start(), EngineError);
  try {
    engine->awaitRetirement(5);
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e, EngineError::unavailable("failed open retirement"));
  }
  EXPECT_EQ(engine->status().phase, "stopped");
}

}  // namespace
}  // namespace tavrel::engine
