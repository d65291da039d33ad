#include "ingest/capture/resumes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine-store/meta_keys.h"
#include "ingest/capture/capture_test_support.h"
#include "ingest/capture/ingest_files.h"
#include "ingest/ingest_errors.h"

namespace tavrel::ingest {
namespace {

using engine::StoreRow;
using engine::StoreValue;
using testing::appendFile;
using testing::CaptureFixture;
using testing::writeFile;

std::string resumeSnap(const std::string& id, double t0, double t1, const std::string& win,
                       const std::string& extra = "") {
  return R"({"id": ")" + id + R"(", "t_start": )" + std::to_string(t0) + R"(, "t_end": )" +
         std::to_string(t1) + R"(, "win_key": ")" + win +
         R"(", "app": {"bundle_id": "com.x"}, "window": {"frontmost": true}, "block_ids": ["b1", "b2"], "quality": "ax")" +
         extra + "}\n";
}

// Window W has s1 from 10 to `s1End`; line 7 is a snap of W that wrote nothing at 25; a front
// of V follows at 30; the capture stops at 40.
void writeResumeRun(const std::string& folder, double s1End = 20.0, bool resumed = false,
                    bool stop = true) {
  writeFile(folder + "/blocks.jsonl", R"({"block_id": "b1", "kind": "text", "text": "one"})"
                                      "\n"
                                      R"({"block_id": "b2", "kind": "text", "text": "two"})"
                                      "\n");
  writeFile(folder + "/snapshots.jsonl",
            resumeSnap("s1", 10.0, s1End, "W") + resumeSnap("s2", 30.0, 35.0, "V"));
  std::string capture =
      std::string(R"({"ev": "start", "t": 1, "resume": )") + (resumed ? "true" : "false") + "}\n";
  capture += R"({"ev": "note", "t": 2})"
             "\n";
  capture +=
      R"({"ev": "snap", "frontmost": true, "written": true, "id": "s1", "t": 10, "win_key": "W"})"
      "\n";
  capture += "not json \"ev\": \"snap\"\n";
  capture += R"({"ev": "other", "t": 3})"
             "\n";
  capture += R"({"ev": "other", "t": 4})"
             "\n";
  capture +=
      R"({"ev": "snap", "frontmost": true, "written": false, "t": 25.0, "win_key": "W", "trigger": "resume", "quality": "fast", "cost": {"ms": 0}})"
      "\n";
  capture +=
      R"({"ev": "snap", "frontmost": true, "written": true, "id": "s2", "t": 30, "win_key": "V"})"
      "\n";
  if (stop)
    capture += R"({"ev": "stop", "t": 40.0})"
               "\n";
  writeFile(folder + "/capture.jsonl", capture);
}

struct ResumeFixture : CaptureFixture {
  IngestStats stats;

  Resumes::Handled rebuild() {
    return store->write(
        [&](const engine::EngineWriter& w) { return Resumes::rebuild(w, *importer); });
  }
  Resumes::Handled rebuildAndDone() {
    Resumes::Handled h = rebuild();
    store->write([&](const engine::EngineWriter& w) { Resumes::rebuildDone(w, h, stats); });
    return h;
  }
  std::optional<StoreRow> snapshot(const std::string& id) {
    return store->read([&](const engine::EngineReader& r) {
      return r.fetchOne("SELECT * FROM snapshots WHERE id=?",
                        {StoreValue(engine::MaskedText::alreadyMasked(id))});
    });
  }
  std::string meta(const engine::MetaKey& key) {
    return store->read([&](const engine::EngineReader& r) {
      std::optional<engine::MaskedText> v = r.metaGet(key);
      return v ? v->string() : std::string("<none>");
    });
  }
};

TEST(ResumesTest, AWindowShownAgainGetsACopyOfItsPreviousSnapshot) {
  ResumeFixture f;
  writeResumeRun(f.run("run1"));
  f.importOnce(f.runs + "/run1", f.stats);
  Resumes::Handled h = f.rebuildAndDone();
  ASSERT_EQ(h.runs.size(), 1u);
  EXPECT_EQ(h.runs[0], std::make_pair(std::string("run1"), true));

  std::optional<StoreRow> r = f.snapshot("run1-r00007");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->number("t_start"), 25.0);
  EXPECT_EQ(r->number("t_end"), 30.0);
  EXPECT_EQ(r->string("delta_prev"), "s1");
  EXPECT_EQ(r->string("delta"), R"({"add":[],"chg":[],"del":[],"prev":"s1"})");
  EXPECT_EQ(r->string("trigger"), "resume");
  EXPECT_EQ(r->string("quality"), "fast");
  EXPECT_EQ(r->string("cost"), R"({"ms":0})");
  EXPECT_EQ(r->string("win_key"), "run1/W");
  EXPECT_EQ(r->string("bundle_id"), "com.x");
  EXPECT_TRUE(r->isNull("thing_id"));
  const int64_t blocks = f.store->read([](const engine::EngineReader& rd) {
    return rd.fetchOne("SELECT COUNT(*) AS n FROM snapshot_blocks WHERE snapshot_id='run1-r00007'")
        ->int_("n")
        .value_or(-1);
  });
  EXPECT_EQ(blocks, 2);
  EXPECT_EQ(f.meta(engine::MetaKey::resumeRuns()), R"(["run1"])");
  EXPECT_EQ(f.stats.counts().at("resumed_snapshots"), 1);
  EXPECT_EQ(f.meta(engine::MetaKey::dirtyFrom()), "25.0");

  // Handled once: a second rebuild does nothing.
  EXPECT_TRUE(f.rebuild().runs.empty());
  // With "resume_runs" lost the run is processed again: no new rows, but the stale pane rows
  // go again and the resumes are counted again.
  f.store->write([](const engine::EngineWriter& w) {
    w.metaDelete(engine::MetaKey::resumeRuns());
    w.execute("INSERT INTO pane_snaps(snapshot_id) VALUES('run1-r00007'), ('s1')");
  });
  f.stats = IngestStats();
  f.rebuildAndDone();
  EXPECT_EQ(f.count("snapshots"), 3);
  EXPECT_EQ(f.stats.counts().at("resumed_snapshots"), 1);
  const std::string panes = f.store->read([](const engine::EngineReader& rd) {
    std::string out;
    for (const StoreRow& row : rd.fetchAll("SELECT snapshot_id FROM pane_snaps ORDER BY 1")) {
      out += *row.string("snapshot_id") + " ";
    }
    return out;
  });
  EXPECT_EQ(panes, "s1 ");
}

TEST(ResumesTest, RunsThatYieldNothing) {
  struct Case {
    const char* name;
    double s1End;
    bool resumed;
    bool legacy;
  };
  const Case cases[] = {
      {"previous snapshot ends after the event", 25.5, false, true},
      {"run was itself resumed", 20.0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResumeFixture f;
    writeResumeRun(f.run("run1"), c.s1End, c.resumed);
    f.importOnce(f.runs + "/run1", f.stats);
    Resumes::Handled h = f.rebuildAndDone();
    ASSERT_EQ(h.runs.size(), 1u);
    EXPECT_EQ(h.runs[0].second, c.legacy);
    EXPECT_FALSE(f.snapshot("run1-r00007"));
    EXPECT_EQ(f.meta(engine::MetaKey::resumeRuns()), R"(["run1"])");
    EXPECT_FALSE(f.stats.counts().count("resumed_snapshots"));
  }
  // No capture.jsonl: handled, nothing written.
  ResumeFixture f;
  writeResumeRun(f.run("run1"));
  ::unlink((f.runs + "/run1/capture.jsonl").c_str());
  f.importOnce(f.runs + "/run1", f.stats);
  // A newer run: run1 is no longer the one being captured.
  writeFile(f.run("run2") + "/snapshots.jsonl", resumeSnap("t1", 50.0, 51.0, "W"));
  f.importOnce(f.runs + "/run2", f.stats);
  Resumes::Handled h = f.rebuildAndDone();
  ASSERT_EQ(h.runs.size(), 1u);
  EXPECT_FALSE(h.runs[0].second);
}

TEST(ResumesTest, OpenOrUnimportedRunsWait) {
  ResumeFixture f;
  writeResumeRun(f.run("run1"), 20.0, false, /*stop=*/false);
  f.importOnce(f.runs + "/run1", f.stats);
  // The newest run without a stop is still being captured.
  EXPECT_TRUE(f.rebuild().runs.empty());
  appendFile(f.runs + "/run1/capture.jsonl", "{\"ev\": \"stop\", \"t\": 40.0}\n");
  // The capture file grew past its cursor: not ready.
  EXPECT_TRUE(f.rebuild().runs.empty());
  f.importOnce(f.runs + "/run1", f.stats);
  appendFile(f.runs + "/run1/blocks.jsonl", "{\"block_id\": \"b3\"}\n");
  EXPECT_TRUE(f.rebuild().runs.empty());
  f.importOnce(f.runs + "/run1", f.stats);
  Resumes::Handled h = f.rebuildAndDone();
  ASSERT_EQ(h.runs.size(), 1u);
  EXPECT_TRUE(f.snapshot("run1-r00007"));
}

TEST(ResumesTest, WithoutStopOrLastTimeAResumeEndsAtItsStart) {
  ResumeFixture f;
  writeResumeRun(f.run("run1"), 20.0, false, false);
  f.importOnce(f.runs + "/run1", f.stats);
  // Without the V front either, nothing ends the resume but its own start.
  writeFile(f.runs + "/run1/capture.jsonl",
            "{\"ev\": \"start\", \"t\": 1}\n"
            "{\"ev\": \"snap\", \"frontmost\": true, \"written\": false, \"t\": 25.0, "
            "\"win_key\": \"W\"}\n");
  StoreRow run{
      {"run_id", "dir", "t_stop", "t_last"},
      {engine::StoreCell(engine::MaskedText("run1")), engine::StoreCell(engine::MaskedText("run1")),
       engine::StoreCell(), engine::StoreCell()}};
  EXPECT_TRUE(f.store->write([&](const engine::EngineWriter& w) {
    return Resumes::ofRun(w, run, f.runs + "/run1/capture.jsonl");
  }));
  std::optional<StoreRow> r = f.snapshot("run1-r00002");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->number("t_end"), 25.0);
}

TEST(ResumesTest, MalformedEventsFailWithTheirTexts) {
  struct Case {
    const char* line;
    std::string message;
  };
  const Case cases[] = {
      {R"([1, {"ev": "snap"}])", "/events.jsonl:2: a capture event that is not a JSON object"},
      {R"({"ev": "stop"})", "a capture stop with no t"},
      {R"({"ev": "stop", "t": "late"})", "a capture stop's t is not a number"},
      {R"({"ev": "app_switch"})", "an app_switch with no t"},
      {R"({"ev": "snap", "frontmost": 1})", "a capture snap with no t"},
      {R"({"ev": "snap", "frontmost": 1, "t": 5, "cost": 3})", "cost is not a dict"},
      {R"({"ev": "snap", "frontmost": 1, "t": 25, "win_key": "W", "trigger": [1]})",
       "a list or dict where the importer binds a value"},
  };
  ResumeFixture f;
  writeResumeRun(f.run("run1"));
  f.importOnce(f.runs + "/run1", f.stats);
  const StoreRow run{
      {"run_id", "dir", "t_stop", "t_last"},
      {engine::StoreCell(engine::MaskedText("run1")), engine::StoreCell(engine::MaskedText("run1")),
       engine::StoreCell(40.0), engine::StoreCell()}};
  const std::string events = f.runs + "/events.jsonl";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    writeFile(events, std::string("{\"ev\": \"start\", \"t\": 1}\n") + c.line + "\n");
    try {
      f.store->write([&](const engine::EngineWriter& w) { return Resumes::ofRun(w, run, events); });
      ADD_FAILURE() << "no error";
    } catch (const IngestError& e) {
      EXPECT_EQ(e.kind(), IngestError::Kind::malformed);
      EXPECT_NE(e.description().find(c.message), std::string::npos) << e.description();
    }
  }
  EXPECT_FALSE(f.snapshot("run1-r00002"));
}

// A FIFO under a run file's name is refused at once instead of stopping the import until a
// writer opens it.
TEST(ResumesTest, AFifoUnderARunFileNameIsRefused) {
  for (const char* name : {"clicks.jsonl", "capture.jsonl"}) {
    SCOPED_TRACE(name);
    ResumeFixture f;
    writeResumeRun(f.run("run1"));
    writeFile(f.runs + "/run1/clicks.jsonl", "{\"t\": 1, \"x\": 1, \"y\": 1}\n");
    f.importOnce(f.runs + "/run1", f.stats);
    const std::string path = f.runs + "/run1/" + name;
    ::unlink(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    try {
      f.rebuild();
      ADD_FAILURE() << "no error";
    } catch (const IngestError& e) {
      EXPECT_EQ(e.kind(), IngestError::Kind::unreadable);
      EXPECT_NE(e.description().find(IngestFiles::notRegularFile), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tavrel::ingest
