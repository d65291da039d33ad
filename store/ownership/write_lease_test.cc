#include "store/ownership/write_lease.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "store/ownership/lock_file.h"
#include "store/ownership/write_lease_test_support.h"

namespace tavrel::store {
namespace {

using namespace lease_reason;
using testing::folderState;
using testing::LeaseHolderProcess;
using testing::nobodyUid;
using testing::openDescriptorCount;
using testing::ScratchDir;
using testing::secondsSince;

void touch(const std::string& path) { std::ofstream(path) << "sqlite"; }

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Runs `action` and returns the StoreOwnershipError it throws (failing when it throws none).
StoreOwnershipError ownershipErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const StoreOwnershipError& e) {
    return e;
  }
  ADD_FAILURE() << "no StoreOwnershipError was thrown";
  return StoreOwnershipError("", "");
}

// True when this process can take the lock at once (and gives it back).
bool lockIsFree(const std::shared_ptr<DatabaseWriteLease>& lease) {
  try {
    lease->acquire(0, false)->release();
    return true;
  } catch (const StoreOwnershipError& e) {
    EXPECT_EQ(e.reason(), kBusy);
    return false;
  }
}

TEST(WriteLease, MakingCreatesAnEmptyPrivateLockFileBesideTheCanonicalPath) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "via").c_str()), 0);
  mode_t old = ::umask(0);  // the lock file is 0600 whatever the umask

  auto lease = DatabaseWriteLease::make(dir / "via/./sub/../tavrel.sqlite");
  ::umask(old);

  EXPECT_EQ(lease->canonicalPath(), dir / "real/tavrel.sqlite");
  EXPECT_EQ(lease->lockPath(), dir / "real/tavrel.sqlite.tavrel-write.lock");
  struct stat st {};
  ASSERT_EQ(::lstat(lease->lockPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_FALSE(platform::fileExists(dir / "real/tavrel.sqlite"));

  // No database yet: acquisitions work and bind nothing.
  auto permit = lease->acquire(1, true);
  EXPECT_EQ(ownershipErrorOf([&] { permit->validate(*lease); }).reason(), kIdentityNotBound);
}

TEST(WriteLease, AnExistingLockFileIsMadePrivate) {
  ScratchDir dir;
  std::string lock = dir / "tavrel.sqlite.tavrel-write.lock";
  touch(lock);
  ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);

  auto lease = DatabaseWriteLease::make(dir / "tavrel.sqlite");

  EXPECT_EQ(modeOf(lock), 0600u);
  EXPECT_NO_THROW(lease->acquire(0, true)->release());
}

// A lock file that cannot be trusted refuses the lease and leaves every file as it was.
TEST(WriteLease, MakingRefusesAnUntrustworthyLockFile) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&, const std::string& lock)> prepare;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"symbolic link to a good file",
       [](const ScratchDir& d, const std::string& lock) {
         touch(d / "elsewhere");
         ::chmod((d / "elsewhere").c_str(), 0600);
         ASSERT_EQ(::symlink((d / "elsewhere").c_str(), lock.c_str()), 0);
       },
       kAdmissionUnavailable},
      {"dangling symbolic link",
       [](const ScratchDir& d, const std::string& lock) {
         ASSERT_EQ(::symlink((d / "missing").c_str(), lock.c_str()), 0);
       },
       kAdmissionUnavailable},
      {"directory",
       [](const ScratchDir&, const std::string& lock) {
         ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0);
       },
       kAdmissionUnavailable},
      {"owned by another user",
       [](const ScratchDir&, const std::string& lock) {
         touch(lock);
         ::chmod(lock.c_str(), 0644);
         ASSERT_EQ(::chown(lock.c_str(), nobodyUid(), static_cast<gid_t>(-1)), 0);
       },
       kIdentityUnavailable},
      {"hard-linked",
       [](const ScratchDir& d, const std::string& lock) {
         touch(lock);
         ::chmod(lock.c_str(), 0644);
         ASSERT_EQ(::link(lock.c_str(), (d / "second-name").c_str()), 0);
       },
       kIdentityUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string db = dir / "tavrel.sqlite";
    touch(db);
    c.prepare(dir, db + ".tavrel-write.lock");
    auto before = folderState(dir.path());
    int descriptors = openDescriptorCount();

    StoreOwnershipError error = ownershipErrorOf([&] { DatabaseWriteLease::make(db); });

    EXPECT_EQ(error.reason(), c.reason);
    EXPECT_EQ(error.description(), c.reason);
    EXPECT_EQ(error.path(), db);
    EXPECT_EQ(folderState(dir.path()), before);
    EXPECT_EQ(openDescriptorCount(), descriptors);
  }
}

TEST(WriteLease, MakingInAMissingFolderIsUnavailableAndKeepsThePathAsGiven) {
  ScratchDir dir;
  std::string given = dir / "missing/../missing/tavrel.sqlite";
  StoreOwnershipError error = ownershipErrorOf([&] { DatabaseWriteLease::make(given); });
  EXPECT_EQ(error.reason(), kAdmissionUnavailable);
  EXPECT_EQ(error.path(), given);
  EXPECT_TRUE(folderState(dir.path()).empty());
}

// Changes to the lock file after the lease was made: no writer is admitted, the error
// carries the canonical path, and nothing is repaired or recreated.
TEST(WriteLease, AcquiringRefusesALockFileThatChanged) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&, const std::string& lock)> change;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"removed", [](const ScratchDir&, const std::string& lock) { ::unlink(lock.c_str()); },
       kAdmissionUnavailable},
      {"recreated",
       [](const ScratchDir&, const std::string& lock) {
         ::unlink(lock.c_str());
         touch(lock);
         ::chmod(lock.c_str(), 0600);
       },
       kAdmissionIdentityChanged},
      {"renamed over by another file",
       [](const ScratchDir& d, const std::string& lock) {
         touch(d / "other");
         ::chmod((d / "other").c_str(), 0600);
         ASSERT_EQ(::rename((d / "other").c_str(), lock.c_str()), 0);
       },
       kAdmissionIdentityChanged},
      {"made readable by others",
       [](const ScratchDir&, const std::string& lock) { ::chmod(lock.c_str(), 0644); },
       kAdmissionIdentityChanged},
      {"hard-linked",
       [](const ScratchDir& d, const std::string& lock) {
         ASSERT_EQ(::link(lock.c_str(), (d / "second-name").c_str()), 0);
       },
       kAdmissionIdentityChanged},
      {"given to another user",
       [](const ScratchDir&, const std::string& lock) {
         ASSERT_EQ(::chown(lock.c_str(), nobodyUid(), static_cast<gid_t>(-1)), 0);
       },
       kAdmissionIdentityChanged},
      {"replaced by a symbolic link to itself",
       [](const ScratchDir& d, const std::string& lock) {
         ASSERT_EQ(::rename(lock.c_str(), (d / "moved").c_str()), 0);
         ASSERT_EQ(::symlink((d / "moved").c_str(), lock.c_str()), 0);
       },
       kAdmissionUnavailable},
      {"replaced by a directory",
       [](const ScratchDir&, const std::string& lock) {
         ::unlink(lock.c_str());
         ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0);
       },
       kAdmissionUnavailable},
  };
  // A lease that keeps its permits' descriptor has one kept from an earlier write when the
  // file changes: it must be refused with the same texts, and the kept descriptor closed.
  for (PermitDescriptors mode : {PermitDescriptors::fresh, PermitDescriptors::reused}) {
    const bool reused = mode == PermitDescriptors::reused;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (reused ? ", descriptor kept" : ""));
      ScratchDir dir;
      ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "link").c_str()), 0);
      touch(dir / "tavrel.sqlite");
      auto lease = DatabaseWriteLease::make(dir / "link/tavrel.sqlite", nullptr, mode);
      lease->acquire(0, true)->release();
      EXPECT_EQ(lease->keepsDescriptor(), reused);
      c.change(dir, lease->lockPath());
      auto before = folderState(dir.path());
      int descriptors = openDescriptorCount();

      for (bool checkingIdentity : {false, true}) {
        StoreOwnershipError error =
            ownershipErrorOf([&] { lease->acquire(0.05, checkingIdentity); });
        EXPECT_EQ(error.reason(), c.reason);
        EXPECT_EQ(error.path(), dir / "tavrel.sqlite");
        EXPECT_EQ(ownershipErrorOf([&] { lease->withLock(0, true, [] {}); }).reason(), c.reason);
      }
      EXPECT_EQ(folderState(dir.path()), before);
      EXPECT_FALSE(lease->keepsDescriptor());
      EXPECT_EQ(openDescriptorCount(), descriptors - (reused ? 1 : 0));
    }
  }
}

// A lease that keeps its permits' descriptor: one descriptor serves every write in turn,
// releasing still gives the lock up to every other lease and process, permits of the one
// lease still exclude each other, and the lease's end closes what it kept.
TEST(WriteLease, AKeptDescriptorServesTheNextPermitWithoutWeakeningTheLock) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  touch(db);
  int before = openDescriptorCount();
  auto lease = DatabaseWriteLease::make(db, nullptr, PermitDescriptors::reused);
  auto other = DatabaseWriteLease::make(db);
  EXPECT_EQ(lease->permitDescriptors(), PermitDescriptors::reused);
  EXPECT_FALSE(lease->keepsDescriptor());

  lease->acquire(0, true)->release();
  const int afterFirst = openDescriptorCount();
  for (int i = 0; i < 50; ++i) {
    auto permit = lease->acquire(0, true);
    EXPECT_FALSE(lease->keepsDescriptor());  // the permit holds it
    EXPECT_FALSE(lockIsFree(other));
    permit->validate(*lease);
    permit->release();
    EXPECT_TRUE(lease->keepsDescriptor());
    EXPECT_TRUE(lockIsFree(other));
  }
  EXPECT_EQ(openDescriptorCount(), afterFirst);

  // Released, the lock is free for another process too, although the descriptor stays open.
  {
    LeaseHolderProcess next({"hold", db, "--timeout", "0.3"});
    EXPECT_EQ(next.readLine(), "held");
    EXPECT_EQ(ownershipErrorOf([&] { lease->acquire(0, true); }).reason(), kBusy);
    next.stop();
    EXPECT_EQ(next.readLine(), "released");
    EXPECT_EQ(next.wait(), 0);
  }

  // Two permits of the one lease: the second opens its own descriptor and waits for the
  // first; afterwards one descriptor is kept, the other closed.
  auto first = lease->acquire(0, true);
  EXPECT_EQ(ownershipErrorOf([&] { lease->acquire(0.05, true); }).reason(), kBusy);
  auto waiting = std::async(std::launch::async, [&] { return lease->acquire(10, true); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  first->release();
  auto second = waiting.get();
  EXPECT_FALSE(lockIsFree(other));
  second->release();
  first->release();
  EXPECT_EQ(openDescriptorCount(), afterFirst);

  // A permit destroyed without release() hands its descriptor back the same way.
  lease->acquire(0, true).reset();
  EXPECT_TRUE(lockIsFree(other));
  EXPECT_EQ(openDescriptorCount(), afterFirst);

  first.reset();
  second.reset();
  other.reset();
  lease.reset();
  EXPECT_EQ(openDescriptorCount(), before);
}

TEST(WriteLease, AFreshLeaseAdoptsARecreatedLockFile) {
  ScratchDir dir;
  auto old = DatabaseWriteLease::make(dir / "tavrel.sqlite");
  ::unlink(old->lockPath().c_str());

  auto fresh = DatabaseWriteLease::make(dir / "tavrel.sqlite");

  EXPECT_NO_THROW(fresh->acquire(0, true)->release());
  EXPECT_EQ(ownershipErrorOf([&] { old->acquire(0, true); }).reason(), kAdmissionIdentityChanged);
}

TEST(WriteLease, AWriteWaitsForAnotherProcessAndFailsAfterItsTimeOut) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  LeaseHolderProcess holder({"hold", db});
  ASSERT_EQ(holder.readLine(), "held");
  auto lease = DatabaseWriteLease::make(db);

  auto start = std::chrono::steady_clock::now();
  StoreOwnershipError error = ownershipErrorOf([&] { lease->acquire(0.5, true); });
  double waited = secondsSince(start);
  EXPECT_EQ(error.reason(), "another Tavrel write or checkpoint is still running; try again");
  EXPECT_EQ(error.path(), db);
  EXPECT_GE(waited, 0.5);
  EXPECT_LT(waited, 3.0);

  // A time-out of zero (or below) is one attempt.
  for (double timeout : {0.0, -1.0}) {
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(ownershipErrorOf([&] { lease->acquire(timeout, true); }).reason(), kBusy);
    EXPECT_LT(secondsSince(start), 1.0);  // one try, no polling
  }

  // The holder lets go: a waiting acquisition gets the lock.
  auto waiting = std::async(std::launch::async, [&] { return lease->acquire(10, true); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  holder.stop();
  EXPECT_EQ(holder.readLine(), "released");
  EXPECT_EQ(holder.wait(), 0);
  EXPECT_NO_THROW(waiting.get()->release());
}

TEST(WriteLease, AnotherProcessWaitsForUsAndFailsWithTheSameText) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  auto permit = DatabaseWriteLease::make(db)->acquire(1, true);

  LeaseHolderProcess late({"hold", db, "--timeout", "0.3"});
  EXPECT_EQ(late.readLine(),
            "failed: another Tavrel write or checkpoint is still running; try again");
  EXPECT_EQ(late.wait(), 1);

  permit->release();
  LeaseHolderProcess next({"hold", db, "--timeout", "0.3"});
  EXPECT_EQ(next.readLine(), "held");
}

TEST(WriteLease, TheEndOfTheHoldingProcessGivesTheLockUp) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  auto lease = DatabaseWriteLease::make(db);
  LeaseHolderProcess holder({"hold", db});
  ASSERT_EQ(holder.readLine(), "held");
  EXPECT_FALSE(lockIsFree(lease));

  holder.killHard();

  EXPECT_TRUE(lockIsFree(lease));
}

// Two processes increment a counter with a read and a write in separate transactions; only
// the lease keeps their steps from interleaving, so no increment may be lost.
// Either writer may keep its permits' descriptor between writes.
TEST(WriteLease, WritersInTwoProcessesNeverOverlap) {
  const std::pair<const char*, const char*> pairs[] = {
      {"write", "write"}, {"write-reused", "write-reused"}, {"write", "write-reused"}};
  for (const auto& [modeA, modeB] : pairs) {
    SCOPED_TRACE(std::string(modeA) + " and " + modeB);
    ScratchDir dir;
    std::string db = dir / "tavrel.sqlite";
    LeaseHolderProcess a({modeA, db});
    ASSERT_EQ(a.readLine(), "writing");
    LeaseHolderProcess b({modeB, db});
    ASSERT_EQ(b.readLine(), "writing");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    a.stop();
    b.stop();
    std::string wroteA = a.readLine();
    std::string wroteB = b.readLine();
    ASSERT_EQ(a.wait(), 0);
    ASSERT_EQ(b.wait(), 0);
    ASSERT_EQ(wroteA.rfind("wrote ", 0), 0u) << wroteA;
    ASSERT_EQ(wroteB.rfind("wrote ", 0), 0u) << wroteB;
    long total = std::stol(wroteA.substr(6)) + std::stol(wroteB.substr(6));

    // The counter, read by an independent process.
    std::string command = "sqlite3 '" + db + "' 'SELECT value FROM lease_holder_counter'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[64] = {};
    bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    int status = ::pclose(pipe);
    if (!read || status != 0) GTEST_SKIP() << "no sqlite3 shell to read the counter";
    EXPECT_EQ(std::stol(line), total);
    EXPECT_GT(total, 2);
  }
}

TEST(WriteLease, PermitsExcludeEachOtherWithinOneProcess) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  auto first = DatabaseWriteLease::make(db);
  auto second = DatabaseWriteLease::make(db);
  auto permit = first->acquire(1, true);

  // Not re-entrant: the holder's own lease waits for itself.
  EXPECT_EQ(ownershipErrorOf([&] { first->acquire(0.05, true); }).reason(), kBusy);

  std::atomic<bool> released{false};
  std::chrono::steady_clock::time_point releasedAt;
  auto waiting = std::async(std::launch::async, [&] {
    auto p = second->acquire(10, true);
    EXPECT_TRUE(released.load());
    return std::make_pair(std::move(p), std::chrono::steady_clock::now());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  releasedAt = std::chrono::steady_clock::now();
  released = true;
  permit->release();
  auto [next, acquiredAt] = waiting.get();
  // It polls every few milliseconds; the margin only absorbs a loaded machine.
  EXPECT_LT(std::chrono::duration<double>(acquiredAt - releasedAt).count(), 0.5);
}

TEST(WriteLease, TheTimeOutIsMeasuredOnTheLeaseClock) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  auto clock = std::make_shared<platform::ManualRuntimeClock>(0, false);
  auto lease = DatabaseWriteLease::make(db, clock);
  auto permit = DatabaseWriteLease::make(db)->acquire(1, true);

  auto waiting = std::async(std::launch::async, [&] {
    return ownershipErrorOf([&] { lease->acquire(5, true); }).reason();
  });
  // Real time passes, the lease's clock does not: the acquisition keeps waiting.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  clock->advance(5);
  EXPECT_EQ(waiting.get(), kBusy);
}

TEST(WriteLease, ReleasingIsIdempotentAndClosesTheDescriptorOnce) {
  ScratchDir dir;
  auto lease = DatabaseWriteLease::make(dir / "tavrel.sqlite");
  int descriptors = openDescriptorCount();

  auto permit = lease->acquire(0, true);
  EXPECT_EQ(openDescriptorCount(), descriptors + 1);
  EXPECT_FALSE(lockIsFree(DatabaseWriteLease::make(dir / "tavrel.sqlite")));
  permit->release();
  EXPECT_EQ(openDescriptorCount(), descriptors);

  // A descriptor opened now may reuse the number; a second release must not touch it.
  int bystander = tavrel_store_open_sidecar(lease->lockPath().c_str(), 0);
  ASSERT_EQ(tavrel_store_try_lock(bystander), 0);
  permit->release();
  permit.reset();
  EXPECT_EQ(::fcntl(bystander, F_GETFD), FD_CLOEXEC);
  EXPECT_FALSE(lockIsFree(lease));
  tavrel_store_close_descriptor(bystander);
  EXPECT_TRUE(lockIsFree(lease));

  // Destroying a held permit releases it too.
  lease->acquire(0, true).reset();
  EXPECT_TRUE(lockIsFree(lease));
  EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST(WriteLease, ValidationProvesOwnershipOfThisLease) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  touch(db);
  auto lease = DatabaseWriteLease::make(db);
  ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "alias").c_str()), 0);
  auto other = DatabaseWriteLease::make(dir / "alias/tavrel.sqlite");
  auto permit = lease->acquire(0, true);  // binds the existing database

  EXPECT_NO_THROW(permit->validate(*lease));

  StoreOwnershipError foreign = ownershipErrorOf([&] { permit->validate(*other); });
  EXPECT_EQ(foreign.reason(), kPermitOfAnotherLease);
  EXPECT_EQ(foreign.path(), other->canonicalPath());

  permit->release();
  EXPECT_EQ(ownershipErrorOf([&] { permit->validate(*lease); }).reason(), kPermitReleased);
}

TEST(WriteLease, ValidationNoticesALockFileSwappedUnderAHeldPermit) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  touch(db);
  auto lease = DatabaseWriteLease::make(db);
  auto permit = lease->acquire(0, true);
  ::chmod(lease->lockPath().c_str(), 0640);
  EXPECT_EQ(ownershipErrorOf([&] { permit->validate(*lease); }).reason(),
            kAdmissionIdentityChanged);
  EXPECT_EQ(modeOf(lease->lockPath()), 0640u);
}

// Once bound, the database file must stay the very file it was: a replaced, removed,
// hard-linked or symlinked database admits no writer, and nothing is touched.
TEST(WriteLease, ADatabaseThatChangedAfterBindingAdmitsNoWriter) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&, const std::string& db)> change;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"renamed over by another file",
       [](const ScratchDir& d, const std::string& db) {
         touch(d / "replacement");
         ASSERT_EQ(::rename((d / "replacement").c_str(), db.c_str()), 0);
       },
       kIdentityChanged},
      {"removed", [](const ScratchDir&, const std::string& db) { ::unlink(db.c_str()); },
       kIdentityChanged},
      {"hard-linked",
       [](const ScratchDir& d, const std::string& db) {
         ASSERT_EQ(::link(db.c_str(), (d / "copy.sqlite").c_str()), 0);
       },
       kNotOrdinaryFile},
      {"replaced by a symbolic link to itself",
       [](const ScratchDir& d, const std::string& db) {
         ASSERT_EQ(::rename(db.c_str(), (d / "moved.sqlite").c_str()), 0);
         ASSERT_EQ(::symlink((d / "moved.sqlite").c_str(), db.c_str()), 0);
       },
       kNotOrdinaryFile},
      {"replaced by a directory",
       [](const ScratchDir&, const std::string& db) {
         ::unlink(db.c_str());
         ASSERT_EQ(::mkdir(db.c_str(), 0700), 0);
       },
       kNotOrdinaryFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string db = dir / "tavrel.sqlite";
    touch(db);
    auto lease = DatabaseWriteLease::make(db);
    lease->bindOpenedDatabase();
    auto permit = lease->acquire(0, true);
    c.change(dir, db);
    auto before = folderState(dir.path());

    StoreOwnershipError bound = ownershipErrorOf([&] { lease->bindOpenedDatabase(); });
    EXPECT_EQ(bound.reason(), c.reason);
    EXPECT_EQ(bound.path(), db);
    EXPECT_EQ(ownershipErrorOf([&] { permit->validate(*lease); }).reason(), c.reason);
    permit->release();
    EXPECT_EQ(ownershipErrorOf([&] { lease->acquire(0, true); }).reason(), c.reason);
    // The failed acquisition left no lock behind; without identity checks the lock is free.
    EXPECT_NO_THROW(lease->acquire(0, false)->release());
    EXPECT_EQ(folderState(dir.path()), before);
  }
}

TEST(WriteLease, TheFirstIdentityCheckingAcquisitionBindsADatabaseCreatedLater) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  auto lease = DatabaseWriteLease::make(db);
  lease->acquire(0, true)->release();  // nothing to bind yet
  touch(db);

  lease->acquire(0, false)->release();  // does not look at the database
  auto permit = lease->acquire(0, true);
  EXPECT_NO_THROW(permit->validate(*lease));
  permit->release();

  touch(dir / "replacement");
  ASSERT_EQ(::rename((dir / "replacement").c_str(), db.c_str()), 0);
  EXPECT_EQ(ownershipErrorOf([&] { lease->acquire(0, true); }).reason(), kIdentityChanged);
}

TEST(WriteLease, WithLockRunsTheBodyUnderAPermitAndPassesItsOutcomeThrough) {
  ScratchDir dir;
  std::string db = dir / "tavrel.sqlite";
  auto lease = DatabaseWriteLease::make(db);
  auto probe = DatabaseWriteLease::make(db);

  int value = lease->withLock(1, true, [&] {
    EXPECT_FALSE(lockIsFree(probe));
    return 42;
  });
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(lockIsFree(probe));

  struct BodyError {
    int code;
  };
  try {
    lease->withLock(1, true, []() -> std::string { throw BodyError{7}; });
    ADD_FAILURE() << "the body's error was swallowed";
  } catch (const BodyError& e) {
    EXPECT_EQ(e.code, 7);
  }
  EXPECT_TRUE(lockIsFree(probe));

  // No permit, no body.
  auto held = probe->acquire(0, true);
  bool ran = false;
  EXPECT_EQ(ownershipErrorOf([&] { lease->withLock(0, true, [&] { ran = true; }); }).reason(),
            kBusy);
  EXPECT_FALSE(ran);
}

TEST(WriteLease, OwnershipErrorIsATavrelError) {
  StoreOwnershipError error("/x/tavrel.sqlite", kBusy);
  const Error& base = error;
  EXPECT_EQ(base.description(), kBusy);
  EXPECT_EQ(base.typeName(), "StoreOwnershipError");
  EXPECT_STREQ(base.what(), kBusy);
}

}  // namespace
}  // namespace tavrel::store
