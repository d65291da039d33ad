// The owned queue's write admission as another process sees it: every write holds the lock
// of each of the store's files and gives it up afterwards, keeps one descriptor per file
// between writes, follows a month roll to the new files, and refuses a lock file that was
// removed or replaced under a running store.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>

#include "engine-store/engine_store_test_support.h"
#include "store/ownership/write_lease.h"
#include "store/ownership/write_lease_test_support.h"

namespace tavrel::engine {
namespace {

using store::testing::LeaseHolderProcess;
using store::testing::openDescriptorCount;
using store::testing::secondsSince;
using testing::TempDir;
using testing::TestClock;

constexpr const char* kBusy = "another Tavrel write or checkpoint is still running; try again";

// The reason of the StoreOwnershipError a write throws, or "" when it succeeds.
std::string writeFailure(EngineStore& store, const std::string& value) {
  try {
    store.write([&](const EngineWriter& w) { w.metaSet("k", MaskedText::trusted(value)); });
  } catch (const store::StoreOwnershipError& e) {
    return e.reason();
  }
  return "";
}

std::string stored(EngineStore& store) {
  return store.read([](const EngineReader& r) {
    auto v = r.metaGet("k");
    return v ? v->string() : std::string();
  });
}

// A second process holding any one of the files stops a write at once, whichever write
// came before; once it lets go the next write goes through, and after each write the lock is
// free for that process again.
TEST(OwnedQueue, EveryWriteHoldsEachFileAndGivesItUp) {
  TempDir dir;
  const std::string folder = dir / "e";
  EngineStore store(EngineStoreLayout::split(folder), testing::clockAt(2026, 3, 10), "", {});
  ASSERT_EQ(writeFailure(store, "first"), "");
  std::string last = "first";
  for (const std::string file : {"/memory.db", "/raw/raw-2026-03.db"}) {
    SCOPED_TRACE(file);
    LeaseHolderProcess holder({"hold", folder + file, "--timeout", "1"});
    ASSERT_EQ(holder.readLine(), "held");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(writeFailure(store, "blocked"), kBusy);
    EXPECT_LT(secondsSince(start), 1.0);
    EXPECT_EQ(stored(store), last);
    holder.stop();
    EXPECT_EQ(holder.readLine(), "released");
    EXPECT_EQ(holder.wait(), 0);

    last = "after " + file;
    EXPECT_EQ(writeFailure(store, last), "");
    EXPECT_EQ(stored(store), last);
    LeaseHolderProcess next({"hold", folder + file, "--timeout", "0"});
    EXPECT_EQ(next.readLine(), "held");
    next.stop();
    EXPECT_EQ(next.readLine(), "released");
  }
  store.close();
}

// Writes do not open a descriptor each: the count stays flat over many writes, and closing
// the store gives every descriptor back.
TEST(OwnedQueue, WritesKeepOneDescriptorPerFile) {
  TempDir dir;
  const int before = openDescriptorCount();
  auto store = std::make_unique<EngineStore>(
      EngineStoreLayout::split(dir / "e"), testing::clockAt(2026, 3, 10), "", EngineStoreOptions{});
  ASSERT_EQ(writeFailure(*store, "0"), "");
  const int open = openDescriptorCount();
  for (int i = 1; i <= 200; ++i) ASSERT_EQ(writeFailure(*store, std::to_string(i)), "");
  EXPECT_EQ(openDescriptorCount(), open);
  EXPECT_EQ(stored(*store), "200");
  store->close();
  store.reset();
  EXPECT_EQ(openDescriptorCount(), before);
}

// After the engine day enters a new month, writes hold the new month's file and the old
// month's file (now the previous month), and nothing else.
TEST(OwnedQueue, AMonthRollMovesTheLocksToTheNewFiles) {
  TempDir dir;
  const std::string folder = dir / "e";
  auto clock = testing::clockAt(2026, 3, 31);
  EngineStore store(EngineStoreLayout::split(folder), clock, "", {});
  ASSERT_EQ(writeFailure(store, "march"), "");
  clock->set(testing::localTime(*clock, 2026, 4, 1, 4, 0));
  ASSERT_EQ(writeFailure(store, "april"), "");
  ASSERT_EQ(store.rawMonth(), "2026-04");
  // A file the store no longer has attached does not stop it.
  std::ofstream(folder + "/raw/raw-2026-01.db").close();
  struct Case {
    const char* file;
    const char* reason;
  } cases[] = {{"/raw/raw-2026-04.db", kBusy},
               {"/raw/raw-2026-03.db", kBusy},
               {"/memory.db", kBusy},
               {"/raw/raw-2026-01.db", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    LeaseHolderProcess holder({"hold", folder + c.file, "--timeout", "1"});
    ASSERT_EQ(holder.readLine(), "held");
    EXPECT_EQ(writeFailure(store, c.file), c.reason);
    holder.stop();
    EXPECT_EQ(holder.readLine(), "released");
    EXPECT_EQ(holder.wait(), 0);
  }
  store.close();
}

// A lock file removed or replaced while the store runs (with a descriptor kept from its
// last write) admits no further write through it, and nothing is written.
TEST(OwnedQueue, AChangedLockFileStopsTheRunningStore) {
  struct Case {
    const char* name;
    void (*change)(const std::string& lock);
    const char* reason;
  } cases[] = {
      {"removed", [](const std::string& lock) { ::unlink(lock.c_str()); },
       "database writer admission is unavailable"},
      {"replaced by rename",
       [](const std::string& lock) {
         std::string other = lock + ".new";
         std::ofstream(other).close();
         ::chmod(other.c_str(), 0600);
         ASSERT_EQ(::rename(other.c_str(), lock.c_str()), 0);
       },
       "database writer admission identity changed"},
      {"made readable by others", [](const std::string& lock) { ::chmod(lock.c_str(), 0644); },
       "database writer admission identity changed"},
  };
  for (const Case& c : cases) {
    for (const std::string file : {"/memory.db", "/raw/raw-2026-03.db"}) {
      SCOPED_TRACE(std::string(c.name) + " " + file);
      TempDir dir;
      const std::string folder = dir / "e";
      EngineStore store(EngineStoreLayout::split(folder), testing::clockAt(2026, 3, 10), "", {});
      ASSERT_EQ(writeFailure(store, "before"), "");
      c.change(folder + file + store::kWriteLockSuffix);
      EXPECT_EQ(writeFailure(store, "after"), c.reason);
      EXPECT_EQ(writeFailure(store, "again"), c.reason);
      EXPECT_EQ(stored(store), "before");
      EXPECT_ANY_THROW(store.close());
    }
  }
}

}  // namespace
}  // namespace tavrel::engine
