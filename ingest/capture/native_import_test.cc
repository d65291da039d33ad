#include "ingest/capture/native_import.h"

#include <gtest/gtest.h>

#include "ingest/capture/capture_test_support.h"
#include "ingest/ingest_errors.h"

namespace tavrel::ingest {
namespace {

using testing::CaptureFixture;
using testing::writeFile;

void merge(IngestStats& into, const IngestStats& from) {
  for (const auto& [name, n] : from.counts()) into.add(name, n);
}

struct NativeTrace {
  std::vector<size_t> batchRows;  // rows of each prepared batch, in order
  int steps = 0;
  bool skipped = false;
};

// Drives one run through the native path as the ingest pass does, committing each batch
// with the store's raw append.
NativeTrace importNative(CaptureFixture& f, const std::string& folder, IngestStats& stats) {
  NativeTrace trace;
  std::shared_ptr<RawImport::NativeRun> run = nativeRunStart(*f.importer, folder, stats);
  trace.skipped = run == nullptr;
  while (run && run->fileIndex < 5) {
    RawImport::NativeStep step = nativeRunStep(*f.importer, run, nullptr);
    ++trace.steps;
    if (step.append) {
      trace.batchRows.push_back(step.append->write.rows.size());
      auto work = f.store->beginRawAppend(step.append->write);
      engine::StoreRawAppendReport report = f.store->finishRawAppend(work, work->runAndClose());
      EXPECT_TRUE(report.committed);
      merge(stats, nativeBlocksCommitted(*f.importer, *step.append, report.insertedRows));
    } else {
      merge(stats, *step.imported);
    }
    nativeRunNote(*f.importer, *run);
  }
  return trace;
}

std::string blockLines(int n, const std::string& text = "x") {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    out += R"({"block_id": "b)" + std::to_string(i) + R"(", "kind": "text", "text": ")" + text +
           R"(", "t": )" + std::to_string(i) + "}\n";
  }
  return out;
}

void writeRun(const std::string& folder) {
  writeFile(folder + "/blocks.jsonl", blockLines(1000));
  writeFile(folder + "/snapshots.jsonl",
            R"({"id": "s1", "t_start": 3, "block_ids": ["b1", "b2"], "window": {"title": "T"}})"
            "\n");
  writeFile(folder + "/clicks.jsonl", R"({"t": 4, "x": 1.5, "y": 2})"
                                      "\n"
                                      "oops\n");
  writeFile(folder + "/capture.jsonl", R"({"ev": "start", "t": 1, "trusted": 1})"
                                       "\n");
}

TEST(NativeImportTest, GivesTheStagedTablesInBatches) {
  CaptureFixture staged("staged"), native("native");
  writeRun(staged.run("r1"));
  writeRun(native.run("r1"));
  IngestStats stagedStats, nativeStats;
  while (staged.importOnce(staged.runs + "/r1", stagedStats).more) {
  }
  NativeTrace trace = importNative(native, native.runs + "/r1", nativeStats);
  EXPECT_EQ(trace.batchRows, (std::vector<size_t>{512, 488}));
  EXPECT_EQ(staged.dump(), native.dump());
  EXPECT_EQ(stagedStats.counts(), nativeStats.counts());
  EXPECT_EQ(nativeStats.counts().at("blocks.jsonl"), 1000);
  EXPECT_EQ(nativeStats.counts().at("bad_lines"), 1);
}

TEST(NativeImportTest, EmptyRunsBigBlocksAndTheMemo) {
  CaptureFixture f;
  f.importer->runMemo = std::make_shared<ScreenRunMemo>(true);
  f.runMemoBegin();
  std::string empty = f.run("r0");
  IngestStats stats;
  NativeTrace trace = importNative(f, empty, stats);
  EXPECT_EQ(trace.batchRows, (std::vector<size_t>{0}));
  EXPECT_EQ(f.count("runs"), 1);
  EXPECT_TRUE(importNative(f, empty, stats).skipped);

  std::string folder = f.run("r1");
  writeFile(folder + "/blocks.jsonl",
            blockLines(1, std::string(2000000, 'y')) + blockLines(2).substr(blockLines(1).size()));
  trace = importNative(f, folder, stats);
  EXPECT_EQ(trace.batchRows, (std::vector<size_t>{1, 1}));
  const int64_t calls = f.importer->runMemo->metadataStatCalls();
  IngestStats again;
  EXPECT_TRUE(importNative(f, folder, again).skipped);
  EXPECT_EQ(f.importer->runMemo->metadataStatCalls() - calls, 5);
  EXPECT_EQ(again.counts(),
            (std::map<std::string, int64_t>{{"bad_lines", 0}, {"blocks.jsonl", 0}}));
  testing::appendFile(folder + "/blocks.jsonl", blockLines(3).substr(blockLines(2).size()));
  trace = importNative(f, folder, again);
  EXPECT_EQ(trace.batchRows, (std::vector<size_t>{1}));
}

TEST(NativeImportTest, RejectedCursorStopsAnUnfinishedRun) {
  CaptureFixture f;
  std::string folder = f.run("r1");
  writeFile(folder + "/blocks.jsonl", blockLines(600));
  IngestStats stats;
  std::shared_ptr<RawImport::NativeRun> run = nativeRunStart(*f.importer, folder, stats);
  RawImport::NativeStep step = nativeRunStep(*f.importer, run, nullptr);
  ASSERT_TRUE(step.append);
  auto work = f.store->beginRawAppend(step.append->write);
  engine::StoreRawAppendReport report = f.store->finishRawAppend(work, work->runAndClose());
  // Another writer moves the cursor as soon as it is saved.
  f.importer->afterRawCommit = [&](const std::string&) {
    f.store->write([](const engine::EngineWriter& w) {
      w.execute(
          "CREATE TRIGGER IF NOT EXISTS moved AFTER INSERT ON import_files BEGIN "
          "UPDATE import_files SET offset = offset + 1; END");
    });
  };
  try {
    nativeBlocksCommitted(*f.importer, *step.append, report.insertedRows);
    FAIL();
  } catch (const IngestError& e) {
    EXPECT_EQ(e.text(), "import cursor was rejected; refusing the unfinished run");
  }
}

}  // namespace
}  // namespace tavrel::ingest
