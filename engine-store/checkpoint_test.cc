// The checkpoint work: a run over every file, debt after a failure, cancellation, a second
// run, and a reader that keeps a file unresolved.
#include "engine-store/checkpoint.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "engine-store/engine_store_test_support.h"

namespace tavrel::engine {
namespace {

using testing::TempDir;

std::shared_ptr<testing::TestClock> march() {
  auto c = std::make_shared<testing::TestClock>(0, "Europe/Berlin");
  c->set(testing::localTime(*c, 2026, 3, 10, 12, 0));
  return c;
}

TEST(Checkpoint, RunsRawFilesFirstAndReports) {
  TempDir dir;
  EngineStore store(EngineStoreLayout::split(dir / "e"), march(), "", {});
  store.write([](const EngineWriter& w) { w.metaSet("k", "v"); });
  std::vector<std::string> events;
  store.connection().checkpointHooks = [&](const std::string& e, const std::string& f) {
    events.push_back(e + " " + f);
  };
  auto work = store.beginCheckpoint(StoreCheckpointReason::threshold);
  EXPECT_THROW(store.write([](const EngineWriter&) {}), StoreCheckpointFailure);
  EXPECT_NO_THROW(store.read([](const EngineReader&) {}));
  StoreCheckpointReport report = store.finishCheckpoint(work, work->runAndClose());
  ASSERT_EQ(report.files.size(), 2u);
  EXPECT_EQ(report.files[0].file, "raw-2026-03.db");
  EXPECT_EQ(report.files[1].file, "memory.db");
  for (const auto& f : report.files) {
    EXPECT_NE(f.disposition, StoreCheckpointDisposition::unresolved) << f.file;
  }
  EXPECT_EQ(events.front(), "before_open raw-2026-03.db");
  EXPECT_EQ(events.back(), "before_close raw-2026-03.db");
  EXPECT_NE(report.phases.front().json().find("\"phase\":\"permit\""), std::string::npos);
  store.write([](const EngineWriter& w) { w.metaSet("k", "w"); });
  store.close();
}

TEST(Checkpoint, CancelledWorkLeavesDebtUntilARecovery) {
  TempDir dir;
  EngineStore store(EngineStoreLayout::singleFile(dir / "one.db"), march(), "", {});
  auto work = store.beginCheckpoint(StoreCheckpointReason::threshold);
  work->requestCancellation();
  StoreCheckpointOutcome outcome = work->runAndClose();
  EXPECT_TRUE(outcome.report.phases.empty());
  EXPECT_THROW(store.finishCheckpoint(work, outcome), StoreCheckpointFailure);
  try {
    store.write([](const EngineWriter&) {});
    ADD_FAILURE();
  } catch (const StoreCheckpointFailure& f) {
    EXPECT_EQ(f, StoreCheckpointFailure::debtUnresolved());
  }
  EXPECT_THROW(store.beginCheckpoint(StoreCheckpointReason::threshold), StoreCheckpointFailure);
  auto recovery = store.beginCheckpoint(StoreCheckpointReason::recovery);
  StoreCheckpointOutcome first = recovery->runAndClose();
  StoreCheckpointOutcome second = recovery->runAndClose();
  EXPECT_EQ(*second.failure, StoreCheckpointFailure::invalidCompletion());
  EXPECT_THROW(store.finishCheckpoint(recovery, second), StoreCheckpointFailure);
  store.finishCheckpoint(recovery, first);
  EXPECT_NO_THROW(store.write([](const EngineWriter& w) { w.metaSet("k", "v"); }));
  store.close();
}

TEST(Checkpoint, ReaderKeepsAFileUnresolved) {
  TempDir dir;
  EngineStore store(EngineStoreLayout::singleFile(dir / "one.db"), march(), "", {});
  store.write([](const EngineWriter& w) { w.metaSet("k", "v"); });
  sqlite3* reader = nullptr;
  sqlite3_open_v2((dir / "one.db").c_str(), &reader, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM meta;", nullptr, nullptr, nullptr);
  store.write([](const EngineWriter& w) { w.metaSet("k", "w"); });
  auto work = store.beginCheckpoint(StoreCheckpointReason::threshold);
  StoreCheckpointOutcome outcome = work->runAndClose();
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(*outcome.failure, StoreCheckpointFailure::debtUnresolved());
  ASSERT_EQ(outcome.report.files.size(), 3u);
  EXPECT_EQ(outcome.report.files[2].attempts, 3);
  EXPECT_THROW(store.finishCheckpoint(work, outcome), StoreCheckpointFailure);
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  auto again = store.beginCheckpoint(StoreCheckpointReason::lifecycle);
  EXPECT_NO_THROW(store.finishCheckpoint(again, again->runAndClose()));
  // Read-only and in-memory stores have nothing to checkpoint.
  EngineStore memory(EngineStoreLayout::inMemory(), march(), "", {});
  EXPECT_THROW(memory.beginCheckpoint(StoreCheckpointReason::initial), StoreCheckpointFailure);
  memory.close();
  store.close();
}

}  // namespace
}  // namespace tavrel::engine
