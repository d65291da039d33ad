// Fuzz target: reading a capture run file.
//
// The input is written as a run file and read from the start, collecting its records (no
// store rows are written). Properties: the read never fails on any bytes but for the
// reader's unsupported-JSON error; the new offset lies within the size and just after a
// line feed; every collected record and every bad line counts one line, numbered from 1
// without gaps; no more than 512 lines are taken; `more` holds exactly when bytes remain.
//
// Seed lines: tests/fixtures/ingest/capture-python.golden
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "engine-mask/oracle_mask.h"
#include "engine-store/engine_store.h"
#include "engine-store/engine_store_test_support.h"
#include "ingest/capture/raw_import.h"
#include "ingest/ingest_errors.h"
#include "ingest/screen_import.h"
#include "platform/clock.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

struct World {
  tavrel::engine::testing::TempDir dir;
  std::unique_ptr<tavrel::engine::EngineStore> store;
  std::unique_ptr<tavrel::ingest::ScreenImport> importer;
  World() {
    store = std::make_unique<tavrel::engine::EngineStore>(
        tavrel::engine::EngineStoreLayout::split(dir / "e"),
        tavrel::engine::testing::clockAt(2025, 6, 10), "k", tavrel::engine::EngineStoreOptions{});
    importer = std::make_unique<tavrel::ingest::ScreenImport>(
        *store, dir.path(), tavrel::engine::OracleMask(),
        std::make_shared<tavrel::platform::ManualRuntimeClock>(0, false));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::ingest;
  static World world;
  const std::string path = world.dir / "clicks.jsonl";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  RawImport::NewLines read;
  try {
    read = RawImport::readLinesSnapshot(std::nullopt, *world.importer, path, std::nullopt, nullptr,
                                        nullptr);
  } catch (const IngestError& e) {
    require(e.kind() == IngestError::Kind::unsupportedJSON);
    return 0;
  }
  require(read.size == static_cast<int64_t>(size));
  require(0 <= read.offset && read.offset <= read.size);
  require(read.offset == 0 || data[read.offset - 1] == '\n');
  require(read.lines == static_cast<int64_t>(read.records.size()) + read.bad);
  require(read.consumed == read.lines && read.consumed <= RawImport::maxLinesPerRead);
  for (size_t i = 0; i < read.records.size(); ++i) {
    require(read.records[i].first >= 1 && read.records[i].first <= read.lines);
    require(i == 0 || read.records[i].first > read.records[i - 1].first);
  }
  const bool remaining = read.offset < read.size;
  require(read.more == (read.consumed > 0 && remaining));
  return 0;
}
