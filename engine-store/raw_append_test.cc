// The raw append: its limits, routing over the months, the tombstone guard, run rows,
// cancellation, completion, admission against another process, and a writer killed at
// random points.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <random>
#include <thread>

#include "engine-store/engine_store_test_support.h"
#include "platform/uuid.h"
#include "store/ownership/write_lease_test_support.h"

namespace tavrel::engine {
namespace {

using testing::TempDir;
using testing::TestClock;

StoreRawBlock block(const std::string& id, const std::string& text,
                    StoreValue label = StoreValue()) {
  return {MaskedText::trusted(id), "line", MaskedText::trusted(text), std::move(label)};
}

StoreRawAppendRequest request(std::vector<StoreRawBlock> rows) {
  return {platform::makeUUID(), std::move(rows), std::nullopt};
}

StoreRawAppendReport append(EngineStore& store, const StoreRawAppendRequest& r) {
  auto work = store.beginRawAppend(r);
  return store.finishRawAppend(work, work->runAndClose());
}

int64_t count(EngineStore& store, const std::string& sql) {
  return store.read([&](const EngineReader& r) {
    return *r.fetchOne(StoreSQL::trusted(sql))->cells[0].intValue();
  });
}

TEST(RawAppend, LimitsAndReports) {
  TempDir dir;
  EngineStore store(EngineStoreLayout::singleFile(dir / "one.db"), testing::clockAt(2026, 3, 3), "",
                    {});
  StoreRawAppendReport empty = append(store, request({}));
  EXPECT_TRUE(empty.committed);
  EXPECT_EQ(empty.inputRows, 0);
  EXPECT_EQ(empty.insertedRows, 0);
  EXPECT_EQ(empty.payloadBytes, 0);

  std::vector<StoreRawBlock> rows;
  for (int i = 0; i < 513; ++i) rows.push_back(block("k" + std::to_string(i), "t"));
  try {
    store.beginRawAppend(request(rows));
    ADD_FAILURE() << "513 rows accepted";
  } catch (const StoreRawAppendFailure& f) {
    EXPECT_EQ(f, StoreRawAppendFailure::invalidBatch());
  }
  rows.pop_back();
  StoreRawAppendReport full = append(store, request(rows));
  EXPECT_EQ(full.insertedRows, 512);
  // A single row may be large; two rows may not pass 1 MiB; a null counts 8 bytes.
  EXPECT_EQ(append(store, request({block("big", std::string(3000000, 'a'))})).insertedRows, 1);
  // "p1" 2 + "line" 4 + a null 8, twice, and "a" 1: 29 bytes besides the long text.
  const std::string half(1048577 - 29, 'a');
  EXPECT_THROW(store.beginRawAppend(request({block("p1", half), block("p2", "a")})),
               StoreRawAppendFailure);
  EXPECT_EQ(append(store, request({block("p1", half.substr(1)), block("p2", "a")})).payloadBytes,
            1048576);
  EXPECT_EQ(count(store, "SELECT COUNT(*) FROM blocks"), 515);
  EXPECT_EQ(count(store, "SELECT COUNT(*) FROM blocks_fts WHERE blocks_fts MATCH 'aaa'"), 2);
  store.close();
}

TEST(RawAppend, MonthsTombstonesAndRuns) {
  TempDir dir;
  const std::string folder = dir / "e";
  auto clock = testing::clockAt(2026, 2, 10);
  {
    EngineStore feb(EngineStoreLayout::split(folder), clock, "", {});
    StoreRawAppendRequest r = request({block("old", "from february")});
    r.run = StoreRawAppendRequest::Run{"run-1", "/runs/1", StoreValue(100.0)};
    EXPECT_EQ(append(feb, r).insertedRows, 1);
    feb.close();
  }
  clock->set(testing::localTime(*clock, 2026, 3, 5, 12, 0));
  EngineStore store(EngineStoreLayout::split(folder), clock, "", {});
  store.forget("Secret Word");
  StoreRawAppendRequest r =
      request({block("old", "again"), block("new", "fresh"),
               block("hidden", "plain", MaskedText::trusted("my secret word"))});
  r.run = StoreRawAppendRequest::Run{"run-1", "/runs/1", StoreValue(50.0)};
  StoreRawAppendReport report = append(store, r);
  EXPECT_EQ(report.inputRows, 3);
  EXPECT_EQ(report.insertedRows, 1);
  EXPECT_EQ(count(store, "SELECT COUNT(*) FROM raw.blocks"), 1);
  EXPECT_EQ(count(store, "SELECT COUNT(*) FROM raw.runs"), 0);
  EXPECT_EQ(count(store, "SELECT CAST(t_last AS INT) FROM rawprev.runs WHERE run_id='run-1'"), 100);
  // A new run gets its row in the target; t_last only moves forward.
  r = request({block("new", "fresh")});
  r.run = StoreRawAppendRequest::Run{"run-2", "/runs/2", StoreValue(10.0)};
  EXPECT_EQ(append(store, r).insertedRows, 0);
  r.run->tLast = StoreValue(5.0);
  append(store, r);
  EXPECT_EQ(count(store, "SELECT CAST(t_last AS INT) FROM raw.runs WHERE run_id='run-2'"), 10);
  store.close();
}

TEST(RawAppend, CancellationCompletionAndRefusals) {
  TempDir dir;
  EngineStore store(EngineStoreLayout::singleFile(dir / "one.db"), testing::clockAt(2026, 3, 3), "",
                    {});
  auto work = store.beginRawAppend(request({block("a", "x")}));
  // While the append exists the store's own work is refused.
  EXPECT_THROW(store.write([](const EngineWriter&) {}), StoreCheckpointFailure);
  EXPECT_THROW(store.close(), StoreCheckpointFailure);
  EXPECT_THROW(store.beginRawAppend(request({})), StoreCheckpointFailure);
  work->requestCancellation();
  StoreRawAppendOutcome outcome = work->runAndClose();
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(*outcome.failure, StoreRawAppendFailure::cancelled());
  EXPECT_EQ(outcome.report.inputRows, 1);
  EXPECT_GT(outcome.report.payloadBytes, 0);
  EXPECT_EQ(outcome.report.insertedRows, 0);
  EXPECT_THROW(store.finishRawAppend(work, outcome), StoreRawAppendFailure);
  // A second run of one work is refused; the first outcome is the one finish takes.
  auto twice = store.beginRawAppend(request({block("b", "y")}));
  StoreRawAppendOutcome first = twice->runAndClose();
  StoreRawAppendOutcome second = twice->runAndClose();
  EXPECT_EQ(*second.failure, StoreRawAppendFailure::invalidCompletion());
  EXPECT_THROW(store.finishRawAppend(twice, second), StoreRawAppendFailure);
  EXPECT_EQ(store.finishRawAppend(twice, first).insertedRows, 1);
  store.close();
}

TEST(RawAppend, ReadOnlyAndMemoryStoresRefuse) {
  TempDir dir;
  {
    EngineStore s(EngineStoreLayout::singleFile(dir / "one.db"), testing::clockAt(2026, 3, 3), "",
                  {});
    s.close();
  }
  EngineStoreOptions ro;
  ro.readOnly = true;
  EngineStore reader(EngineStoreLayout::singleFile(dir / "one.db"), testing::clockAt(2026, 3, 3),
                     "", ro);
  EXPECT_THROW(reader.beginRawAppend(request({})), EngineStoreError);
  reader.close();
  EngineStore memory(EngineStoreLayout::inMemory(), testing::clockAt(2026, 3, 3), "", {});
  try {
    memory.beginRawAppend(request({}));
    ADD_FAILURE();
  } catch (const StoreRawAppendFailure& f) {
    EXPECT_EQ(f.text(), "raw append requires file ownership");
  }
  memory.close();
}

TEST(RawAppend, NeverWaitsForAnotherProcess) {
  TempDir dir;
  const std::string folder = dir / "e";
  auto clock = testing::clockAt(2026, 3, 3);
  EngineStore store(EngineStoreLayout::split(folder), clock, "", {});
  store::testing::LeaseHolderProcess holder({"hold", folder + "/raw/raw-2026-03.db"});
  ASSERT_EQ(holder.readLine(), "held");
  auto start = std::chrono::steady_clock::now();
  try {
    store.beginRawAppend(request({block("a", "x")}));
    ADD_FAILURE() << "admitted while another process holds the file";
  } catch (const store::StoreOwnershipError& e) {
    EXPECT_EQ(e.reason(), "another Tavrel write or checkpoint is still running; try again");
  }
  try {
    store.write([](const EngineWriter& w) { w.metaSet("k", "v"); });
    ADD_FAILURE();
  } catch (const store::StoreOwnershipError& e) {
    EXPECT_EQ(e.reason(), "another Tavrel write or checkpoint is still running; try again");
  }
  EXPECT_LT(store::testing::secondsSince(start), 1.0);
  holder.stop();
  EXPECT_EQ(holder.readLine(), "released");
  holder.wait();
  EXPECT_EQ(append(store, request({block("a", "x")})).insertedRows, 1);
  store.close();
}

// A writer process killed at random points: the file passes integrity_check, every batch it
// reported committed is there whole, and the batch it was killed in is absent or whole.
TEST(RawAppend, KilledWriterLeavesWholeBatches) {
  TempDir dir;
  const std::string path = dir / "one.db";
  {
    EngineStore s(EngineStoreLayout::singleFile(path), testing::clockAt(2026, 3, 3), "", {});
    s.close();
  }
  const std::string program =
      std::string(TAVREL_BINARY_DIR) + "/tests/tavrel-test-raw-append-writer";
  constexpr int kRows = 40;
  std::mt19937 random(20261217);
  int64_t nextBatch = 0;
  std::set<int64_t> reported;
  for (int run = 0; run < 200; ++run) {
    const int64_t first = nextBatch;
    store::testing::LeaseHolderProcess writer(program,
                                              {path, std::to_string(first), std::to_string(kRows)});
    // Wait for some committed batches (or none), then kill at a random moment.
    int wanted = static_cast<int>(random() % 3);
    for (int i = 0; i < wanted; ++i) {
      std::string line = writer.readLine(20);
      ASSERT_EQ(line.rfind("committed ", 0), 0u) << line;
      reported.insert(std::stoll(line.substr(10)));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    writer.killHard();
    for (std::string line; !(line = writer.readLine(0.05)).empty();) {
      if (line.rfind("committed ", 0) == 0) reported.insert(std::stoll(line.substr(10)));
    }
    nextBatch = first + 1000;
  }
  EngineStoreOptions ro;
  ro.readOnly = true;
  EngineStore store(EngineStoreLayout::singleFile(path), testing::clockAt(2026, 3, 3), "", ro);
  store.read([&](const EngineReader& r) {
    EXPECT_EQ(r.fetchOne("PRAGMA integrity_check")->string("integrity_check"), "ok");
    std::map<std::string, int64_t> perBatch;
    for (const StoreRow& row : r.fetchAll("SELECT block_id FROM blocks")) {
      std::string id = *row.string("block_id");
      perBatch[id.substr(0, id.find('-'))] += 1;
    }
    for (const auto& [batch, n] : perBatch) EXPECT_EQ(n, kRows) << batch;
    for (int64_t b : reported) EXPECT_EQ(perBatch["b" + std::to_string(b)], kRows) << b;
  });
  store.close();
}

}  // namespace
}  // namespace tavrel::engine
