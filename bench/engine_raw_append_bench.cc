// Raw append throughput, rows/s in 512-row batches, against its physical limit: a bare
// prepared INSERT loop in 512-row transactions on the same raw file, with the same settings
// and the same tombstone trigger. Both with 0 and with 100 tombstones (each row's text and
// label are then hashed window by window, once per tombstoned length).
//
// Rows carry real text: lines of the machine's GFDL 1.3 licence text, 80 to 200 bytes.
//
//   build/release/bench/bench-engine-raw-append
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine-core/engine_clock.h"
#include "engine-store/engine_store.h"
#include "platform/uuid.h"

namespace {

using namespace tavrel::engine;

constexpr int kBatch = 512;

const std::vector<std::string>& lines() {
  static const std::vector<std::string> out = [] {
    std::ifstream in("/usr/share/common-licenses/GFDL-1.3");
    std::vector<std::string> v;
    std::string cur;
    for (std::string line; std::getline(in, line);) {
      cur += line + " ";
      if (cur.size() >= 80) {
        v.push_back(cur.substr(0, 200));
        cur.clear();
      }
    }
    if (v.empty()) v.push_back(std::string(120, 'x'));
    return v;
  }();
  return out;
}

struct Scratch {
  std::string dir;
  Scratch() {
    std::string t = std::filesystem::temp_directory_path().string() + "/tavrel-bench-XXXXXX";
    dir = ::mkdtemp(t.data());
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// A store with `tombstones` forgotten terms that occur in no row.
std::unique_ptr<EngineStore> openStore(const std::string& path, int tombstones) {
  auto store = std::make_unique<EngineStore>(EngineStoreLayout::singleFile(path),
                                             std::make_shared<SystemClock>(), "bench-key",
                                             EngineStoreOptions{});
  if (tombstones > 0) {
    store->write([&](const EngineWriter& w) {
      for (int i = 0; i < tombstones; ++i) {
        std::string term = "zq" + std::to_string(i * 7919) + "vx";
        w.execute("INSERT INTO tombstones(hash, n, t) VALUES(?, ?, 0)",
                  {MaskedText::trusted(StoreForget::tombstoneHash(term, "bench-key")),
                   static_cast<int64_t>(term.size())});
      }
    });
    store->connection().refreshTombstones();
  }
  return store;
}

void BM_RawAppend(benchmark::State& state) {
  Scratch scratch;
  auto store = openStore(scratch.dir + "/raw.db", static_cast<int>(state.range(0)));
  int64_t next = 0;
  for (auto _ : state) {
    StoreRawAppendRequest request{tavrel::platform::makeUUID(), {}, std::nullopt};
    for (int i = 0; i < kBatch; ++i, ++next) {
      const std::string& text = lines()[static_cast<size_t>(next) % lines().size()];
      request.rows.push_back({MaskedText::trusted("b" + std::to_string(next)), "line",
                              MaskedText::trusted(text), StoreValue()});
    }
    auto work = store->beginRawAppend(request);
    benchmark::DoNotOptimize(store->finishRawAppend(work, work->runAndClose()));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  store->close();
}

struct Box {
  TombstoneMatcher matcher;
};

void tombHit(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* box = static_cast<Box*>(sqlite3_user_data(ctx));
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  sqlite3_result_int(ctx, p != nullptr && box->matcher.holds(p) ? 1 : 0);
}

void BM_BareInsert(benchmark::State& state) {
  Scratch scratch;
  const std::string path = scratch.dir + "/raw.db";
  auto store = openStore(path, static_cast<int>(state.range(0)));
  TombstoneMatcher matcher = store->connection().tombstones();
  store->close();
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA secure_delete=ON;",
               nullptr, nullptr, nullptr);
  if (!matcher.isEmpty()) {
    sqlite3_create_function_v2(db, "tomb_hit", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                               new Box{matcher}, tombHit, nullptr, nullptr,
                               [](void* p) { delete static_cast<Box*>(p); });
    sqlite3_exec(db,
                 "CREATE TEMP TRIGGER guard BEFORE INSERT ON main.blocks WHEN "
                 "tomb_hit(new.text,0) OR tomb_hit(new.label,0) BEGIN SELECT RAISE(IGNORE); END",
                 nullptr, nullptr, nullptr);
  }
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO blocks(block_id,kind,text,label) VALUES(?,?,?,?)",
                     -1, &insert, nullptr);
  int64_t next = 0;
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int i = 0; i < kBatch; ++i, ++next) {
      const std::string id = "b" + std::to_string(next);
      const std::string& text = lines()[static_cast<size_t>(next) % lines().size()];
      sqlite3_bind_text(insert, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, "line", 4, SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      sqlite3_bind_null(insert, 4);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

BENCHMARK(BM_RawAppend)
    ->Arg(0)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_BareInsert)
    ->Arg(0)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
