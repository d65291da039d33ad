// The capture import on a synthetic day: 20,000 snapshots of 10 blocks each and 200,000
// text blocks of real documentation lines in one run folder.
//
// - staged import (all files, 512 lines per read, rows and cursors in two writes per call)
//   and the native path (blocks through the store's raw append) against the bare INSERTs of
//   the same block and snapshot rows in one transaction of the same kind of store;
// - 1,000 unchanged run folders through the run memo against 5,000 bare stat calls;
// - derivation of the day against its snapshot statements run bare on the same rows.
//
//   build/release/bench/bench-capture-import --benchmark_repetitions=3
//
// TAVREL_BENCH_SCALE=n divides the day by n (a quick look).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "bench/bench_data.h"
#include "engine-mask/oracle_mask.h"
#include "engine-store/engine_store.h"
#include "engine-store/engine_store_test_support.h"
#include "ingest/capture/derivation.h"
#include "ingest/capture/native_import.h"
#include "ingest/capture/raw_import.h"
#include "ingest/capture/run_memo.h"
#include "ingest/screen_import.h"
#include "platform/clock.h"

namespace {

using namespace tavrel;
using namespace tavrel::ingest;

int64_t scale() {
  const char* s = std::getenv("TAVREL_BENCH_SCALE");
  int64_t n = s ? std::atoll(s) : 1;
  return n < 1 ? 1 : n;
}

std::string jsonQuoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out + "\"";
}

// The day's run folder, written once per process.
struct Day {
  engine::testing::TempDir dir;
  std::string runs = dir / "runs";
  std::string folder = runs + "/20250610-090000";
  int64_t snapshots = 20000 / scale();
  int64_t blocks = 200000 / scale();
  Day() {
    std::filesystem::create_directories(folder);
    std::vector<std::string> lines = bench::documentationLines();
    std::ofstream b(folder + "/blocks.jsonl");
    for (int64_t i = 0; i < blocks; ++i) {
      b << R"({"block_id": "b)" << i << R"(", "kind": "text", "text": )"
        << jsonQuoted(lines[static_cast<size_t>(i) % lines.size()]) << "}\n";
    }
    std::ofstream s(folder + "/snapshots.jsonl");
    for (int64_t i = 0; i < snapshots; ++i) {
      s << R"({"id": "s)" << i << R"(", "t_start": )" << 1000 + i
        << R"(, "app": {"bundle_id": "com.app)" << i % 7
        << R"(", "name": "App"}, "window": {"title": "Window )" << i % 50 << R"("}, "win_key": )"
        << i % 50 << R"(, "block_ids": [)";
      for (int64_t k = 0; k < 10; ++k)
        s << (k ? ", " : "") << "\"b" << (i * 10 + k) % blocks << "\"";
      s << "]}\n";
    }
  }
};

Day& day() {
  static Day d;
  return d;
}

struct Store {
  engine::testing::TempDir dir;
  std::unique_ptr<engine::EngineStore> store;
  std::unique_ptr<ScreenImport> importer;
  explicit Store(const std::string& runs) {
    store = std::make_unique<engine::EngineStore>(engine::EngineStoreLayout::split(dir / "e"),
                                                  engine::testing::clockAt(2025, 6, 10), "k",
                                                  engine::EngineStoreOptions{});
    importer =
        std::make_unique<ScreenImport>(*store, runs, engine::OracleMask(),
                                       std::make_shared<platform::ManualRuntimeClock>(0, false));
  }
  void importStaged() {
    IngestStats stats;
    std::vector<std::string> files(TavrelIngest::runFiles.begin(), TavrelIngest::runFiles.end());
    for (bool more = true; more;) {
      RawImport::RunRows rows = store->write([&](const engine::EngineWriter& w) {
        return RawImport::importRun(w, *importer, day().folder, stats, nullptr, files, false);
      });
      store->write(
          [&](const engine::EngineWriter& w) { RawImport::saveCursors(w, *importer, rows); });
      more = rows.more;
    }
  }
};

void BM_StagedImport(benchmark::State& state) {
  day();
  for (auto _ : state) {
    state.PauseTiming();
    Store s(day().runs);
    state.ResumeTiming();
    s.importStaged();
  }
  state.counters["rows"] = static_cast<double>(day().blocks + day().snapshots * 11);
}
BENCHMARK(BM_StagedImport)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_NativeImport(benchmark::State& state) {
  day();
  for (auto _ : state) {
    state.PauseTiming();
    Store s(day().runs);
    state.ResumeTiming();
    IngestStats stats;
    std::shared_ptr<RawImport::NativeRun> run = nativeRunStart(*s.importer, day().folder, stats);
    while (run && run->fileIndex < 5) {
      RawImport::NativeStep step = nativeRunStep(*s.importer, run, nullptr);
      if (step.append) {
        auto work = s.store->beginRawAppend(step.append->write);
        engine::StoreRawAppendReport report = s.store->finishRawAppend(work, work->runAndClose());
        nativeBlocksCommitted(*s.importer, *step.append, report.insertedRows);
      }
    }
  }
}
BENCHMARK(BM_NativeImport)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same block and snapshot rows (snapshot columns and block positions) as bare INSERTs
// in one transaction, values made ahead.
void BM_BareInserts(benchmark::State& state) {
  std::vector<std::string> lines = bench::documentationLines();
  for (auto _ : state) {
    state.PauseTiming();
    Store s(day().runs);
    state.ResumeTiming();
    s.store->write([&](const engine::EngineWriter& w) {
      const std::string target = w.rawTarget().name();
      for (int64_t i = 0; i < day().blocks; ++i) {
        w.execute(
            engine::StoreSQL::trusted(
                "INSERT OR IGNORE INTO " + target +
                ".blocks(block_id, kind, text, label) VALUES (?, ?, ?, NULL)"),
            {engine::MaskedText::alreadyMasked("b" + std::to_string(i)), "text",
             engine::MaskedText::alreadyMasked(lines[static_cast<size_t>(i) % lines.size()])});
      }
      for (int64_t i = 0; i < day().snapshots; ++i) {
        const engine::StoreValue id(engine::MaskedText::alreadyMasked("s" + std::to_string(i)));
        w.execute(
            engine::StoreSQL::trusted(
                "INSERT OR IGNORE INTO " + target +
                ".snapshots(id, run_id, t_start, bundle_id, app_name, title, win_key, n_blocks) "
                "VALUES (?, 'r', ?, 'com.app', 'App', 'Window', 'r/1', 10)"),
            {id, engine::StoreValue(1000.0 + static_cast<double>(i))});
        for (int64_t k = 0; k < 10; ++k) {
          w.execute(engine::StoreSQL::trusted(
                        "INSERT OR IGNORE INTO " + target +
                        ".snapshot_blocks(snapshot_id, pos, block_id) VALUES (?, ?, ?)"),
                    {id, engine::StoreValue(k),
                     engine::MaskedText::alreadyMasked(
                         "b" + std::to_string((i * 10 + k) % day().blocks))});
        }
      }
    });
  }
}
BENCHMARK(BM_BareInserts)->Unit(benchmark::kMillisecond)->Iterations(1);

// 1,000 run folders of five files, all found unchanged by the memo.
struct Folders {
  engine::testing::TempDir dir;
  std::vector<std::string> runs;
  Folders() {
    for (int i = 0; i < 1000; ++i) {
      std::string f = dir / ("run" + std::to_string(i));
      ::mkdir(f.c_str(), 0700);
      for (std::string_view name : TavrelIngest::runFiles)
        std::ofstream(f + "/" + std::string(name)) << "{}\n";
      runs.push_back(f);
    }
  }
};

void BM_UnchangedRuns(benchmark::State& state) {
  static Folders folders;
  ScreenRunMemo memo(true);
  for (const std::string& f : folders.runs) {
    ScreenRunMemo::Files files = ScreenRunMemo::files(f);
    memo.check(f, files, "k");
    std::vector<RawImport::Cursor> cursors;
    for (std::string_view name : TavrelIngest::runFiles) {
      cursors.push_back({"x/" + std::string(name), 3, 1, 3, 0});
    }
    memo.note(f, files, cursors, "k");
  }
  for (auto _ : state) {
    int64_t skipped = 0;
    for (const std::string& f : folders.runs)
      skipped += memo.check(f, ScreenRunMemo::files(f), "k");
    benchmark::DoNotOptimize(skipped);
  }
}
BENCHMARK(BM_UnchangedRuns)->Unit(benchmark::kMicrosecond);

void BM_BareStats(benchmark::State& state) {
  static Folders folders;
  for (auto _ : state) {
    struct stat st;
    int64_t n = 0;
    for (const std::string& f : folders.runs) {
      for (std::string_view name : TavrelIngest::runFiles) {
        n += ::stat((f + "/" + std::string(name)).c_str(), &st) == 0;
      }
    }
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_BareStats)->Unit(benchmark::kMicrosecond);

// Derivation of the imported day, and its snapshot statements run bare: the things upsert,
// the thing mark and the seen insert per snapshot.
void BM_Derivation(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Store s(day().runs);
    s.importStaged();
    state.ResumeTiming();
    IngestStats stats;
    Derive::Slice slice;
    while (s.store->write([&](const engine::EngineWriter& w) {
      return Derive::step(w, *s.importer, stats, slice, 0.020);
    })) {
    }
  }
}
BENCHMARK(BM_Derivation)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DerivationBare(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Store s(day().runs);
    s.importStaged();
    state.ResumeTiming();
    s.store->write([&](const engine::EngineWriter& w) {
      for (const engine::StoreRow& row :
           w.fetchAll("SELECT id, t_start, bundle_id, title FROM snapshots")) {
        const engine::StoreValue t(*row.number("t_start"));
        std::optional<engine::StoreRow> thing = w.fetchOne(
            "INSERT INTO things(key, kind, title, first_seen, last_seen, n_snaps) VALUES (?, "
            "'window', ?, ?, ?, 1) "
            "ON CONFLICT(key) DO UPDATE SET n_snaps=n_snaps+1, last_seen=MAX(last_seen, "
            "excluded.last_seen) "
            "RETURNING id",
            {engine::MaskedText("win:") + *row.masked("bundle_id") + engine::MaskedText(":") +
                 *row.masked("title"),
             *row.masked("title"), t, t});
        w.setSnapshotThing(engine::StoreValue(*row.masked("id")),
                           engine::StoreValue(*thing->int_("id")));
        w.execute(
            "INSERT OR IGNORE INTO observations(t, source, verb, thing_id, text, ref, evidence, "
            "moment) "
            "VALUES (?, 'ax', 'seen', ?, ?, '', 4, ?)",
            {t, engine::StoreValue(*thing->int_("id")), *row.masked("title"),
             engine::MaskedText("snap:") + *row.masked("id")});
      }
    });
  }
}
BENCHMARK(BM_DerivationBare)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
