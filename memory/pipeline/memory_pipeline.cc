#include "memory/pipeline/memory_pipeline.h"

#include <cmath>

#include "memory/memory_errors.h"
#include "memory/pipeline/locked_digest_pass.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "store/memory/jobs.h"

namespace tavrel::memory {
namespace {

constexpr int64_t kDrainJobs = 500;
constexpr int64_t kRetryLimit = 500;

const platform::Logger& pipelineLog() {
  static const platform::Logger log("memory");
  return log;
}

}  // namespace

// ---- TimerBox

bool TimerBox::start(const std::vector<Body>& bodies) {
  std::lock_guard lock(mutex_);
  if (!tasks_.empty()) return false;
  for (const Body& body : bodies) tasks_.emplace_back(body);
  return true;
}

void TimerBox::stop() {
  std::lock_guard lock(mutex_);
  std::vector<std::jthread> tasks = std::move(tasks_);
  tasks_.clear();
  for (std::jthread& task : tasks) task.request_stop();
  for (std::jthread& task : tasks) {
    if (task.joinable()) task.join();
  }
}

bool TimerBox::isRunning() const {
  std::lock_guard lock(mutex_);
  return !tasks_.empty();
}

// ---- MemoryPipeline

MemoryPipeline::MemoryPipeline(store::TavrelStore& store, std::shared_ptr<const LLMClient> client,
                               const std::string& promptsDir, const std::string& timeZone,
                               MemoryConfig config, JobPasses passes,
                               FollowupSweepPass followupSweep, std::function<int64_t()> clock)
    : store_(store),
      client_(std::move(client)),
      config_(std::move(config)),
      prompts_{promptsDir},
      periods_(timeZone),
      rules_(platform::ZoneCalendar(timeZone)),
      planner_(store_, config_, periods_, std::move(followupSweep)),
      runner_(std::make_unique<JobRunner>(store_, client_, prompts_, config_, periods_,
                                          withDigester(std::move(passes)))),
      clock_(std::move(clock)) {}

MemoryPipeline::~MemoryPipeline() { timers_.stop(); }

JobPasses MemoryPipeline::withDigester(JobPasses passes) {
  if (!passes.digester) {
    passes.digester = std::make_shared<LockedDigestPass>(
        store_, client_, prompts_, config_, periods_, chrome_, rules_, neighbours_, locks_);
  }
  return passes;
}

int64_t MemoryPipeline::nowMs() { return platform::wallClock().nowMs(); }

int64_t MemoryPipeline::now() const { return clock_ ? clock_() : nowMs(); }

bool MemoryPipeline::start() {
  const bool started = timers_.start({[this](std::stop_token stop) { runnerLoop(stop); },
                                      [this](std::stop_token stop) { plannerLoop(stop); }});
  if (started) {
    pipelineLog().info("memory pipeline started");
  } else {
    pipelineLog().info("memory pipeline is already running");
  }
  return started;
}

void MemoryPipeline::stop() {
  timers_.stop();
  pipelineLog().info("memory pipeline stopped");
}

RunReport MemoryPipeline::runOnce(int64_t now, std::stop_token stop) {
  RunReport report = planner_.plan(now);
  report.merge(runner_->drain(now, kDrainJobs, stop));
  return report;
}

RunReport MemoryPipeline::drainOnce(int64_t now, std::stop_token stop) {
  RunReport report = planner_.planDigestsEndedSinceLastDrain(now);
  report.merge(runner_->drain(now, kDrainJobs, stop));
  return report;
}

int64_t MemoryPipeline::retryFailed(std::optional<store::JobKind> kind, int64_t now) {
  const int64_t count = store::requeueFailedJobs(store_, kind, now, kRetryLimit);
  if (count >= 1) {
    pipelineLog().info("requeued " + std::to_string(count) + " failed job(s) on request");
  }
  return count;
}

RunReport MemoryPipeline::lastRunnerReport() const {
  std::lock_guard lock(reportsMutex_);
  return lastRunner_;
}

RunReport MemoryPipeline::lastPlannerReport() const {
  std::lock_guard lock(reportsMutex_);
  return lastPlanner_;
}

void MemoryPipeline::keep(RunReport report, RunReport& into) {
  for (const std::string& line : report.errors) pipelineLog().error(line);
  std::lock_guard lock(reportsMutex_);
  into = std::move(report);
}

bool MemoryPipeline::sleep(double seconds, std::stop_token stop) {
  const double wait = std::isnan(seconds) ? 0.1 : std::max(seconds, 0.1);
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(std::min(wait, 1e9)));
  std::unique_lock lock(sleepMutex_);
  sleepWake_.wait_until(lock, stop, until, [] { return false; });
  return !stop.stop_requested();
}

void MemoryPipeline::runnerLoop(std::stop_token stop) {
  const double interval = config_.runnerInterval;
  while (!stop.stop_requested()) {
    const int64_t at = now();
    keep(drainOnce(at, stop), lastRunner_);
    if (!sleep(interval, stop)) return;
  }
}

void MemoryPipeline::plannerLoop(std::stop_token stop) {
  keep(planner_.plan(now()), lastPlanner_);
  const double interval = config_.plannerInterval;
  while (!stop.stop_requested()) {
    keep(planner_.plan(now()), lastPlanner_);
    if (!sleep(interval, stop)) return;
  }
}

}  // namespace tavrel::memory
