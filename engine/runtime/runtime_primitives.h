// The runtime's small concurrency pieces, shared by the engine, its mailbox, the desired-state
// inbox and the supervisor.
//
// - `RuntimeLock<T>`: a value guarded by a non-recursive mutex. Its one operation, `withLock`,
//   runs a body with exclusive access. Bodies never block and call nothing outside the value
//   (apart from reading a clock): whatever follows from a change (waking a waiter, failing a
//   command, ringing a bell) is carried out of the body and done after the lock is released.
//   No code path holds two of these locks at once.
// - `RuntimeContinuation`: a one-shot wake-up for one blocked thread.
// - `RuntimeBell`: a wake-up with at most one waiter that remembers one ring nobody waited for.
// - `RuntimeLatch`: a one-shot gate any number of threads wait on.
// - `RuntimeWait::bellOrDeadline`: wait for a bell or a deadline on a `RuntimeClock`.
// - `RuntimeToken`, `RuntimeCounters`, `EngineRuntimeCounts`, `EngineDiagnostics`: process-wide
//   live and peak counts of engines, supervisors, captures and runtime tasks.
// - `EngineQueue`: the one serial thread on which the engine actor's jobs run.
//
// Waiting is blocking: a wait takes a `std::stop_token`, and a stop request plays the part of
// cancelling the waiting task.
//
// Example, a loop that sleeps until there is work:
//
//   RuntimeBell bell;
//   for (;;) {
//     if (auto job = takeJob()) { run(*job); continue; }
//     bell.wait(stop);            // may return without a ring: re-check and loop
//     if (stop.stop_requested()) break;
//   }
//   // elsewhere: addJob(j); bell.ring();
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace tavrel::engine {

template <typename T>
class RuntimeLock {
 public:
  RuntimeLock() = default;
  explicit RuntimeLock(T initial) : state_(std::move(initial)) {}
  RuntimeLock(const RuntimeLock&) = delete;
  RuntimeLock& operator=(const RuntimeLock&) = delete;

  // Runs `body(T&)` with the lock held and returns its result. `body` must not block, wait, or
  // take another runtime lock.
  template <typename F>
  decltype(auto) withLock(F&& body) {
    std::lock_guard lock(mu_);
    return std::forward<F>(body)(state_);
  }
  template <typename F>
  decltype(auto) withLock(F&& body) const {
    std::lock_guard lock(mu_);
    return std::forward<F>(body)(state_);
  }

 private:
  mutable std::mutex mu_;
  T state_;
};

// One blocked thread's wake-up. `resume()` may be called from any thread; only the first call
// counts. Shared so that the resumer may still hold it after the waiter has gone on.
class RuntimeContinuation {
 public:
  static std::shared_ptr<RuntimeContinuation> make() {
    return std::make_shared<RuntimeContinuation>();
  }
  // Wakes the waiter; later calls do nothing. Answers whether this call was the first.
  bool resume();
  // Blocks until resumed.
  void wait();
  bool resumed() const;

 private:
  mutable std::mutex mu_;
  bool resumed_ = false;
  std::binary_semaphore sem_{0};
};

class RuntimeBell {
 public:
  struct State {
    bool rung = false;
    std::shared_ptr<RuntimeContinuation> waiter;
  };

  // Wakes the waiter, or remembers the ring when nobody waits. Any thread.
  void ring();
  // Returns after a ring (consuming a remembered one), when `stop` is requested, or when a
  // newer waiter takes this one's place. Callers re-check their own state and loop. A stopped
  // caller returns at once, consuming a remembered ring if there was one.
  void wait(std::stop_token stop = {});
  // Whether a ring is remembered, and whether a waiter is installed (for tests).
  bool rung() const;
  bool waiting() const;

 private:
  RuntimeLock<State> state_;
};

class RuntimeLatch {
 public:
  struct State {
    bool open = false;
    std::vector<std::shared_ptr<RuntimeContinuation>> waiters;
  };

  // Opens the latch for good and releases every waiter, in arrival order.
  void open();
  // Returns once the latch is open. Not cancellable.
  void wait();
  bool isOpen() const;

 private:
  RuntimeLock<State> state_;
};

namespace RuntimeWait {
// Returns after a ring of `bell`, once `clock` reaches `deadline`, or when `stop` is requested,
// whichever comes first. Without a deadline it is exactly `bell.wait(stop)`. With one, the
// clock's sleep runs on a helper thread while the caller waits on the bell; `waitTasks` counts
// both while they wait. A ring that comes after the wait ended is remembered for the next one.
void bellOrDeadline(RuntimeBell& bell, const platform::RuntimeClock& clock,
                    std::optional<double> deadline, std::stop_token stop = {});
}  // namespace RuntimeWait

enum class RuntimeTokenKind { liveEngine, runningEngine, supervisor, liveCapture, runningCapture };

struct EngineRuntimeCounts {
  int64_t liveEngines = 0;
  int64_t peakLiveEngines = 0;
  int64_t runningEngines = 0;
  int64_t peakRunningEngines = 0;
  int64_t liveSupervisors = 0;
  int64_t peakLiveSupervisors = 0;
  int64_t liveCaptures = 0;
  int64_t peakLiveCaptures = 0;
  int64_t runningCaptures = 0;
  int64_t peakRunningCaptures = 0;
  int64_t ownedTasks = 0;
  int64_t peakOwnedTasks = 0;
  int64_t waitTasks = 0;
  int64_t peakWaitTasks = 0;
  friend bool operator==(const EngineRuntimeCounts&, const EngineRuntimeCounts&) = default;
};

// The process-wide counters. Every change adds to one live value and raises every peak to its
// live value in the same critical section, so peaks fall only through `resetPeaks`.
class RuntimeCounters {
 public:
  static RuntimeCounters& shared();
  void count(RuntimeTokenKind kind, int64_t delta);
  void countOwnedTasks(int64_t delta);
  void countWaitTasks(int64_t delta);
  EngineRuntimeCounts counts() const;
  void resetPeaks();

 private:
  RuntimeLock<EngineRuntimeCounts> counts_;
};

// Counts one thing of its kind for as long as it exists. Owners hold it for exactly as long as
// what it counts exists or runs.
class RuntimeToken {
 public:
  explicit RuntimeToken(RuntimeTokenKind kind);
  ~RuntimeToken();
  RuntimeToken(const RuntimeToken&) = delete;
  RuntimeToken& operator=(const RuntimeToken&) = delete;
  RuntimeTokenKind kind() const { return kind_; }

 private:
  RuntimeTokenKind kind_;
};

// Counts one owned task (`ownedTasks`) from construction to destruction, on every way out.
class OwnedTaskScope {
 public:
  OwnedTaskScope() { RuntimeCounters::shared().countOwnedTasks(1); }
  ~OwnedTaskScope() { RuntimeCounters::shared().countOwnedTasks(-1); }
  OwnedTaskScope(const OwnedTaskScope&) = delete;
  OwnedTaskScope& operator=(const OwnedTaskScope&) = delete;
};

namespace EngineDiagnostics {
// One consistent copy of all fourteen counters.
EngineRuntimeCounts counts();
// Every peak becomes its current live value.
void resetPeaks();
}  // namespace EngineDiagnostics

// The engine actor's executor: one serial thread that runs submitted jobs one at a time in
// submission order.
//
// Actor model: every engine operation runs as a job on this thread, one at a time. A job that
// waits at one of the engine's named wait points (a stage serving urgent commands, waiting for
// off-actor work or a checkpoint) runs the service jobs submitted meanwhile (`runServiceJobs`):
// status queries, direct reads and stop requests, which are short and never wait themselves.
// Ordinary jobs (the run loop's work) always wait for the job before them to end.
class EngineQueue {
 public:
  using Job = std::function<void()>;
  // The one queue of the process; its thread starts on first use and lives as long as the
  // process.
  static EngineQueue& shared();

  EngineQueue();
  ~EngineQueue();
  EngineQueue(const EngineQueue&) = delete;
  EngineQueue& operator=(const EngineQueue&) = delete;

  // Runs `job` on the queue's thread after the jobs before it. Any thread. A `service` job may
  // also run earlier, at a wait point of the job that is running.
  void enqueue(Job job, bool service = false);
  // Runs `job` on the queue and blocks until it has run, returning its result or rethrowing its
  // error; on the queue's own thread it runs `job` at once.
  template <typename F>
  auto run(F&& job, bool service = false) -> decltype(job());
  // True on the queue's thread.
  bool isCurrent() const;
  // On the queue's thread, at a wait point: runs the service jobs now waiting, in order, and
  // answers how many ran.
  size_t runServiceJobs();
  // Registers `waker`, called whenever a service job is enqueued, until destroyed. A wait point
  // uses it to ring the bell it waits on, so that it runs the new job. The newest wins.
  class WakerScope {
   public:
    WakerScope(EngineQueue& queue, std::function<void()> waker);
    ~WakerScope();
    WakerScope(const WakerScope&) = delete;
    WakerScope& operator=(const WakerScope&) = delete;

   private:
    EngineQueue& queue_;
    uint64_t id_;
  };

 private:
  struct Entry {
    Job job;
    bool service = false;
  };
  struct State {
    std::deque<Entry> jobs;
    std::vector<std::pair<uint64_t, std::function<void()>>> wakers;
    uint64_t nextWaker = 0;
  };
  std::optional<Job> take(bool serviceOnly);

  RuntimeLock<State> state_;
  RuntimeBell bell_;
  RuntimeLatch started_;
  std::thread::id threadID_;
  std::jthread thread_;
};

template <typename F>
auto EngineQueue::run(F&& job, bool service) -> decltype(job()) {
  using R = decltype(job());
  if (isCurrent()) return job();
  auto done = RuntimeContinuation::make();
  std::exception_ptr error;
  if constexpr (std::is_void_v<R>) {
    enqueue(
        [&] {
          try {
            job();
          } catch (...) {
            error = std::current_exception();
          }
          done->resume();
        },
        service);
    done->wait();
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<R> result;
    enqueue(
        [&] {
          try {
            result.emplace(job());
          } catch (...) {
            error = std::current_exception();
          }
          done->resume();
        },
        service);
    done->wait();
    if (error) std::rethrow_exception(error);
    return std::move(*result);
  }
}

}  // namespace tavrel::engine
