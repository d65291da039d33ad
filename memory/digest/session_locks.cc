#include "memory/digest/session_locks.h"

namespace tavrel::memory {

void SessionLocks::acquire(int64_t sessionID) {
  std::unique_lock lock(mutex_);
  // Every release wakes all waiters; whichever gets the mutex first takes the id and the
  // others see it held and wait again.
  released_.wait(lock, [&] { return !held_.contains(sessionID); });
  held_.insert(sessionID);
}

void SessionLocks::release(int64_t sessionID) {
  {
    std::lock_guard lock(mutex_);
    if (held_.erase(sessionID) == 0) return;
  }
  released_.notify_all();
}

bool SessionLocks::isHeld(int64_t sessionID) const {
  std::lock_guard lock(mutex_);
  return held_.contains(sessionID);
}

}  // namespace tavrel::memory
