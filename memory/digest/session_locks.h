// One holder per capture session at a time.
//
// A session's digest job and a live read of the same session both rewrite the session's
// facts, labels, follow-ups and work items, so the memory pipeline shares one
// `SessionLocks` between its job runner and its live reads: each holds the session's id
// around its work. Different sessions proceed side by side.
//
//   locks.acquire(id);   // blocks while another caller holds `id`
//   ... digest or live read ...
//   locks.release(id);   // on every exit path, once per acquire
//
// `SessionLocks::Hold` does the pairing for a scope. A waiter sleeps on a condition variable
// and takes no CPU. A holder never takes a second id, so no cycle of waits can form. Safe to
// call from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace tavrel::memory {

class SessionLocks {
 public:
  // Returns once the caller holds `sessionID`. Never fails; no time-out.
  void acquire(int64_t sessionID);
  // Frees `sessionID` and wakes its waiters, one of which takes it. Does not check who holds
  // it; releasing an id that is not held changes nothing.
  void release(int64_t sessionID);
  // Whether `sessionID` is held now (for diagnostics and tests).
  bool isHeld(int64_t sessionID) const;

  // Holds one id for the life of the value.
  class Hold {
   public:
    Hold(SessionLocks& locks, int64_t sessionID) : locks_(locks), id_(sessionID) {
      locks_.acquire(id_);
    }
    ~Hold() { locks_.release(id_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    SessionLocks& locks_;
    int64_t id_;
  };

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::set<int64_t> held_;  // guarded by mutex_
};

}  // namespace tavrel::memory
