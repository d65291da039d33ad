// The memory's background engine for one app database: the planner, the job runner and two
// repeating loops, built over one store and one model client.
//
// The runner loop plans digests of the sessions that ended since the previous drain and
// drains at most 500 jobs, then sleeps `runnerInterval` seconds (0.1 at least). The planner
// loop runs one full planning pass at start, then one every `plannerInterval` seconds (0.1 at
// least), its first one at once. Each loop keeps its last report (`lastRunnerReport`,
// `lastPlannerReport`) and logs every error line of it at error level, so a step that fails
// on every pass is seen. The on-demand passes (`runOnce`, `drainOnce`, `planOnce`,
// `retryFailed`) run beside the loops; overlapping drains are joined by the job runner.
//
//   MemoryPipeline pipeline(store, client, "/path/prompts", "Europe/Berlin", config, passes);
//   pipeline.start();
//   ...
//   pipeline.stop();   // both loops cancelled and joined
//
// The command line builds a pipeline only for `planOnce`, which calls no model.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "memory/digest/chrome_detector.h"
#include "memory/digest/followup_rules.h"
#include "memory/digest/session_digester.h"
#include "memory/digest/session_locks.h"
#include "memory/llm_client.h"
#include "memory/memory_config.h"
#include "memory/period_calendar.h"
#include "memory/pipeline/chronicle_reader.h"
#include "memory/pipeline/followup_reader.h"
#include "memory/pipeline/job_runner.h"
#include "memory/pipeline/planner.h"
#include "memory/prompt_library.h"
#include "memory/run_report.h"
#include "store/stored_enums.h"
#include "store/tavrel_store.h"

namespace tavrel::memory {

// The repeating loops of a running pipeline; start and stop run one at a time.
class TimerBox {
 public:
  using Body = std::function<void(std::stop_token)>;
  ~TimerBox() { stop(); }
  // Starts each body on its own thread, in order; false (nothing started) while loops run.
  bool start(const std::vector<Body>& bodies);
  // Takes the loops out, asks each to stop, and joins them in order.
  void stop();
  bool isRunning() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::jthread> tasks_;
};

class MemoryPipeline {
 public:
  // `clock` gives the time of the loops' passes (default: the process's wall clock). Without
  // a digester in `passes`, session_digest jobs run the session digester of this pipeline
  // (`LockedDigestPass`: follow-up rules read in `timeZone`, no entity resolution or work
  // promotion) under the pipeline's session locks.
  MemoryPipeline(store::TavrelStore& store, std::shared_ptr<const LLMClient> client,
                 const std::string& promptsDir, const std::string& timeZone, MemoryConfig config,
                 JobPasses passes = {}, FollowupSweepPass followupSweep = nullptr,
                 std::function<int64_t()> clock = nullptr);
  ~MemoryPipeline();
  MemoryPipeline(const MemoryPipeline&) = delete;
  MemoryPipeline& operator=(const MemoryPipeline&) = delete;

  // The wall clock in ms since 1970, rounded to the nearest ms.
  static int64_t nowMs();

  // Starts the runner loop, then the planner loop; false when they already run.
  bool start();
  // Stops both loops and waits for them to end.
  void stop();
  bool isRunning() const { return timers_.isRunning(); }

  // A full planning pass, then a drain of at most 500 jobs, merged.
  RunReport runOnce(int64_t now, std::stop_token stop = {});
  // Digests of the sessions that ended since the last drain pass, then a drain, merged.
  RunReport drainOnce(int64_t now, std::stop_token stop = {});
  // One full planning pass; no model call.
  RunReport planOnce(int64_t now) const { return planner_.plan(now); }
  // Puts at most 500 failed jobs (of `kind`, or of every kind) back in the queue at `now`;
  // how many. Store errors reach the caller.
  int64_t retryFailed(std::optional<store::JobKind> kind, int64_t now);

  // The last report of each loop (empty until its first pass).
  RunReport lastRunnerReport() const;
  RunReport lastPlannerReport() const;

  FollowupReader followups() const { return FollowupReader(store_); }
  ChronicleReader chronicle() const { return ChronicleReader(store_); }
  const PeriodCalendar& periods() const { return periods_; }
  // The session locks the digests hold; a live read of a session takes its id here too.
  SessionLocks& sessionLocks() { return locks_; }

 private:
  void runnerLoop(std::stop_token stop);
  void plannerLoop(std::stop_token stop);
  // Sleeps `seconds` (0.1 at least); false when asked to stop meanwhile.
  bool sleep(double seconds, std::stop_token stop);
  void keep(RunReport report, RunReport& into);
  int64_t now() const;
  // `passes` with this pipeline's locked digest pass when they bring no digester.
  JobPasses withDigester(JobPasses passes);

  store::TavrelStore& store_;
  std::shared_ptr<const LLMClient> client_;
  MemoryConfig config_;
  PromptLibrary prompts_;
  PeriodCalendar periods_;
  ChromeCache chrome_;
  FollowupRules rules_;
  SessionLocks locks_;
  NoDigestNeighbours neighbours_;
  Planner planner_;
  std::unique_ptr<JobRunner> runner_;
  std::function<int64_t()> clock_;

  mutable std::mutex reportsMutex_;
  RunReport lastRunner_;
  RunReport lastPlanner_;
  std::mutex sleepMutex_;
  std::condition_variable_any sleepWake_;
  TimerBox timers_;  // last: stopped first when the pipeline goes
};

}  // namespace tavrel::memory
