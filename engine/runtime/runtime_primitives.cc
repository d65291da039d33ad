#include "engine/runtime/runtime_primitives.h"

#include <algorithm>

namespace tavrel::engine {

bool RuntimeContinuation::resume() {
  {
    std::lock_guard lock(mu_);
    if (resumed_) return false;
    resumed_ = true;
  }
  sem_.release();
  return true;
}

void RuntimeContinuation::wait() { sem_.acquire(); }

bool RuntimeContinuation::resumed() const {
  std::lock_guard lock(mu_);
  return resumed_;
}

void RuntimeBell::ring() {
  std::shared_ptr<RuntimeContinuation> waiter = state_.withLock([](State& s) {
    if (s.waiter) return std::exchange(s.waiter, nullptr);
    s.rung = true;
    return std::shared_ptr<RuntimeContinuation>();
  });
  if (waiter) waiter->resume();
}

void RuntimeBell::wait(std::stop_token stop) {
  auto self = RuntimeContinuation::make();
  std::shared_ptr<RuntimeContinuation> displaced;
  bool immediate = false;
  state_.withLock([&](State& s) {
    if (s.rung) {
      s.rung = false;
      immediate = true;
    } else if (stop.stop_requested()) {
      immediate = true;
    } else {
      displaced = std::exchange(s.waiter, self);
    }
  });
  if (displaced) displaced->resume();
  if (immediate) return;
  // A stop takes this waiter out (if it is still the one installed) without touching `rung`.
  std::stop_callback onStop(stop, [this, &self] {
    bool ours = state_.withLock([&](State& s) {
      if (s.waiter != self) return false;
      s.waiter = nullptr;
      return true;
    });
    if (ours) self->resume();
  });
  self->wait();
}

bool RuntimeBell::rung() const {
  return state_.withLock([](const State& s) { return s.rung; });
}

bool RuntimeBell::waiting() const {
  return state_.withLock([](const State& s) { return s.waiter != nullptr; });
}

void RuntimeLatch::open() {
  std::vector<std::shared_ptr<RuntimeContinuation>> waiters = state_.withLock([](State& s) {
    s.open = true;
    return std::exchange(s.waiters, {});
  });
  for (auto& w : waiters) w->resume();
}

void RuntimeLatch::wait() {
  auto self = RuntimeContinuation::make();
  bool open = state_.withLock([&](State& s) {
    if (!s.open) s.waiters.push_back(self);
    return s.open;
  });
  if (!open) self->wait();
}

bool RuntimeLatch::isOpen() const {
  return state_.withLock([](const State& s) { return s.open; });
}

void RuntimeWait::bellOrDeadline(RuntimeBell& bell, const platform::RuntimeClock& clock,
                                 std::optional<double> deadline, std::stop_token stop) {
  if (!deadline) {
    bell.wait(stop);
    return;
  }
  // The group's stop ends both children: the caller's stop, or the first child to finish.
  std::stop_source group;
  std::stop_callback forward(stop, [&group] { group.request_stop(); });
  RuntimeCounters& counters = RuntimeCounters::shared();
  counters.countWaitTasks(2);
  std::jthread clockChild([&clock, &group, &counters, until = *deadline] {
    try {
      clock.sleepUntil(until, group.get_token());
    } catch (...) {
      // A cancelled or failed sleep ends the child like a reached deadline.
    }
    counters.countWaitTasks(-1);
    group.request_stop();
  });
  bell.wait(group.get_token());
  counters.countWaitTasks(-1);
  group.request_stop();
  clockChild.join();
}

RuntimeCounters& RuntimeCounters::shared() {
  static RuntimeCounters* counters = new RuntimeCounters();
  return *counters;
}

namespace {

void raisePeaks(EngineRuntimeCounts& c) {
  c.peakLiveEngines = std::max(c.peakLiveEngines, c.liveEngines);
  c.peakRunningEngines = std::max(c.peakRunningEngines, c.runningEngines);
  c.peakLiveSupervisors = std::max(c.peakLiveSupervisors, c.liveSupervisors);
  c.peakLiveCaptures = std::max(c.peakLiveCaptures, c.liveCaptures);
  c.peakRunningCaptures = std::max(c.peakRunningCaptures, c.runningCaptures);
  c.peakOwnedTasks = std::max(c.peakOwnedTasks, c.ownedTasks);
  c.peakWaitTasks = std::max(c.peakWaitTasks, c.waitTasks);
}

int64_t& liveCounter(EngineRuntimeCounts& c, RuntimeTokenKind kind) {
  switch (kind) {
    case RuntimeTokenKind::liveEngine:
      return c.liveEngines;
    case RuntimeTokenKind::runningEngine:
      return c.runningEngines;
    case RuntimeTokenKind::supervisor:
      return c.liveSupervisors;
    case RuntimeTokenKind::liveCapture:
      return c.liveCaptures;
    case RuntimeTokenKind::runningCapture:
      break;
  }
  return c.runningCaptures;
}

}  // namespace

void RuntimeCounters::count(RuntimeTokenKind kind, int64_t delta) {
  counts_.withLock([&](EngineRuntimeCounts& c) {
    liveCounter(c, kind) += delta;
    raisePeaks(c);
  });
}

void RuntimeCounters::countOwnedTasks(int64_t delta) {
  counts_.withLock([&](EngineRuntimeCounts& c) {
    c.ownedTasks += delta;
    raisePeaks(c);
  });
}

void RuntimeCounters::countWaitTasks(int64_t delta) {
  counts_.withLock([&](EngineRuntimeCounts& c) {
    c.waitTasks += delta;
    raisePeaks(c);
  });
}

EngineRuntimeCounts RuntimeCounters::counts() const {
  return counts_.withLock([](const EngineRuntimeCounts& c) { return c; });
}

void RuntimeCounters::resetPeaks() {
  counts_.withLock([](EngineRuntimeCounts& c) {
    c.peakLiveEngines = c.liveEngines;
    c.peakRunningEngines = c.runningEngines;
    c.peakLiveSupervisors = c.liveSupervisors;
    c.peakLiveCaptures = c.liveCaptures;
    c.peakRunningCaptures = c.runningCaptures;
    c.peakOwnedTasks = c.ownedTasks;
    c.peakWaitTasks = c.waitTasks;
  });
}

RuntimeToken::RuntimeToken(RuntimeTokenKind kind) : kind_(kind) {
  RuntimeCounters::shared().count(kind_, 1);
}

RuntimeToken::~RuntimeToken() { RuntimeCounters::shared().count(kind_, -1); }

EngineRuntimeCounts EngineDiagnostics::counts() { return RuntimeCounters::shared().counts(); }

void EngineDiagnostics::resetPeaks() { RuntimeCounters::shared().resetPeaks(); }

EngineQueue& EngineQueue::shared() {
  // Lives for the whole process: never destroyed, so no job outlives its thread.
  static EngineQueue* queue = new EngineQueue();
  return *queue;
}

EngineQueue::EngineQueue() {
  thread_ = std::jthread([this](std::stop_token stop) {
    started_.wait();
    while (!stop.stop_requested()) {
      if (std::optional<Job> job = take(false)) {
        try {
          (*job)();
        } catch (...) {
          // Jobs report their own failures; one that throws does not end the queue.
        }
        continue;
      }
      bell_.wait(stop);
    }
  });
  threadID_ = thread_.get_id();
  started_.open();
}

EngineQueue::~EngineQueue() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

std::optional<EngineQueue::Job> EngineQueue::take(bool serviceOnly) {
  return state_.withLock([&](State& s) -> std::optional<Job> {
    for (auto it = s.jobs.begin(); it != s.jobs.end(); ++it) {
      if (serviceOnly && !it->service) continue;
      Job job = std::move(it->job);
      s.jobs.erase(it);
      return job;
    }
    return std::nullopt;
  });
}

void EngineQueue::enqueue(Job job, bool service) {
  std::function<void()> waker = state_.withLock([&](State& s) {
    s.jobs.push_back(Entry{std::move(job), service});
    return service && !s.wakers.empty() ? s.wakers.back().second : std::function<void()>();
  });
  bell_.ring();
  if (waker) waker();
}

bool EngineQueue::isCurrent() const { return std::this_thread::get_id() == threadID_; }

size_t EngineQueue::runServiceJobs() {
  size_t ran = 0;
  while (std::optional<Job> job = take(true)) {
    ++ran;
    try {
      (*job)();
    } catch (...) {
    }
  }
  return ran;
}

EngineQueue::WakerScope::WakerScope(EngineQueue& queue, std::function<void()> waker)
    : queue_(queue) {
  id_ = queue_.state_.withLock([&](State& s) {
    uint64_t id = ++s.nextWaker;
    s.wakers.emplace_back(id, std::move(waker));
    return id;
  });
}

EngineQueue::WakerScope::~WakerScope() {
  queue_.state_.withLock(
      [&](State& s) { std::erase_if(s.wakers, [&](const auto& w) { return w.first == id_; }); });
}

}  // namespace tavrel::engine
