#include "ingest/capture/run_redaction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "engine-store/engine_store_test_support.h"
#include "ingest/capture/capture_test_support.h"
#include "ingest/ingest_errors.h"

namespace tavrel::ingest {
namespace {

using engine::testing::TempDir;
using testing::writeFile;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string spaces(const std::string& line) { return std::string(line.size(), ' '); }

TEST(RunRedactionTest, BlanksChosenLinesInPlace) {
  TempDir dir;
  const std::string run = dir / "r1";
  ::mkdir(run.c_str(), 0700);
  const std::string s1 = R"({"id": "s1", "t_start": 1})", s2 = R"({"id": "s2"})",
                    sid = R"({"id": null, "sid": "s1"})", end = R"({"end": "s1", "t_end": 2})",
                    other = R"({"id": "s3", "end": "s1"})";
  writeFile(run + "/snapshots.jsonl",
            s1 + "\n" + s2 + "\n" + sid + "\n" + end + "\n" + other + "\n" + s1);
  const std::string b1 = R"({"block_id": "b1", "text": "secret"})";
  writeFile(run + "/blocks.jsonl", b1 + "\n" +
                                       R"({"block_id": 7})"
                                       "\n");
  writeFile(run + "/clicks.jsonl", "\nnot json\n{\"t\": 3}\n");
  const std::string snap = R"({"ev": "snap", "id": "s1"})", alert = R"({"ev": "alert", "t": 4})";
  writeFile(run + "/capture.jsonl", snap + "\n" + alert + "\n" +
                                        R"({"ev": "snap", "id": "s2"})"
                                        "\n");

  RunFileErasure erasure;
  erasure.snapshots = {"s1"};
  erasure.blocks = {"b1"};
  erasure.clicks = {2, 3};
  erasure.journal = {2};
  erasure.signals = {1};  // signals.jsonl does not exist: skipped
  EXPECT_EQ(RunFiles::blank(run, erasure), 6);
  // The end marker of an erased snapshot goes with it; "sid" is no key of the records.
  EXPECT_EQ(readFile(run + "/snapshots.jsonl"),
            spaces(s1) + "\n" + s2 + "\n" + sid + "\n" + spaces(end) + "\n" + other + "\n" + s1);
  EXPECT_EQ(readFile(run + "/blocks.jsonl"), spaces(b1) + "\n" +
                                                 R"({"block_id": 7})"
                                                 "\n");
  EXPECT_EQ(readFile(run + "/clicks.jsonl"), "\nnot json\n" + spaces("{\"t\": 3}") + "\n");
  EXPECT_EQ(readFile(run + "/capture.jsonl"), spaces(snap) + "\n" + spaces(alert) + "\n" +
                                                  R"({"ev": "snap", "id": "s2"})"
                                                  "\n");

  struct stat before;
  ::stat((run + "/snapshots.jsonl").c_str(), &before);
  EXPECT_EQ(RunFiles::blank(run, erasure), 0);  // already blank
  struct stat after;
  ::stat((run + "/snapshots.jsonl").c_str(), &after);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(RunFiles::blank(run, RunFileErasure{}), 0);
  EXPECT_EQ(RunFiles::blank(dir / "missing", erasure), 0);
}

TEST(RunRedactionTest, OddAndReadOnlyFilesFailNamingThePath) {
  TempDir dir;
  const std::string run = dir / "r1";
  ::mkdir(run.c_str(), 0700);
  ASSERT_EQ(::mkfifo((run + "/blocks.jsonl").c_str(), 0600), 0);
  RunFileErasure erasure;
  erasure.blocks = {"b1"};
  EXPECT_EQ(
      [&] {
        try {
          IngestRedact::run(run, erasure);
        } catch (const IngestError& e) {
          return e;
        }
        return IngestError::malformed("<no error>");
      }(),
      IngestError::unreadable(run + "/blocks.jsonl", "not a regular file"));
  ::unlink((run + "/blocks.jsonl").c_str());
  writeFile(run + "/blocks.jsonl", R"({"block_id": "b1"})"
                                   "\n");
  ::chmod((run + "/blocks.jsonl").c_str(), 0400);
  if (::geteuid() != 0) {
    EXPECT_THROW(IngestRedact::run(run, erasure), IngestError);
  }
}

}  // namespace
}  // namespace tavrel::ingest
