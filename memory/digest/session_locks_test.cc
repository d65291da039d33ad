#include "memory/digest/session_locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tavrel::memory {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until `done` holds.
template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(1ms);
  return done();
}

TEST(SessionLocks, OneHolderPerSessionOthersIndependent) {
  SessionLocks locks;
  locks.acquire(1);
  locks.acquire(2);  // another id never waits
  EXPECT_TRUE(locks.isHeld(1) && locks.isHeld(2));

  std::atomic<int> got{0};
  std::jthread a([&] {
    locks.acquire(1);
    got.fetch_add(1);
  });
  std::jthread b([&] {
    locks.acquire(1);
    got.fetch_add(1);
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(got.load(), 0);

  locks.release(1);  // exactly one of the two waiters takes it
  ASSERT_TRUE(eventually([&] { return got.load() >= 1; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(got.load(), 1);
  locks.release(1);
  ASSERT_TRUE(eventually([&] { return got.load() == 2; }));
  locks.release(1);
  locks.release(2);
  EXPECT_FALSE(locks.isHeld(1));
}

TEST(SessionLocks, ReleasingAFreeIdChangesNothing) {
  SessionLocks locks;
  locks.release(5);
  EXPECT_FALSE(locks.isHeld(5));
  {
    SessionLocks::Hold hold(locks, 5);
    EXPECT_TRUE(locks.isHeld(5));
    locks.release(6);
    EXPECT_TRUE(locks.isHeld(5));
  }
  EXPECT_FALSE(locks.isHeld(5));
}

}  // namespace
}  // namespace tavrel::memory
