// Helpers of the capture import's tests: run files written as the capture writes them.
#pragma once

#include <fstream>
#include <string>

namespace tavrel::ingest::testing {

// Writes (replaces) a file with exactly these bytes.
inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Appends these bytes to a file.
inline void appendFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

}  // namespace tavrel::ingest::testing

#include <sys/stat.h>

#include <memory>
#include <vector>

#include "engine-mask/oracle_mask.h"
#include "engine-store/engine_store.h"
#include "engine-store/engine_store_test_support.h"
#include "ingest/capture/raw_import.h"
#include "ingest/capture/run_memo.h"
#include "ingest/screen_import.h"
#include "platform/clock.h"

namespace tavrel::ingest::testing {

// An engine store in a temporary folder with a runs root beside it, and the capture
// importer over both. The work clock stands still unless a test moves it.
struct CaptureFixture {
  engine::testing::TempDir dir;
  std::string runs = dir / "runs";
  std::shared_ptr<platform::ManualRuntimeClock> workClock =
      std::make_shared<platform::ManualRuntimeClock>(0, false);
  std::unique_ptr<engine::EngineStore> store;
  std::unique_ptr<ScreenImport> importer;

  explicit CaptureFixture(const std::string& storeName = "e") {
    ::mkdir(runs.c_str(), 0700);
    store = std::make_unique<engine::EngineStore>(engine::EngineStoreLayout::split(dir / storeName),
                                                  engine::testing::clockAt(2025, 6, 10), "k",
                                                  engine::EngineStoreOptions{});
    importer = std::make_unique<ScreenImport>(*store, runs, engine::OracleMask(), workClock);
  }

  // Reads the forgotten-terms signature into the importer's run memo.
  void runMemoBegin() { importer->runMemo->begin(*store); }

  std::string run(const std::string& id) {
    std::string folder = runs + "/" + id;
    ::mkdir(folder.c_str(), 0700);
    return folder;
  }

  // One staged import call of all five files: rows in one write, cursors in a second.
  RawImport::RunRows importOnce(const std::string& folder, IngestStats& stats,
                                bool singleFile = false, bool save = true) {
    std::vector<std::string> files(TavrelIngest::runFiles.begin(), TavrelIngest::runFiles.end());
    RawImport::RunRows rows = store->write([&](const engine::EngineWriter& w) {
      return RawImport::importRun(w, *importer, folder, stats, nullptr, files, singleFile);
    });
    if (save) {
      store->write(
          [&](const engine::EngineWriter& w) { RawImport::saveCursors(w, *importer, rows); });
    }
    return rows;
  }

  // Every row of the raw tables and of import_files but its clock column, as text.
  std::string dump() {
    return store->read([](const engine::EngineReader& r) {
      std::string out;
      auto add = [&](const engine::StoreSQL& sql) {
        for (const engine::StoreRow& row : r.fetchAll(sql)) {
          for (size_t i = 0; i < row.cells.size(); ++i) {
            const engine::StoreCell& c = row.cells[i];
            out += row.columns[i] + "=";
            if (auto t = c.textValue()) out += "'" + t->string() + "'";
            if (auto n = c.intValue()) out += std::to_string(*n);
            if (auto d = c.doubleValue()) out += std::to_string(*d) + "r";
            if (c.isNull()) out += "NULL";
            out += " ";
          }
          out += "\n";
        }
      };
      for (const engine::StoreIdentifier& s : r.rawSources()) {
        add(engine::StoreSQL("SELECT * FROM ") + s + ".runs ORDER BY run_id");
        add(engine::StoreSQL("SELECT block_id, kind, text, label FROM ") + s +
            ".blocks ORDER BY block_id");
        add(engine::StoreSQL("SELECT * FROM ") + s + ".snapshots ORDER BY id");
        add(engine::StoreSQL("SELECT * FROM ") + s + ".snapshot_blocks ORDER BY snapshot_id, pos");
        add(engine::StoreSQL("SELECT * FROM ") + s + ".clicks ORDER BY run_id, seq");
        add(engine::StoreSQL("SELECT * FROM ") + s + ".signals ORDER BY run_id, seq");
        add(engine::StoreSQL("SELECT * FROM ") + s + ".journal ORDER BY run_id, seq");
      }
      add("SELECT path, run_id, offset, lines, size, bad_lines FROM import_files ORDER BY path");
      return out;
    });
  }

  int64_t count(const std::string& table) {
    return store->read([&](const engine::EngineReader& r) {
      int64_t n = 0;
      for (const engine::StoreIdentifier& s : r.rawSources()) {
        n += r.fetchOne(engine::StoreSQL("SELECT COUNT(*) AS n FROM ") + s + "." +
                        engine::StoreIdentifier::validating(table))
                 ->int_("n")
                 .value_or(0);
      }
      return n;
    });
  }
};

}  // namespace tavrel::ingest::testing
