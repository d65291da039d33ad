#include "store/ownership/retirement.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "store/ownership/write_lease.h"
#include "store/ownership/write_lease_test_support.h"

namespace tavrel::store {
namespace {

using testing::LeaseHolderProcess;
using testing::ScratchDir;
using testing::secondsSince;

constexpr const char* kNotClosed = "a previous database owner has not closed; try again";

// A retiring handle whose answers the test sets. By default it is writable, has something
// to close, and closes at the first attempt.
class FakeHandle : public StoreRetiringHandle {
 public:
  FakeHandle(std::string id, std::string path, bool writable = true)
      : id_(std::move(id)), path_(std::move(path)), writable_(writable) {}

  std::string id() const override { return id_; }
  std::string path() const override { return path_; }
  std::vector<std::string> ownershipPaths() const override {
    std::lock_guard lock(mu_);
    return extraPaths_.empty() ? std::vector<std::string>{path_} : extraPaths_;
  }
  bool isWritable() const override { return writable_; }
  bool retire() override {
    ++retireCalls;
    if (onRetire) onRetire();
    return hasSomethingToClose;
  }
  void close(double timeout) override {
    lastTimeout = timeout;
    ++closeCalls;
    if (onClose) onClose();
    std::lock_guard lock(mu_);
    if (!closeFailure.empty()) throw StoreOwnershipError(path_, closeFailure);
  }

  void failClosesWith(std::string text) {
    std::lock_guard lock(mu_);
    closeFailure = std::move(text);
  }
  void setOwnershipPaths(std::vector<std::string> paths) {
    std::lock_guard lock(mu_);
    extraPaths_ = std::move(paths);
  }

  std::atomic<bool> hasSomethingToClose{true};
  std::atomic<int> retireCalls{0};
  std::atomic<int> closeCalls{0};
  std::atomic<double> lastTimeout{-1};
  std::function<void()> onRetire;
  std::function<void()> onClose;

 private:
  const std::string id_;
  const std::string path_;
  const bool writable_;
  mutable std::mutex mu_;
  std::string closeFailure;
  std::vector<std::string> extraPaths_;
};

class FakeSelfClosingHandle : public StoreRetirementCompletionReporting {
 public:
  explicit FakeSelfClosingHandle(std::string path) : path_(std::move(path)) {}
  std::string id() const override { return "5E1F0000-0000-4000-8000-000000000001"; }
  std::string path() const override { return path_; }
  bool isWritable() const override { return true; }
  bool retire() override { return true; }
  void close(double) override { throw StoreOwnershipError(path_, "still closing"); }
  bool retirementCompleted() const override { return completed; }
  std::atomic<bool> completed{false};

 private:
  std::string path_;
};

// A gate that a handle's close waits at until the test opens it.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mu_);
    entered_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  void waitUntilEntered() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return entered_; });
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool open_ = false;
};

// A writable database owner whose close needs the write lease, as the store's handle does.
class LeaseClosingHandle : public StoreRetiringHandle {
 public:
  explicit LeaseClosingHandle(const std::string& path) : lease_(DatabaseWriteLease::make(path)) {}
  std::string id() const override { return "1EA5E000-0000-4000-8000-000000000001"; }
  std::string path() const override { return lease_->canonicalPath(); }
  bool isWritable() const override { return true; }
  bool retire() override { return true; }
  void close(double timeout) override {
    lease_->withLock(timeout, true, [&] { closed = true; });
  }
  std::atomic<bool> closed{false};

 private:
  std::shared_ptr<DatabaseWriteLease> lease_;
};

// Polls `condition` for up to five seconds.
bool eventually(const std::function<bool()>& condition) {
  auto start = std::chrono::steady_clock::now();
  while (!condition()) {
    if (secondsSince(start) > 5) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

StoreOwnershipError waitError(StoreRetirementCoordinator& registry, const std::string& path,
                              double timeout) {
  try {
    registry.waitForRetiredOwners(path, timeout);
  } catch (const StoreOwnershipError& e) {
    return e;
  }
  ADD_FAILURE() << "the wait did not fail";
  return StoreOwnershipError("", "");
}

class RetirementTest : public ::testing::Test {
 protected:
  std::shared_ptr<platform::SystemRuntimeClock> clock_ =
      std::make_shared<platform::SystemRuntimeClock>();
  StoreRetirementCoordinator registry_{clock_};
  ScratchDir dir_;
};

TEST_F(RetirementTest, AHandleWithNothingToCloseLeavesNoTrace) {
  auto handle = std::make_shared<FakeHandle>("A", dir_ / "tavrel.sqlite");
  handle->hasSomethingToClose = false;

  registry_.retire(handle);

  EXPECT_EQ(handle->retireCalls, 1);
  EXPECT_EQ(registry_.pendingCount(), 0);
  EXPECT_EQ(registry_.retirementEntryCount(), 0);
  EXPECT_TRUE(registry_.drain(1));
  EXPECT_EQ(handle->closeCalls, 0);
  EXPECT_EQ(registry_.completedCount(), 0);
}

TEST_F(RetirementTest, ARetiredHandleIsClosedInTheBackgroundWithATimeOutOfZero) {
  auto handle = std::make_shared<FakeHandle>("A", dir_ / "tavrel.sqlite");
  // The registry's lock is free while the handle retires and closes.
  handle->onRetire = [&] { registry_.pendingCount(); };
  std::promise<std::string> closingThread;
  handle->onClose = [&] {
    registry_.pendingCloseFailures();
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    closingThread.set_value(name);
  };

  registry_.retire(handle);

  EXPECT_TRUE(registry_.drain(5));
  EXPECT_EQ(handle->closeCalls, 1);
  EXPECT_EQ(handle->lastTimeout, 0.0);
  EXPECT_EQ(registry_.completedCount(), 1);
  EXPECT_EQ(registry_.retirementEntryCount(), 0);
  EXPECT_TRUE(registry_.pendingCloseFailures().empty());
  EXPECT_EQ(closingThread.get_future().get(), "TavrelStore.clo");  // 15-byte thread names
}

TEST_F(RetirementTest, AFailedCloseStaysPendingWithItsReasonAndIsTriedAgain) {
  auto a = std::make_shared<FakeHandle>("A", dir_ / "a.sqlite");
  a->failClosesWith("disk on fire");
  registry_.retire(a);
  ASSERT_TRUE(eventually([&] { return a->closeCalls >= 1; }));
  // Until the failed close is recorded, the entry reads "close attempt pending".
  const std::vector<std::string> failed{dir_ / "a.sqlite: disk on fire"};
  ASSERT_TRUE(eventually([&] { return registry_.pendingCloseFailures() == failed; }));

  // A failed close alone queues no further pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(a->closeCalls, 1);
  EXPECT_EQ(registry_.pendingCount(), 1);

  // Draining asks for passes (the pass it asked for may run after it gave up); once the close
  // works the handle leaves.
  EXPECT_FALSE(registry_.drain(0.1));
  EXPECT_TRUE(eventually([&] { return a->closeCalls > 1; }));
  a->failClosesWith("");
  EXPECT_TRUE(registry_.drain(5));
  EXPECT_EQ(registry_.completedCount(), 1);
  EXPECT_TRUE(registry_.pendingCloseFailures().empty());
}

TEST_F(RetirementTest, HandlesArrivingDuringAPassGetAPassOfTheirOwn) {
  Gate gate;
  auto slow = std::make_shared<FakeHandle>("A", dir_ / "a.sqlite");
  slow->onClose = [&] { gate.wait(); };
  auto late = std::make_shared<FakeHandle>("B", dir_ / "b.sqlite");
  registry_.retire(slow);
  gate.waitUntilEntered();

  registry_.retire(late);
  EXPECT_EQ(registry_.pendingCloseFailures(),
            (std::vector<std::string>{dir_ / "a.sqlite: close attempt pending",
                                      dir_ / "b.sqlite: close attempt pending"}));
  gate.open();

  ASSERT_TRUE(eventually([&] { return registry_.pendingCount() == 0; }));
  EXPECT_EQ(late->closeCalls, 1);
  EXPECT_EQ(registry_.completedCount(), 2);
}

TEST_F(RetirementTest, OneHandlePerIdAndOneEntryPerHandle) {
  auto first = std::make_shared<FakeHandle>("A", dir_ / "tavrel.sqlite");
  first->failClosesWith("busy");
  auto impostor = std::make_shared<FakeHandle>("A", dir_ / "other.sqlite");

  registry_.retire(first);
  registry_.retire(first);
  registry_.retire(impostor);

  EXPECT_EQ(first->retireCalls, 2);
  EXPECT_EQ(impostor->retireCalls, 0);
  EXPECT_EQ(registry_.pendingCount(), 1);
  EXPECT_EQ(registry_.retirementEntryCount(), 1);

  first->failClosesWith("");
  EXPECT_TRUE(registry_.drain(5));
  EXPECT_EQ(registry_.retirementEntryCount(), 0);
  EXPECT_EQ(impostor->closeCalls, 0);
}

TEST_F(RetirementTest, ASecondHandleWithTheIdOfOneStillRetiringIsIgnored) {
  Gate gate;
  auto first = std::make_shared<FakeHandle>("A", dir_ / "tavrel.sqlite");
  first->onRetire = [&] { gate.wait(); };
  auto second = std::make_shared<FakeHandle>("A", dir_ / "tavrel.sqlite");
  auto retiring = std::async(std::launch::async, [&] { registry_.retire(first); });
  gate.waitUntilEntered();

  registry_.retire(second);  // not pending yet, but its id is taken
  EXPECT_EQ(second->retireCalls, 0);
  EXPECT_EQ(registry_.retirementEntryCount(), 1);

  gate.open();
  retiring.get();
  EXPECT_TRUE(registry_.drain(5));
  EXPECT_EQ(first->closeCalls, 1);
  EXPECT_EQ(second->closeCalls, 0);
}

TEST_F(RetirementTest, WaitingForRetiredOwnersComparesCanonicalPathsOfWriters) {
  std::string db = dir_ / "data/tavrel.sqlite";
  std::filesystem::create_directories(dir_ / "data");
  ASSERT_EQ(::symlink((dir_ / "data").c_str(), (dir_ / "alias").c_str()), 0);
  auto writer = std::make_shared<FakeHandle>("W", db);
  writer->failClosesWith("busy");
  auto reader = std::make_shared<FakeHandle>("R", dir_ / "data/reader.sqlite", false);
  reader->failClosesWith("busy");
  registry_.retire(writer);
  registry_.retire(reader);

  for (const std::string& path :
       {db, dir_ / "alias/tavrel.sqlite", dir_ / "data/../data/./tavrel.sqlite"}) {
    SCOPED_TRACE(path);
    StoreOwnershipError error = waitError(registry_, path, 0);
    EXPECT_EQ(error.reason(), kNotClosed);
    EXPECT_EQ(error.path(), db);
  }
  // Readers never hold a new owner back; other paths are not concerned.
  EXPECT_NO_THROW(registry_.waitForRetiredOwners(dir_ / "data/reader.sqlite", 0));
  EXPECT_NO_THROW(registry_.waitForRetiredOwners(dir_ / "data/other.sqlite", 0));

  // Every path a handle owns counts.
  writer->setOwnershipPaths({db, dir_ / "data/tavrel-engine.sqlite"});
  EXPECT_EQ(waitError(registry_, dir_ / "data/tavrel-engine.sqlite", 0).reason(), kNotClosed);

  // The wait polls and ends as soon as the owner closed.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(waitError(registry_, db, 0.2).reason(), kNotClosed);
  EXPECT_GE(secondsSince(start), 0.2);
  std::thread([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    writer->failClosesWith("");
  }).detach();
  EXPECT_NO_THROW(registry_.waitForRetiredOwners(db, 5));
  EXPECT_EQ(registry_.pendingCount(), 1);  // the reader is still there
  reader->failClosesWith("");
  EXPECT_TRUE(registry_.drain(5));
}

TEST_F(RetirementTest, DrainingTimesOutOnTheRegistryClockAndCanBeCancelled) {
  auto manual = std::make_shared<platform::ManualRuntimeClock>(100);
  StoreRetirementCoordinator registry(manual);
  EXPECT_TRUE(registry.drain(1));  // nothing pending: at once
  EXPECT_EQ(manual->now(), 100);

  auto stuck = std::make_shared<FakeHandle>("S", dir_ / "stuck.sqlite");
  stuck->failClosesWith("busy");
  auto other = std::make_shared<FakeHandle>("O", dir_ / "other.sqlite");
  other->failClosesWith("busy");
  registry.retire(stuck);
  registry.retire(other);

  EXPECT_FALSE(registry.drain(1));
  EXPECT_DOUBLE_EQ(manual->now(), 101);

  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(registry.drain(1000, std::nullopt, stop.get_token()));
  EXPECT_DOUBLE_EQ(manual->now(), 101);

  // Draining one owner ignores the others. (The passes run in real time while this clock
  // jumps, so the successful drains are repeated until a pass has closed the handle.)
  other->failClosesWith("");
  EXPECT_TRUE(eventually([&] { return registry.drain(0.1, std::string("O")); }));
  EXPECT_FALSE(registry.drain(0.1, std::string("S")));
  EXPECT_EQ(registry.pendingCount(), 1);
  stuck->failClosesWith("");
  EXPECT_TRUE(eventually([&] { return registry.drain(0.1); }));
}

TEST_F(RetirementTest, SnapshotsSelectPendingOwnersByPathOrDirectory) {
  std::filesystem::create_directories(dir_ / "d/x");
  std::filesystem::create_directories(dir_ / "d-other");
  auto inside = std::make_shared<FakeHandle>("IN", dir_ / "d/x/tavrel.sqlite");
  auto beside = std::make_shared<FakeHandle>("BESIDE", dir_ / "d-other/tavrel.sqlite");
  auto engine = std::make_shared<FakeHandle>("ENGINE", dir_ / "d-other/engine.sqlite");
  engine->setOwnershipPaths({dir_ / "d-other/engine.sqlite", dir_ / "d/x/engine-2.sqlite"});
  for (auto& h : {inside, beside, engine}) {
    h->failClosesWith("busy");
    registry_.retire(h);
  }

  EXPECT_EQ(registry_.snapshot({}, dir_ / "d").ownerIDs, (std::set<std::string>{"ENGINE", "IN"}));
  EXPECT_EQ(registry_.snapshot({}, dir_ / "d/../d/").ownerIDs,
            (std::set<std::string>{"ENGINE", "IN"}));
  EXPECT_EQ(registry_.snapshot({dir_ / "d-other/./tavrel.sqlite"}).ownerIDs,
            std::set<std::string>{"BESIDE"});
  EXPECT_TRUE(registry_.snapshot({dir_ / "nothing.sqlite"}).ownerIDs.empty());

  StoreRetirementSnapshot snapshot = registry_.snapshot({}, dir_ / "d");
  EXPECT_FALSE(snapshot.isClosed());
  EXPECT_FALSE(snapshot.wait(0.05));
  inside->failClosesWith("");
  engine->failClosesWith("");
  EXPECT_TRUE(snapshot.wait(5));
  EXPECT_TRUE(snapshot.isClosed());
  EXPECT_EQ(registry_.pendingCount(), 1);  // the snapshot waited only for its own owners

  StoreRetirementSnapshot none = registry_.snapshot({dir_ / "nothing.sqlite"});
  EXPECT_TRUE(none.isClosed());
  EXPECT_TRUE(none.wait(0));
  beside->failClosesWith("");
  EXPECT_TRUE(registry_.drain(5));
}

TEST_F(RetirementTest, AcknowledgingASelfClosingHandleRemovesItOnceItHasFinished) {
  auto handle = std::make_shared<FakeSelfClosingHandle>(dir_ / "tavrel.sqlite");
  registry_.retire(handle);
  EXPECT_EQ(registry_.pendingCount(), 1);

  EXPECT_FALSE(registry_.acknowledgeClosed(handle));
  EXPECT_EQ(registry_.pendingCount(), 1);

  handle->completed = true;
  EXPECT_TRUE(registry_.acknowledgeClosed(handle));
  EXPECT_EQ(registry_.pendingCount(), 0);
  EXPECT_EQ(registry_.retirementEntryCount(), 0);
  EXPECT_EQ(registry_.completedCount(), 1);
}

// The store's case: a retired writer cannot close while another process holds the lease.
TEST_F(RetirementTest, AWriterStaysPendingWhileAnotherProcessHoldsTheLease) {
  std::string db = dir_ / "tavrel.sqlite";
  std::ofstream(db) << "";
  LeaseHolderProcess holder({"hold", db});
  ASSERT_EQ(holder.readLine(), "held");
  auto handle = std::make_shared<LeaseClosingHandle>(db);

  registry_.retire(handle);

  std::vector<std::string> expected{
      db + ": another Tavrel write or checkpoint is still running; try again"};
  ASSERT_TRUE(eventually([&] { return registry_.pendingCloseFailures() == expected; }));
  EXPECT_EQ(registry_.pendingCount(), 1);
  StoreOwnershipError error = waitError(registry_, db, 0.1);
  EXPECT_EQ(error.reason(), kNotClosed);
  EXPECT_EQ(error.path(), db);

  holder.stop();
  EXPECT_EQ(holder.readLine(), "released");
  EXPECT_NO_THROW(registry_.waitForRetiredOwners(db, 5));
  EXPECT_TRUE(handle->closed);
  EXPECT_EQ(registry_.completedCount(), 1);
  EXPECT_EQ(registry_.pendingCount(), 0);
}

TEST(RetirementShared, TheProcessRegistryIsOneAndSnapshotsUseIt) {
  StoreRetirementCoordinator& shared = StoreRetirementCoordinator::shared();
  EXPECT_EQ(&shared, &StoreRetirementCoordinator::shared());

  ScratchDir dir;
  auto handle =
      std::make_shared<FakeHandle>("5A4ED000-0000-4000-8000-000000000001", dir / "tavrel.sqlite");
  handle->failClosesWith("busy");
  shared.retire(handle);
  StoreRetirementSnapshot snapshot{{handle->id()}};  // no registry given: the shared one
  EXPECT_FALSE(snapshot.isClosed());
  handle->failClosesWith("");
  EXPECT_TRUE(snapshot.wait(5));
  EXPECT_TRUE(shared.drain(5, handle->id()));
}

}  // namespace
}  // namespace tavrel::store
