#include "platform/clock.h"

#include <time.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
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

double ManualRuntimeClock::now() const {
  std::lock_guard lock(mu_);
  return now_;
}

void ManualRuntimeClock::sleepUntil(double until, std::stop_token stop) const {
  std::unique_lock lock(mu_);
  if (autoAdvance_) {
    if (stop.stop_requested()) throw Cancelled();
    if (until > now_) now_ = until;
    cv_.notify_all();
    return;
  }
  cv_.wait(lock, stop, [&] { return now_ >= until; });
  if (now_ < until) throw Cancelled();
}

void ManualRuntimeClock::advance(double seconds) {
  std::lock_guard lock(mu_);
  now_ += seconds;
  cv_.notify_all();
}

}  // namespace tavrel::platform
