#include "platform/clock.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <semaphore>
#include <thread>

#include "platform/platform_errors.h"

namespace tavrel::platform {

int64_t WallClock::nowMs() const { return static_cast<int64_t>(std::llround(now() * 1000.0)); }

double SystemWallClock::now() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double FixedWallClock::now() const {
  std::lock_guard lock(mu_);
  return seconds_;
}

void FixedWallClock::set(double seconds) {
  std::lock_guard lock(mu_);
  seconds_ = seconds;
}

void FixedWallClock::advance(double seconds) {
  std::lock_guard lock(mu_);
  seconds_ += seconds;
}

namespace {
const SystemWallClock kSystemWallClock;
std::atomic<const WallClock*> gWallClock{nullptr};
}  // namespace

const WallClock& wallClock() {
  const WallClock* c = gWallClock.load(std::memory_order_acquire);
  return c ? *c : kSystemWallClock;
}

void setWallClockForTesting(const WallClock* clock) {
  gWallClock.store(clock, std::memory_order_release);
}

double continuousSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

SystemRuntimeClock::SystemRuntimeClock() : origin_(continuousSeconds()) {}

double SystemRuntimeClock::now() const { return continuousSeconds() - origin_; }

void SystemRuntimeClock::sleepUntil(double until, std::stop_token stop) const {
  // Sleep in short slices so that a stop request is seen promptly.
  std::mutex mu;
  std::condition_variable_any cv;
  for (;;) {
    if (stop.stop_requested()) throw Cancelled();
    double remaining = until - now();
    if (remaining <= 0) return;
    double slice = std::min(remaining, 0.05);
    std::unique_lock lock(mu);
    cv.wait_for(lock, stop, std::chrono::duration<double>(slice), [] { return false; });
  }
}

// A sleeper is woken at most once: `woken` is set under the clock's lock by whoever takes it
// out of `sleepers_` (an advance, or the sleeper's own stop callback), and `done` is released
// after the lock.
struct ManualRuntimeClock::Sleeper {
  double deadline;
  bool cancelled = false;
  std::binary_semaphore done{0};
};

ManualRuntimeClock::~ManualRuntimeClock() {
  // Whatever still sleeps on a released clock ends with a cancellation.
  std::map<uint64_t, std::shared_ptr<Sleeper>> left;
  {
    std::lock_guard lock(mu_);
    left.swap(sleepers_);
  }
  for (auto& [id, s] : left) {
    s->cancelled = true;
    s->done.release();
  }
}

double ManualRuntimeClock::now() const {
  std::lock_guard lock(mu_);
  return now_;
}

std::vector<std::shared_ptr<ManualRuntimeClock::Sleeper>> ManualRuntimeClock::takeDue() const {
  std::vector<std::pair<uint64_t, std::shared_ptr<Sleeper>>> due;
  for (auto& [id, s] : sleepers_)
    if (s->deadline <= now_) due.emplace_back(id, s);
  // The map iterates by identifier, so a stable sort by deadline keeps the sleep order among
  // equal deadlines.
  std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
    return a.second->deadline < b.second->deadline;
  });
  std::vector<std::shared_ptr<Sleeper>> out;
  out.reserve(due.size());
  for (auto& [id, s] : due) {
    sleepers_.erase(id);
    out.push_back(std::move(s));
  }
  return out;
}

void ManualRuntimeClock::sleepUntil(double until, std::stop_token stop) const {
  std::shared_ptr<Sleeper> sleeper;
  uint64_t id = 0;
  {
    std::lock_guard lock(mu_);
    id = ++nextID_;
    if (until <= now_) return;
    if (stop.stop_requested()) throw Cancelled();
    if (autoAdvance_) {
      now_ = until;
      std::vector<std::shared_ptr<Sleeper>> due = takeDue();
      for (auto& s : due) s->done.release();
      return;
    }
    sleeper = std::make_shared<Sleeper>();
    sleeper->deadline = until;
    sleepers_.emplace(id, sleeper);
  }
  {
    std::stop_callback onStop(stop, [this, id] {
      std::shared_ptr<Sleeper> removed;
      {
        std::lock_guard lock(mu_);
        auto it = sleepers_.find(id);
        if (it == sleepers_.end()) return;
        removed = std::move(it->second);
        sleepers_.erase(it);
      }
      removed->cancelled = true;
      removed->done.release();
    });
    sleeper->done.acquire();
  }
  if (sleeper->cancelled) throw Cancelled();
}

void ManualRuntimeClock::advanceTo(double t) {
  std::vector<std::shared_ptr<Sleeper>> due;
  {
    std::lock_guard lock(mu_);
    if (t > now_) now_ = t;
    due = takeDue();
  }
  for (auto& s : due) s->done.release();
}

void ManualRuntimeClock::advanceBy(double seconds) {
  std::vector<std::shared_ptr<Sleeper>> due;
  {
    std::lock_guard lock(mu_);
    if (seconds > 0) now_ += seconds;
    due = takeDue();
  }
  for (auto& s : due) s->done.release();
}

size_t ManualRuntimeClock::sleepers() const {
  std::lock_guard lock(mu_);
  return sleepers_.size();
}

}  // namespace tavrel::platform
