#include "memory/pipeline/job_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "llm/decision_models.h"
#include "llm/llm_errors.h"
#include "memory/digest/digest_output.h"
#include "memory/memory_errors.h"
#include "memory/pipeline/pipeline_test_support.h"
#include "memory/pipeline/planner.h"
#include "platform/platform_errors.h"
#include "store/memory/chronicle.h"
#include "store/memory/jobs.h"
#include "store/memory/memory_test_support.h"
#include "store/snapshots/snapshots.h"
#include "tests/test_paths.h"

namespace tavrel::memory {
namespace {

using llm::LLMError;
using store::JobKind;
using store::JobRecord;
using store::JobState;
using namespace store::memtest;
using pipelinetest::kHr;
using pipelinetest::kMin;
using pipelinetest::kNow;

// A digester whose answers the test scripts, one call after another.
class ScriptedDigester final : public SessionDigestPass {
 public:
  std::function<JobEffect(int64_t sessionID)> answer;
  std::atomic<int> calls{0};
  JobEffect digest(int64_t sessionID, int64_t, std::stop_token) override {
    ++calls;
    return answer(sessionID);
  }
};

struct RunnerFixture {
  FileStore file;
  std::shared_ptr<ScriptedDigester> digester = std::make_shared<ScriptedDigester>();
  std::shared_ptr<const LLMClient> client =
      std::make_shared<DecisionOnlyClient>(std::make_shared<llm::MockDecisionModel>());
  MemoryConfig config = MemoryConfig::defaults();
  JobPasses passes;
  store::TavrelStore& db() { return *file; }

  RunnerFixture() { passes.digester = digester; }
  std::unique_ptr<JobRunner> runner() {
    return std::make_unique<JobRunner>(
        db(), client, PromptLibrary{std::string(TAVREL_SOURCE_DIR) + "/memory/prompts"}, config,
        PeriodCalendar("Europe/Berlin"), passes);
  }
  int64_t job(JobKind kind, std::optional<int64_t> target, int64_t runAfter = kNow) {
    return store::enqueueJob(db(), kind, target, runAfter);
  }
  JobRecord row(int64_t id) {
    for (const JobRecord& j : store::jobs(db(), std::nullopt, std::nullopt, -1)) {
      if (j.id == id) return j;
    }
    ADD_FAILURE() << "no job " << id;
    return {};
  }
  int64_t endedSession(std::optional<int64_t> end = kNow - kHr) {
    store::SessionRecord s;
    s.startedAt = kNow - 2 * kHr;
    s.appBundleID = "com.example.mail";
    s.key = "k";
    int64_t id = store::openSession(db(), s);
    if (end) store::closeSession(db(), id, *end);
    return id;
  }
};

template <class S>
const S* as(const JobRunner::Status& status) {
  return std::get_if<S>(&status);
}

TEST(JobRunnerTest, ErrorsMapToStatuses) {
  using R = JobRunner;
  auto message = [](const R::Status& s) -> std::string {
    return std::visit(
        [](const auto& v) -> std::string {
          if constexpr (requires { v.message; }) {
            return v.message;
          } else {
            return "";
          }
        },
        s);
  };
  struct Case {
    std::function<R::Status()> status;
    size_t index;
    std::string message;
  };
  auto of = [](auto error) { return [error] { return R::statusFor(error); }; };
  const std::vector<Case> cases = {
      {of(Cancelled()), 4, "cancelled"},
      {of(LLMError::cancelled()), 4, "cancelled"},
      {of(MemoryError::missingTargetID("wiki_page")), 1, "wiki_page job has no target_id"},
      {of(MemoryError::prompt("no file")), 1, "prompt: no file"},
      {of(MemoryError::badDigest("empty")), 0, "digest: empty"},
      {of(LLMError::limitExceeded("daily", 0, 1.5)), 3, "your plan's daily allowance is used up"},
      {of(LLMError::contentFiltered("policy")), 1, "content filtered: policy"},
      {of(LLMError::notSupported("rollup_short: no chat")), 2, "rollup_short: no chat"},
      {of(LLMError::unauthorized()), 2, "no model access for this role"},
      {of(LLMError::serverError(503, "busy")), 0, LLMError::serverError(503, "busy").description()},
      {of(std::runtime_error("disk")), 0, "disk"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    R::Status s = cases[i].status();
    EXPECT_EQ(s.index(), cases[i].index);
    EXPECT_EQ(message(s), cases[i].message);
  }
  auto waiting = R::statusFor(LLMError::limitExceeded("daily", 0, 1.5));
  EXPECT_EQ(as<R::WaitingForAllowance>(waiting)->resetsAt, 1.5);
}

TEST(JobRunnerTest, PassingFailuresBackOffThenFailAndPark) {
  RunnerFixture f;
  int64_t session = f.endedSession();
  f.digester->answer = [](int64_t) -> JobEffect { throw LLMError::transport("reset"); };
  int64_t id = f.job(JobKind::sessionDigest, session);
  auto runner = f.runner();
  int64_t now = kNow;
  for (int64_t delay : {60'000, 300'000, 900'000, 3'600'000}) {
    RunReport r = runner->drain(now, 500);
    EXPECT_EQ(r.jobsRetried, 1);
    JobRecord j = f.row(id);
    EXPECT_EQ(j.state, JobState::queued);
    EXPECT_EQ(j.runAfter, now + delay);
    EXPECT_EQ(j.lastError, LLMError::transport("reset").description());
    now += delay;
  }
  RunReport last = runner->drain(now, 500);
  EXPECT_EQ(last.jobsFailed, 1);
  EXPECT_EQ(last.jobsParked, 1);
  EXPECT_EQ(last.errors,
            std::vector<std::string>{"session_digest job " + std::to_string(id) + ": " +
                                     LLMError::transport("reset").description()});
  EXPECT_EQ(f.row(id).state, JobState::failed);
  EXPECT_EQ(f.row(id).attempts, 5);
  EXPECT_EQ(store::session(f.db(), session)->digestState, store::DigestState::failed);
  EXPECT_EQ(f.digester->calls, 5);
}

TEST(JobRunnerTest, DigestsFoldTheirEffectAndOpenSessionsWait) {
  RunnerFixture f;
  int64_t done = f.endedSession();
  int64_t open = f.endedSession(std::nullopt);
  f.digester->answer = [](int64_t) {
    JobEffect e;
    e.digestsWritten = 1;
    e.factsWritten = 3;
    e.factsByKind[store::FactKind::decision] = 2;
    e.admissionsRefused[AdmissionRefusal::unnamed] = 1;
    e.batchRoles.insert(llm::ModelRole::sessionDigest);
    return e;
  };
  int64_t j1 = f.job(JobKind::sessionDigest, done);
  int64_t j2 = f.job(JobKind::sessionDigest, open);
  RunReport r = f.runner()->drain(kNow, 500);
  EXPECT_EQ(r.jobsClaimed, 2);
  EXPECT_EQ(r.jobsCompleted, 2);
  EXPECT_EQ(r.digestsWritten, 1);
  EXPECT_EQ(r.factsWritten, 3);
  EXPECT_EQ(r.factsByKind[store::FactKind::decision], 2);
  EXPECT_EQ(r.admissionsRefused[AdmissionRefusal::unnamed], 1);
  EXPECT_EQ(r.batchRoles, std::set<llm::ModelRole>{llm::ModelRole::sessionDigest});
  EXPECT_EQ(r.errors,
            std::vector<std::string>{"session_digest job " + std::to_string(j2) + ": session " +
                                     std::to_string(open) + " is running again; digest deferred"});
  EXPECT_EQ(f.digester->calls, 1);
  EXPECT_EQ(f.row(j1).state, JobState::done);
  EXPECT_EQ(f.row(j2).state, JobState::done);
}

TEST(JobRunnerTest, FinalFailuresWithoutTargets) {
  RunnerFixture f;
  int64_t wiki = f.job(JobKind::wikiPage, std::nullopt);
  int64_t day = f.job(JobKind::chronicleDay, std::nullopt);
  int64_t judge = f.job(JobKind::memoryJudge, 12345);
  int64_t unbuilt = f.job(JobKind::identityRefresh, std::nullopt);
  RunReport r = f.runner()->drain(kNow, 500);
  EXPECT_EQ(r.jobsFailed, 4);
  EXPECT_EQ(r.jobsParked, 3);  // the target-less wiki page parks nothing
  auto line = [](const char* kind, int64_t id, const std::string& text) {
    return std::string(kind) + " job " + std::to_string(id) + ": " + text;
  };
  EXPECT_EQ(
      r.errors,
      (std::vector<std::string>{
          line("wiki_page", wiki, "wiki_page job has no target_id"),
          line("chronicle_day", day, "chronicle_day job has no target_id"),
          line("memory_judge", judge,
               "missing target: judge role for job " + std::to_string(judge)),
          line("identity_refresh", unbuilt,
               MemoryError::notBuiltYet("identity_refresh", "a later build").description())}));
  EXPECT_EQ(f.row(judge).state, JobState::failed);
}

TEST(JobRunnerTest, DeferralsGiveTheAttemptBack) {
  RunnerFixture f;
  // A chat job on a decision-only client: deferred, nothing sent.
  store::SessionRecord s;
  const int64_t hour =
      PeriodCalendar("Europe/Berlin").period(ChronicleLevel::hour, kNow - 3 * kHr).start;
  s.startedAt = hour + kMin;
  s.appBundleID = "com.example.mail";
  s.key = "k";
  int64_t sid = store::openSession(f.db(), s);
  store::closeSession(f.db(), sid, hour + 2 * kMin);
  store::setSessionDigest(f.db(), sid, MemoryJSON::encode(SessionDigest{.summary = "s"}),
                          store::DigestState::done);
  int64_t chat = f.job(JobKind::chronicleHour, hour);
  int64_t allowance = f.job(JobKind::memoryReview, std::nullopt);
  int64_t soon = f.job(JobKind::remask, std::nullopt);
  int64_t cancelled = f.job(JobKind::entityRebuild, std::nullopt);
  f.passes.byKind[JobKind::memoryReview] = [](const JobRecord&, int64_t,
                                              std::stop_token) -> JobEffect {
    throw LLMError::limitExceeded("monthly", 0);
  };
  f.passes.byKind[JobKind::remask] = [](const JobRecord&, int64_t, std::stop_token) -> JobEffect {
    throw LLMError::limitExceeded("daily", 0, (kNow + 200) / 1000.0);
  };
  // The drain is cancelled while the last job runs: it is put back at once and the drain
  // claims nothing more.
  std::stop_source stop;
  f.passes.byKind[JobKind::entityRebuild] = [&](const JobRecord&, int64_t,
                                                std::stop_token) -> JobEffect {
    stop.request_stop();
    throw Cancelled();
  };
  RunReport r = f.runner()->drain(kNow, 500, stop.get_token());
  EXPECT_EQ(r.jobsDeferred, 4);
  EXPECT_EQ(r.jobsWaitingForAllowance, 2);
  EXPECT_EQ(r.allowanceResetsAt, kNow + 200);
  EXPECT_TRUE(r.errors.empty());
  struct Expect {
    int64_t id;
    int64_t runAfter;
  };
  for (Expect e : {Expect{chat, kNow + 900'000}, Expect{allowance, kNow + 3'600'000},
                   Expect{soon, kNow + 1000}, Expect{cancelled, kNow}}) {
    JobRecord j = f.row(e.id);
    EXPECT_EQ(j.state, JobState::queued);
    EXPECT_EQ(j.attempts, 0);
    EXPECT_EQ(j.runAfter, e.runAfter);
  }
  EXPECT_EQ(f.row(chat).lastError,
            std::string("rollup_short") + std::string(DecisionOnlyClient::noChatModel));
}

TEST(JobRunnerTest, SettlesByJobIdWhateverFinishesFirst) {
  RunnerFixture f;
  f.config.maxConcurrentJobs = 3;
  std::vector<int64_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(f.job(JobKind::identityRefresh, std::nullopt));
  f.passes.byKind[JobKind::identityRefresh] = [&](const JobRecord& job, int64_t, std::stop_token) {
    // The first job finishes last.
    std::this_thread::sleep_for(std::chrono::milliseconds(job.id == ids[0] ? 200 : 0));
    JobEffect e;
    e.messages.push_back("done " + std::to_string(*job.id));
    return e;
  };
  RunReport r = f.runner()->drain(kNow, 500);
  ASSERT_EQ(r.errors.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r.errors[i], "identity_refresh job " + std::to_string(ids[i]) + ": done " +
                               std::to_string(ids[i]));
  }
}

TEST(JobRunnerTest, DrainLimitsRecoveryAndJoinedDrains) {
  RunnerFixture f;
  f.config.maxConcurrentJobs = 0;  // still one at a time
  int64_t stuck = f.job(JobKind::identityRefresh, std::nullopt, kNow - 3 * kHr);
  store::nextRunnableJob(f.db(), kNow - 2 * kHr);
  for (int i = 0; i < 3; ++i) f.job(JobKind::identityRefresh, std::nullopt);
  std::promise<void> started;
  std::promise<void> releaser;
  std::shared_future<void> gate = releaser.get_future().share();
  std::atomic<int> runs{0};
  f.passes.byKind[JobKind::identityRefresh] = [&](const JobRecord&, int64_t, std::stop_token) {
    if (runs++ == 0) {
      started.set_value();
      gate.wait();
    }
    return JobEffect{};
  };
  auto runner = f.runner();
  // maxJobs 0: only the recovery step.
  RunReport recovered = runner->drain(kNow, 0);
  EXPECT_EQ(recovered.jobsRecovered, 1);
  EXPECT_EQ(recovered.jobsClaimed, 0);
  EXPECT_EQ(f.row(stuck).state, JobState::queued);

  auto first = std::async(std::launch::async, [&] { return runner->drain(kNow, 2); });
  started.get_future().wait();
  auto second = std::async(std::launch::async, [&] { return runner->drain(kNow, 500); });
  // Time for the second caller to reach the runner and wait on the drain under way.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  releaser.set_value();
  RunReport a = first.get();
  RunReport b = second.get();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.jobsClaimed, 2);  // one job a batch, up to maxJobs
  EXPECT_EQ(runs, 2);
}

TEST(JobRunnerTest, ADayCompletesWhenItsFollowupReviewFails) {
  RunnerFixture f;
  const int64_t day =
      PeriodCalendar("Europe/Berlin").period(ChronicleLevel::day, kNow - 48 * kHr).start;
  int64_t id = f.job(JobKind::chronicleDay, day);
  f.passes.followupReview = [](const Period&, int64_t, std::stop_token) -> JobEffect {
    throw std::runtime_error("review broke");
  };
  RunReport r = f.runner()->drain(kNow, 500);
  EXPECT_EQ(r.jobsCompleted, 1);
  EXPECT_EQ(r.errors, std::vector<std::string>{"chronicle_day job " + std::to_string(id) +
                                               ": followup review: review broke"});
}

TEST(JobRunnerTest, RebuildStaleQueuesStaleWorkOnce) {
  RunnerFixture f;
  int64_t session = f.endedSession();
  store::setSessionDigest(f.db(), session, std::nullopt, store::DigestState::stale);
  const PeriodCalendar berlin("Europe/Berlin");
  const Period hour = berlin.period(ChronicleLevel::hour, kNow - 5 * kHr);
  store::upsertChronicle(f.db(), store::ChronicleRecord{.level = ChronicleLevel::hour,
                                                        .periodStart = hour.start,
                                                        .periodEnd = hour.end,
                                                        .summaryMD = "x",
                                                        .sourceIDs = "[]",
                                                        .state = store::ChronicleState::stale});
  auto runner = f.runner();
  EXPECT_EQ(runner->rebuildStale(kNow), 2);
  EXPECT_EQ(runner->rebuildStale(kNow), 0);
  auto queued = store::jobs(f.db(), JobKind::chronicleHour, JobState::queued, -1);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].targetID, hour.start);
}

}  // namespace
}  // namespace tavrel::memory
