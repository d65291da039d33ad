// Fuzz target: resume snapshots from an arbitrary capture event log.
//
// The input is written as a run's capture.jsonl; the run's snapshots (window W from 10 to 20,
// window V from 30 to 35) are imported once. Properties: ofRun fails only with a malformed or
// unsupported-JSON IngestError; every resume snapshot it writes is named run id + "-r" and at
// least five digits, ends no earlier than it starts, and copies a snapshot of the run with an
// empty delta. Each input's rows are rolled back.
//
// Seed lines: the capture.jsonl lines of ingest/capture/resumes_test.cc
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ingest/capture/capture_test_support.h"
#include "ingest/capture/resumes.h"
#include "ingest/ingest_errors.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

struct RollBack {};

struct World {
  tavrel::ingest::testing::CaptureFixture fixture;
  std::string folder;
  World() {
    using tavrel::ingest::testing::writeFile;
    folder = fixture.run("run1");
    writeFile(folder + "/blocks.jsonl",
              "{\"block_id\": \"b1\", \"kind\": \"text\", \"text\": \"x\"}\n");
    writeFile(folder + "/snapshots.jsonl",
              "{\"id\": \"s1\", \"t_start\": 10, \"t_end\": 20, \"win_key\": \"W\", "
              "\"block_ids\": [\"b1\"]}\n"
              "{\"id\": \"s2\", \"t_start\": 30, \"t_end\": 35, \"win_key\": \"V\"}\n");
    tavrel::ingest::IngestStats stats;
    fixture.importOnce(folder, stats);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::ingest;
  using tavrel::engine::StoreCell;
  using tavrel::engine::StoreRow;
  if (size > 50000) return 0;
  static World world;
  const std::string path = world.folder + "/events.jsonl";
  tavrel::ingest::testing::writeFile(path, std::string(reinterpret_cast<const char*>(data), size));
  const StoreRow run{{"run_id", "dir", "t_stop", "t_last"},
                     {StoreCell(tavrel::engine::MaskedText("run1")),
                      StoreCell(tavrel::engine::MaskedText("run1")), StoreCell(), StoreCell(40.0)}};
  try {
    world.fixture.store->write([&](const tavrel::engine::EngineWriter& w) {
      Resumes::ofRun(w, run, path);
      for (const StoreRow& r :
           w.fetchAll("SELECT id, t_start, t_end, delta_prev, delta FROM snapshots "
                      "WHERE id LIKE 'run1-r%'")) {
        const std::string id = *r.string("id");
        require(id.size() >= 11);
        require(id.find_first_not_of("0123456789", 6) == std::string::npos);
        require(*r.number("t_end") >= *r.number("t_start"));
        const std::string prev = *r.string("delta_prev");
        require(prev == "s1" || prev == "s2");
        require(*r.string("delta") ==
                "{\"add\":[],\"chg\":[],\"del\":[],\"prev\":\"" + prev + "\"}");
      }
      throw RollBack{};
    });
  } catch (const RollBack&) {
  } catch (const IngestError& e) {
    require(e.kind() == IngestError::Kind::malformed ||
            e.kind() == IngestError::Kind::unsupportedJSON);
  }
  return 0;
}
