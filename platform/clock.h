// Clocks. Every read of wall or monotonic time goes through one of these interfaces, so that
// tests can fix time.
//
// - `WallClock`: seconds since 1970 UTC, as a double (the store's instants are these times
//   1000, rounded).
// - `RuntimeClock`: a monotonic clock in seconds on its own scale, with a cancellable sleep.
//   `SystemRuntimeClock` runs on the continuous clock (CLOCK_BOOTTIME on Linux), which keeps
//   counting while the machine sleeps.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace tavrel::platform {

class WallClock {
 public:
  virtual ~WallClock() = default;
  // Seconds since 1970-01-01 00:00:00 UTC.
  virtual double now() const = 0;
  // Milliseconds since 1970: `now() * 1000` rounded to the nearest integer, halves away
  // from zero.
  int64_t nowMs() const;
};

class SystemWallClock final : public WallClock {
 public:
  double now() const override;
};

// A wall clock that stands still until set; thread-safe.
class FixedWallClock final : public WallClock {
 public:
  explicit FixedWallClock(double seconds) : seconds_(seconds) {}
  double now() const override;
  void set(double seconds);
  void advance(double seconds);

 private:
  mutable std::mutex mu_;
  double seconds_;
};

// The process's wall clock: the system clock unless a test installed another.
const WallClock& wallClock();
// Installs `clock` as the process's wall clock (nullptr restores the system clock). The
// caller keeps `clock` alive while it is installed.
void setWallClockForTesting(const WallClock* clock);

class RuntimeClock {
 public:
  virtual ~RuntimeClock() = default;
  // Seconds on the clock's own monotonic scale.
  virtual double now() const = 0;
  // Blocks until `now()` reaches `until`; returns at once when it already has. Throws
  // `tavrel::Cancelled` when `stop` is requested while waiting.
  virtual void sleepUntil(double until, std::stop_token stop = {}) const = 0;
};

// Seconds read from CLOCK_BOOTTIME (monotonic, counting through sleep).
double continuousSeconds();

class SystemRuntimeClock final : public RuntimeClock {
 public:
  // Records the continuous clock's current instant as the origin.
  SystemRuntimeClock();
  // Seconds elapsed since the origin.
  double now() const override;
  void sleepUntil(double until, std::stop_token stop = {}) const override;

 private:
  double origin_;
};

// A runtime clock whose time moves only when its owner advances it (a test, or a replay of a
// past day walking through that day), or, with `autoAdvance`, by exactly the requested amount
// whenever someone sleeps.
//
// Without `autoAdvance`, a sleep until a deadline later than `now()` registers a sleeper and
// blocks; an advance that reaches the deadline wakes it. One advance wakes its due sleepers in
// deadline order, equal deadlines in the order the sleeps began. A stop request on a sleeper's
// token removes it and makes its sleep throw `Cancelled`. The deadline test comes before the
// stop test: a sleep until a time already reached returns normally even when stopped.
// Thread-safe; the time never decreases.
class ManualRuntimeClock final : public RuntimeClock {
 public:
  explicit ManualRuntimeClock(double start = 0, bool autoAdvance = true)
      : now_(start), autoAdvance_(autoAdvance) {}
  ~ManualRuntimeClock() override;
  double now() const override;
  void sleepUntil(double until, std::stop_token stop = {}) const override;
  // Moves the time to `t` when it is later, and wakes every sleeper then due.
  void advanceTo(double t);
  // Moves the time forward by `seconds` (a negative amount counts as 0), and wakes every
  // sleeper then due.
  void advanceBy(double seconds);
  // The same as `advanceBy`.
  void advance(double seconds) { advanceBy(seconds); }
  // The number of sleepers now waiting.
  size_t sleepers() const;

 private:
  struct Sleeper;
  // Takes the sleepers due at `now_` out of `sleepers_`, in waking order. Called under `mu_`.
  std::vector<std::shared_ptr<Sleeper>> takeDue() const;

  mutable std::mutex mu_;
  mutable double now_;
  bool autoAdvance_;
  mutable std::map<uint64_t, std::shared_ptr<Sleeper>> sleepers_;
  mutable uint64_t nextID_ = 0;
};

}  // namespace tavrel::platform
