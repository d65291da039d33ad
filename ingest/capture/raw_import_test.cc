#include "ingest/capture/raw_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ingest/capture/capture_test_support.h"
#include "ingest/ingest_errors.h"

namespace tavrel::ingest {
namespace {

using testing::appendFile;
using testing::CaptureFixture;
using testing::writeFile;

std::string lines(int from, int to, const std::string& file = "clicks") {
  std::string out;
  for (int i = from; i <= to; ++i) {
    out += file == "clicks" ? R"({"t": )" + std::to_string(i) + R"(, "x": 1, "y": 2})" + "\n"
                            : R"({"t": )" + std::to_string(i) + R"(, "kind": "idle"})" + "\n";
  }
  return out;
}

IngestError importError(CaptureFixture& f, const std::string& folder, bool singleFile = false) {
  IngestStats stats;
  try {
    f.importOnce(folder, stats, singleFile);
  } catch (const IngestError& e) {
    return e;
  }
  return IngestError::malformed("<no error>");
}

// The edge cases of reading run files, each on real files in a fresh store.
TEST(RawImportTest, ReadsCompleteLinesFromCursors) {
  {
    SCOPED_TRACE("a folder without files: only its runs row");
    CaptureFixture f;
    IngestStats stats;
    RawImport::RunRows rows = f.importOnce(f.run("r1"), stats);
    EXPECT_EQ(rows, (RawImport::RunRows{"r1", {}, false}));
    EXPECT_EQ(f.count("runs"), 1);
  }
  {
    SCOPED_TRACE("a partial last line waits for its line feed");
    CaptureFixture f;
    std::string folder = f.run("r1");
    writeFile(folder + "/clicks.jsonl", lines(1, 3) + R"({"t": 4)");
    IngestStats stats;
    RawImport::RunRows rows = f.importOnce(folder, stats);
    const int64_t third = static_cast<int64_t>(lines(1, 3).size());
    EXPECT_EQ(rows.cursors,
              (std::vector<RawImport::Cursor>{{"r1/clicks.jsonl", third, 3, third + 7, 0}}));
    EXPECT_TRUE(rows.more);
    rows = f.importOnce(folder, stats);
    EXPECT_FALSE(rows.more);
    EXPECT_EQ(rows.cursors[0].offset, third);
    appendFile(folder + "/clicks.jsonl", "}\n");
    rows = f.importOnce(folder, stats);
    EXPECT_EQ(rows.cursors[0].lines, 4);
    EXPECT_EQ(f.count("clicks"), 4);
    EXPECT_EQ(stats.counts().at("clicks.jsonl"), 4);
  }
  {
    SCOPED_TRACE("600 lines: 512, then 88");
    CaptureFixture f;
    std::string folder = f.run("r1");
    writeFile(folder + "/signals.jsonl", lines(1, 600, "signals"));
    IngestStats stats;
    RawImport::RunRows rows = f.importOnce(folder, stats);
    EXPECT_EQ(rows.cursors[0].lines, 512);
    EXPECT_TRUE(rows.more);
    rows = f.importOnce(folder, stats);
    EXPECT_EQ(rows.cursors[0].lines, 600);
    EXPECT_FALSE(rows.more);
    EXPECT_EQ(stats.counts().at("signals.jsonl"), 600);
    IngestStats again;
    f.importOnce(folder, again);  // re-import from the saved cursor: nothing new
    EXPECT_EQ(again.counts().at("signals.jsonl"), 0);
  }
  {
    SCOPED_TRACE("bad lines are numbered and counted");
    CaptureFixture f;
    std::string folder = f.run("r1");
    writeFile(folder + "/clicks.jsonl", "\nplain words\n" + lines(3, 3));
    IngestStats stats;
    RawImport::RunRows rows = f.importOnce(folder, stats);
    EXPECT_EQ(rows.cursors[0].bad, 2);
    EXPECT_EQ(stats.counts().at("bad_lines"), 2);
    EXPECT_EQ(f.dump().find("seq=3"), f.dump().find("seq="));
    f.importOnce(folder, stats);
    EXPECT_EQ(f.store->read([](const engine::EngineReader& r) {
      return r.fetchOne("SELECT bad_lines FROM import_files")->int_("bad_lines");
    }),
              2);
  }
  {
    SCOPED_TRACE("truncation to 0 resets the cursor");
    CaptureFixture f;
    std::string folder = f.run("r1");
    writeFile(folder + "/clicks.jsonl", lines(1, 5));
    IngestStats stats;
    f.importOnce(folder, stats);
    ASSERT_EQ(::truncate((folder + "/clicks.jsonl").c_str(), 0), 0);
    RawImport::RunRows rows = f.importOnce(folder, stats);
    EXPECT_EQ(rows.cursors, (std::vector<RawImport::Cursor>{{"r1/clicks.jsonl", 0, 0, 0, 0}}));
  }
  {
    SCOPED_TRACE("lines imported again without saved cursors insert nothing");
    CaptureFixture f;
    std::string folder = f.run("r1");
    writeFile(folder + "/clicks.jsonl", lines(1, 2));
    IngestStats first, second;
    f.importOnce(folder, first, false, false);
    f.importOnce(folder, second, false, false);
    EXPECT_EQ(first.counts().at("clicks.jsonl"), 2);
    EXPECT_EQ(second.counts().at("clicks.jsonl"), 0);
  }
}

TEST(RawImportTest, RecordsBecomeRows) {
  CaptureFixture f;
  std::string folder = f.run("r1");
  writeFile(folder + "/capture.jsonl",
            R"({"ev": "start", "t": 100.5, "trusted": true, "resume": false})"
            "\n"
            R"({"ev": "snap", "t": 101, "id": "s1"})"
            "\n"
            R"({"ev": "stop", "t": 102, "reason": "quit"})"
            "\n"
            R"({"t": 0, "t_start": 7})"
            "\n");
  writeFile(folder + "/signals.jsonl", R"({"t": 5, "kind": "idle", "state": "on", "pid": 7})"
                                       "\n"
                                       R"({"t_start": 9})"
                                       "\n");
  writeFile(folder + "/blocks.jsonl", R"({"block_id": "b1", "kind": "input", "text": "hi"})"
                                      "\n");
  writeFile(folder + "/snapshots.jsonl",
            R"({"id": "s1", "t_start": 50, "app": {"bundle_id": "com.x", "name": "X"},)"
            R"( "window": {"title": "T", "frontmost": false}, "win_key": 2.5,)"
            R"( "focus": {"editable": 1, "block_id": "b1"}, "cost": {"ms": 12.5}, "delta": null,)"
            R"( "block_ids": ["b0", "b1"], "flags": {"1": ["live", "ocr", "live"]},)"
            R"( "excluded": true})"
            "\n"
            R"({"id": "s1", "t_start": 51})"
            "\n"
            R"({"end": "s1", "t_end": 60})"
            "\n");
  IngestStats stats;
  f.importOnce(folder, stats);
  EXPECT_EQ(stats.counts().at("snapshots.jsonl"), 1);
  EXPECT_EQ(stats.counts().at("capture.jsonl"), 2);  // start and stop; snap is not journalled
  const std::string dump = f.dump();
  for (const char* expected :
       {"run_id='r1' dir='r1' t_start=100.500000r t_last=102.000000r trusted=1 t_stop=102.000000r "
        "stop_reason='quit'",
        "seq=1 t=100.500000r ev='start' data='{\"resume\":false,\"trusted\":true}'",
        "seq=1 t=5.000000r kind='idle' state='on' data='{\"pid\":7}'",
        "id='s1' run_id='r1' t_start=50.000000r t_end=60.000000r trigger=NULL bundle_id='com.x' "
        "app_name='X' title='T' url=NULL doc_path=NULL frontmost=0 screen=NULL frame='null' "
        "win_key='r1/2.5' focus_block='b1' focus_role=NULL focus_label=NULL focus_editable=1 "
        "selection_text=NULL selected_ids='[]' scroll=NULL quality=NULL cost_ms=12.500000r "
        "cost='{\"ms\":12.5}' n_blocks=2 delta_prev=NULL delta=NULL",
        "url_key=NULL sub_key=NULL sub_from=NULL excluded='yes'",
        "snapshot_id='s1' pos=0 block_id='b0' flags=NULL",
        "snapshot_id='s1' pos=1 block_id='b1' flags='alert,ocr'",
        "block_id='b1' kind='input' text='hi' label=NULL"}) {
    EXPECT_NE(dump.find(expected), std::string::npos) << expected << "\n" << dump;
  }
}

TEST(RawImportTest, MalformedRecordsRollTheStepBack) {
  struct Case {
    const char* file;
    std::string line;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{
           {"clicks.jsonl", "[1]",
            "malformed input: r1/clicks.jsonl:2: a line that is not a JSON object"},
           {"blocks.jsonl", R"({"kind": "x"})", "malformed input: r1/blocks.jsonl:2: no block_id"},
           {"clicks.jsonl", R"({"hit": [1]})", "malformed input: hit is not a dict"},
           {"clicks.jsonl", R"({"t": "soon"})", "malformed input: a time that is not a number"},
           {"signals.jsonl", R"({"kind": {"a": 1}})",
            "malformed input: a list or dict where the importer binds a value"},
           {"snapshots.jsonl", R"({"id": "s", "block_ids": "b"})",
            "malformed input: block_ids is not a list"},
           {"snapshots.jsonl", R"({"id": "s", "win_key": []})",
            "malformed input: str() of a list or dict"},
           {"snapshots.jsonl", R"({"id": "s", "block_ids": ["b"], "flags": {"0": true}})",
            "malformed input: a block flag that is not text"},
           {"clicks.jsonl", std::string("{\0}\0", 4),
            "r1/clicks.jsonl:2: JSON PyJSON can't hold: "},
       }) {
    CaptureFixture f;
    std::string folder = f.run("r1");
    writeFile(folder + "/" + c.file,
              std::string(R"({"t": 1, "block_id": "a", "id": "a"})") + "\n" + c.line + "\n");
    std::string description = importError(f, folder).description();
    EXPECT_EQ(description.rfind(c.error, 0), 0u) << description;
    EXPECT_EQ(f.count("runs"), 0) << c.line;
    EXPECT_EQ(f.store->read([](const engine::EngineReader& r) {
      return r.fetchOne("SELECT COUNT(*) AS n FROM import_files")->int_("n");
    }),
              0);
  }
}

// Odd files under a run file's name: refused at once, never waited on.
TEST(RawImportTest, OddFilesAreRefused) {
  CaptureFixture f;
  std::string folder = f.run("r1");
  ASSERT_EQ(::mkfifo((folder + "/blocks.jsonl").c_str(), 0600), 0);
  EXPECT_EQ(importError(f, folder),
            IngestError::unreadable(folder + "/blocks.jsonl", "not a regular file"));
  EXPECT_EQ(importError(f, folder, true).description(),
            "malformed input: native raw input is not a readable regular file");
  ::unlink((folder + "/blocks.jsonl").c_str());
  ::mkdir((folder + "/blocks.jsonl").c_str(), 0700);
  EXPECT_EQ(importError(f, folder),
            IngestError::unreadable(folder + "/blocks.jsonl", "not a regular file"));
  ::rmdir((folder + "/blocks.jsonl").c_str());
  ASSERT_EQ(::symlink((folder + "/nowhere").c_str(), (folder + "/blocks.jsonl").c_str()), 0);
  IngestStats stats;
  EXPECT_EQ(f.importOnce(folder, stats).cursors.size(), 0u);  // a dangling link is no file
}

// A line longer than the bound is streamed past as one bad line; an unterminated tail that
// long is left unread without more work reported.
TEST(RawImportTest, OverlongLinesAreNotHeld) {
  CaptureFixture f;
  std::string folder = f.run("r1");
  const std::string huge = "{\"note\": \"" + std::string(RawImport::maxLineBytes + 10, 'x');
  writeFile(folder + "/clicks.jsonl", huge + "\"}\n" + lines(2, 2) + huge);
  IngestStats stats;
  RawImport::RunRows rows = f.importOnce(folder, stats);
  EXPECT_EQ(rows.cursors[0].bad, 1);
  EXPECT_EQ(rows.cursors[0].lines, 1);
  EXPECT_TRUE(rows.more);
  rows = f.importOnce(folder, stats);
  EXPECT_EQ(rows.cursors[0].lines, 2);
  EXPECT_TRUE(rows.more);  // it stopped before the incomplete tail
  rows = f.importOnce(folder, stats);
  EXPECT_EQ(rows.cursors[0].lines, 2);
  EXPECT_FALSE(rows.more);
  EXPECT_EQ(f.count("clicks"), 1);
}

TEST(RawImportTest, NativeReadsEqualStagedAndNoticeReplacement) {
  CaptureFixture staged("staged"), native("native");
  for (CaptureFixture* f : {&staged, &native}) {
    std::string folder = f->run("r1");
    writeFile(folder + "/clicks.jsonl", lines(1, 700) + "{\"t\": 1");
    writeFile(folder + "/signals.jsonl", lines(1, 3, "signals"));
    writeFile(folder + "/capture.jsonl", R"({"ev": "alert", "t": 3, "id": "s1", "text": "x"})"
                                         "\n");
    IngestStats stats;
    while (f->importOnce(folder, stats, f == &native).more) {
    }
  }
  EXPECT_EQ(staged.dump(), native.dump());

  CaptureFixture f;
  std::string folder = f.run("r1");
  writeFile(folder + "/clicks.jsonl", lines(1, 3));
  writeFile(folder + "/other", lines(1, 4));
  f.importer->nativeReadEvent = [&](const std::string&, const std::string& event) {
    if (event == "chunk") ::rename((folder + "/other").c_str(), (folder + "/clicks.jsonl").c_str());
  };
  EXPECT_EQ(importError(f, folder, true).description(),
            "malformed input: native raw input changed during read");
  EXPECT_EQ(f.count("clicks"), 0);
}

TEST(RawImportTest, LaterTimes) {
  using engine::PyJSON;
  EXPECT_EQ(RawImport::later(std::nullopt, PyJSON(5)), PyJSON(5));
  EXPECT_EQ(RawImport::later(PyJSON(5), PyJSON(9.0)), PyJSON(9.0));
  EXPECT_EQ(RawImport::later(PyJSON(9), PyJSON(5)), PyJSON(9));
  EXPECT_EQ(RawImport::later(PyJSON(5), PyJSON(5.0)), PyJSON(5));
  EXPECT_EQ(RawImport::later(PyJSON(0), PyJSON(true)), PyJSON(true));
  EXPECT_THROW(RawImport::later(PyJSON(1), PyJSON("x")), IngestError);
}

}  // namespace
}  // namespace tavrel::ingest
