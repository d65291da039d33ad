// The raw import against a live writer process (tavrel-test-capture-writer) that appends,
// leaves lines half written, truncates and replaces run files between imports and during a
// read.
#include <gtest/gtest.h>

#include "ingest/capture/capture_test_support.h"
#include "ingest/capture/native_import.h"
#include "ingest/ingest_errors.h"
#include "store/ownership/write_lease_test_support.h"

namespace tavrel::ingest {
namespace {

using store::testing::LeaseHolderProcess;
using testing::CaptureFixture;
using testing::writeFile;

std::string writerPath() {
  return std::string(TAVREL_BINARY_DIR) + "/tests/tavrel-test-capture-writer";
}

TEST(LiveWriterTest, ImportFollowsAWritingCapture) {
  CaptureFixture f;
  const std::string folder = f.runs + "/r1";
  writeFile(f.dir / "script",
            "line clicks.jsonl {\"t\": 1, \"x\": 1, \"y\": 1, \"note\": \"first\"}\n"
            "part clicks.jsonl {\"t\": 2,\n"
            "pause\n"
            "line clicks.jsonl  \"x\": 1, \"y\": 1}\n"
            "pause\n"
            "truncate clicks.jsonl 0\n"
            "line clicks.jsonl {\"t\": 3}\n"
            "pause\n");
  LeaseHolderProcess writer(writerPath(), {folder, f.dir / "script"});
  ASSERT_EQ(writer.readLine(), "paused");
  IngestStats stats;
  RawImport::RunRows rows = f.importOnce(folder, stats);
  EXPECT_EQ(rows.cursors.at(0).lines, 1);
  EXPECT_TRUE(rows.more);  // a half-written line waits
  writer.stop();
  ASSERT_EQ(writer.readLine(), "paused");
  rows = f.importOnce(folder, stats);
  EXPECT_EQ(rows.cursors.at(0).lines, 2);
  EXPECT_FALSE(rows.more);
  writer.stop();
  ASSERT_EQ(writer.readLine(), "paused");
  rows = f.importOnce(folder, stats);  // shrunk: read again from the start
  EXPECT_EQ(rows.cursors.at(0).lines, 1);
  EXPECT_EQ(rows.cursors.at(0).offset, 9);
  EXPECT_EQ(f.count("clicks"), 2);
  writer.stop();
  EXPECT_EQ(writer.readLine(), "done");
  EXPECT_EQ(writer.wait(), 0);
}

TEST(LiveWriterTest, ReplacementDuringAHandleReadIsRefused) {
  CaptureFixture f;
  const std::string folder = f.runs + "/r1";
  writeFile(f.dir / "script",
            "line blocks.jsonl {\"block_id\": \"b1\", \"text\": \"x\"}\n"
            "pause\n"
            "replace blocks.jsonl\n"
            "pause\n");
  LeaseHolderProcess writer(writerPath(), {folder, f.dir / "script"});
  ASSERT_EQ(writer.readLine(), "paused");
  f.importer->nativeReadEvent = [&](const std::string&, const std::string& event) {
    if (event != "chunk") return;
    writer.stop();  // the writer replaces the file while the read holds the old one
    ASSERT_EQ(writer.readLine(), "paused");
  };
  IngestStats stats;
  std::shared_ptr<RawImport::NativeRun> run = nativeRunStart(*f.importer, folder, stats);
  try {
    nativeRunStep(*f.importer, run, nullptr);
    FAIL();
  } catch (const IngestError& e) {
    EXPECT_EQ(e.text(), "native raw input changed during read");
  }
  writer.stop();
  EXPECT_EQ(writer.readLine(), "done");
}

}  // namespace
}  // namespace tavrel::ingest
