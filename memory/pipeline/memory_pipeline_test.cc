#include "memory/pipeline/memory_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "llm/decision_models.h"
#include "memory/pipeline/pipeline_test_support.h"
#include "platform/log.h"
#include "store/memory/jobs.h"
#include "store/memory/memory_test_support.h"
#include "store/snapshots/snapshots.h"
#include "tests/test_paths.h"

namespace tavrel::memory {
namespace {

using store::JobKind;
using namespace store::memtest;
using pipelinetest::kHr;
using pipelinetest::kNow;

std::mutex gLogMutex;
std::vector<std::string> gLogged;

void captureLog(platform::LogLevel level, std::string_view category, std::string_view message) {
  if (level != platform::LogLevel::error || category != "memory") return;
  std::lock_guard lock(gLogMutex);
  gLogged.emplace_back(message);
}

struct PipelineFixture {
  FileStore file;
  MemoryConfig config = MemoryConfig::defaults();
  std::atomic<int> sweeps{0};
  store::TavrelStore& db() { return *file; }

  std::unique_ptr<MemoryPipeline> pipeline() {
    return std::make_unique<MemoryPipeline>(
        db(), std::make_shared<DecisionOnlyClient>(std::make_shared<llm::MockDecisionModel>()),
        std::string(TAVREL_SOURCE_DIR) + "/memory/prompts", "Europe/Berlin", config, JobPasses{},
        [this](store::TavrelStore&, int64_t, int64_t) {
          ++sweeps;
          return int64_t{0};
        },
        [] { return kNow; });
  }
};

// Waits up to five seconds for `done`.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST(MemoryPipelineTest, StartsOnceStopsAndStartsAgain) {
  PipelineFixture f;
  f.config.runnerInterval = 0;  // the 0.1 s floor
  f.config.plannerInterval = 1000;
  store::enqueueJob(f.db(), JobKind::vacuum, std::nullopt, kNow);
  auto pipeline = f.pipeline();
  pipeline->stop();  // never started: returns at once
  EXPECT_FALSE(pipeline->isRunning());
  EXPECT_TRUE(pipeline->start());
  EXPECT_FALSE(pipeline->start());
  EXPECT_TRUE(pipeline->isRunning());
  // Two planning passes at start, then one per interval; the runner drains at once.
  EXPECT_TRUE(eventually([&] { return f.sweeps >= 2; }));
  EXPECT_TRUE(eventually([&] {
    return pipeline->lastRunnerReport().jobsCompleted == 1 ||
           !store::jobs(f.db(), JobKind::vacuum, store::JobState::done, -1).empty();
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(f.sweeps, 2);
  pipeline->stop();
  EXPECT_FALSE(pipeline->isRunning());
  EXPECT_EQ(store::jobs(f.db(), JobKind::vacuum, store::JobState::done, -1).size(), 1u);

  EXPECT_TRUE(pipeline->start());
  EXPECT_TRUE(eventually([&] { return f.sweeps >= 4; }));
  pipeline->stop();
}

TEST(MemoryPipelineTest, LoopsKeepAndLogTheirErrors) {
  PipelineFixture f;
  f.config.plannerInterval = 1000;
  f.config.runnerInterval = 1000;
  exec(f.db(), "DROP TABLE entities");
  {
    std::lock_guard lock(gLogMutex);
    gLogged.clear();
  }
  const platform::LogLevel level = platform::logLevel();
  platform::setLogLevel(platform::LogLevel::error);
  platform::setLogSink(captureLog);
  auto pipeline = f.pipeline();
  pipeline->start();
  ASSERT_TRUE(eventually([&] { return f.sweeps >= 2; }));
  pipeline->stop();
  platform::setLogSink(nullptr);
  platform::setLogLevel(level);
  RunReport planned = pipeline->lastPlannerReport();
  ASSERT_FALSE(planned.errors.empty());
  bool wiki = false;
  for (const std::string& line : planned.errors) wiki = wiki || line.rfind("plan wiki: ", 0) == 0;
  EXPECT_TRUE(wiki);
  std::lock_guard lock(gLogMutex);
  for (const std::string& line : planned.errors) {
    EXPECT_NE(std::find(gLogged.begin(), gLogged.end(), line), gLogged.end()) << line;
  }
}

TEST(MemoryPipelineTest, OnDemandPasses) {
  PipelineFixture f;
  auto pipeline = f.pipeline();
  EXPECT_EQ(pipeline->retryFailed(std::nullopt, kNow), 0);
  for (int i = 0; i < 700; ++i) {
    int64_t id = store::enqueueJob(f.db(), JobKind::rebuildStale, std::nullopt, kNow - kHr);
    store::failJob(f.db(), id, "broken");
  }
  EXPECT_EQ(pipeline->retryFailed(JobKind::vacuum, kNow), 0);
  EXPECT_EQ(pipeline->retryFailed(std::nullopt, kNow), 500);
  EXPECT_EQ(pipeline->retryFailed(JobKind::rebuildStale, kNow), 200);

  // The decision-only client plans in full.
  store::SessionRecord s;
  s.startedAt = kNow - 2 * kHr;
  s.appBundleID = "com.example.mail";
  s.key = "k";
  int64_t session = store::openSession(f.db(), s);
  store::insertSnapshot(f.db(), store::SnapshotRecord::make(
                                    {.sessionID = session,
                                     .capturedAt = kNow - 2 * kHr,
                                     .appBundleID = "com.example.mail",
                                     .appName = "Mail",
                                     .text = "Quarterly budget review with the finance team"}));
  store::closeSession(f.db(), session, kNow - kHr);
  RunReport planned = pipeline->planOnce(kNow);
  EXPECT_TRUE(planned.errors.empty());
  EXPECT_EQ(planned.digestsPlanned, 1);
  // runOnce plans, then drains at most 500 jobs.
  RunReport ran = pipeline->runOnce(kNow);
  EXPECT_EQ(ran.jobsClaimed, 500);
  EXPECT_EQ(ran.jobsCompleted, 500);
}

// Without a digester handed in, the pipeline digests ended sessions itself, under its own
// session locks.
TEST(MemoryPipelineTest, DigestsEndedSessionsItself) {
  PipelineFixture f;
  pipelinetest::RouterRig rig{pipelinetest::digestModels()};
  MemoryPipeline pipeline(f.db(), std::make_shared<RouterClient>(rig.router),
                          std::string(TAVREL_SOURCE_DIR) + "/memory/prompts", "Europe/Berlin",
                          f.config, JobPasses{}, nullptr, [] { return kNow; });
  store::SessionRecord s;
  s.startedAt = kNow - 2 * kHr;
  s.appBundleID = "com.apple.mail";
  s.key = "mail";
  const int64_t session = store::openSession(f.db(), s);
  store::insertSnapshot(f.db(), store::SnapshotRecord::make(
                                    {.sessionID = session,
                                     .capturedAt = kNow - 2 * kHr,
                                     .appBundleID = "com.apple.mail",
                                     .appName = "Mail",
                                     .text = "Quarterly budget review with the finance team"}));
  store::closeSession(f.db(), session, kNow - kHr);
  rig.replyJSON("session_digest",
                llm::JSONValue::object({{"summary", "Reviewed the quarterly budget."},
                                        {"topics", llm::JSONValue::Array{"budget"}},
                                        {"entities", llm::JSONValue::Array{}},
                                        {"relations", llm::JSONValue::Array{}},
                                        {"followups", llm::JSONValue::Array{}},
                                        {"salience", "low"}}));
  const RunReport ran = pipeline.runOnce(kNow);
  // (The full plan also queues kinds no pass here runs; their lines are not this test's.)
  for (const std::string& line : ran.errors) EXPECT_NE(line.rfind("session_digest", 0), 0u) << line;
  EXPECT_EQ(ran.digestsWritten, 1);
  EXPECT_EQ(store::session(f.db(), session)->digestState, store::DigestState::done);
  EXPECT_FALSE(pipeline.sessionLocks().isHeld(session));
}

}  // namespace
}  // namespace tavrel::memory
