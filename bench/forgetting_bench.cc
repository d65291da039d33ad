// What forgetting costs on a database of 1,000,000 moments of the machine's own documentation
// (bench/search_corpus.py build --moments 1000000), against the plain delete it replaces:
//
//   Store        store::deleteSnapshots(ids): the forgetting with its cleanup, the full-text
//                index's secure delete and the truncating checkpoint after the commit
//   BareSecure   the bare statement "DELETE FROM snapshots WHERE id IN (...)" in one
//                transaction, with the same secure deletes (PRAGMA secure_delete and FTS5's
//                "secure-delete") and the same checkpoint: what any forgetting that leaves
//                no byte behind must pay
//   BarePlain    the same bare statement with neither and no checkpoint: the delete that
//                leaves the words in the index and the log
//
// each for one moment (a different place of the table each time) and for 1,000 consecutive
// moments (a time range).
//
//   TAVREL_SEARCH_DATA=/work/data-search bench-forgetting [--benchmark_filter=...]
//
// It works on a copy of $TAVREL_SEARCH_DATA/search-1000000.sqlite (default folder
// /work/data-search), made once beside it as forget-bench-1000000.sqlite, since every run
// deletes moments; each benchmark deletes from a region of its own, and the copy serves many
// runs (it loses under 0.1% of its moments per run). The machine's load is reported with
// each result.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "store/tavrel_store.h"
#include "store/cascades/moment_edits.h"

using namespace tavrel;
using tavrel::bench::exec;

namespace {

constexpr int64_t kMoments = 1'000'000;

std::string dataDir() {
  const char* d = std::getenv("TAVREL_SEARCH_DATA");
  return d && *d ? d : "/work/data-search";
}

// The working copy, made once from the corpus database.
const std::string& databasePath() {
  static const std::string path = [] {
    const std::string source = dataDir() + "/search-" + std::to_string(kMoments) + ".sqlite";
    const std::string copy = dataDir() + "/forget-bench-" + std::to_string(kMoments) + ".sqlite";
    if (!std::filesystem::exists(copy)) {
      if (!std::filesystem::exists(source)) {
        throw std::runtime_error(source +
                                 " is missing: run bench/search_corpus.py build --moments " +
                                 std::to_string(kMoments));
      }
      std::filesystem::copy_file(source, copy + ".copying",
                                 std::filesystem::copy_options::overwrite_existing);
      std::filesystem::rename(copy + ".copying", copy);
    }
    return copy;
  }();
  return path;
}

store::TavrelStore& benchStore() {
  static auto s = store::TavrelStore::open(databasePath());
  return *s;
}

// A bare connection to the working copy, with or without the secure deletes.
sqlite3* bareDatabase(bool secure) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(databasePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    throw std::runtime_error("cannot open " + databasePath());
  }
  sqlite3_busy_timeout(db, 5000);
  exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON");
  exec(db, std::string("PRAGMA secure_delete = ") + (secure ? "ON" : "OFF"));
  const char* v = secure ? "1" : "0";
  for (const char* t : {"snapshots_fts", "entities_fts"}) {
    exec(db,
         std::string("INSERT INTO ") + t + "(" + t + ", rank) VALUES ('secure-delete', " + v + ")");
  }
  return db;
}

// Where each benchmark deletes: its own stretch of the table, walked forward run by run. One
// moment at a time is taken 997 ids apart, so that each forget lands somewhere else.
struct Region {
  int64_t next;
  int64_t step;
  std::vector<int64_t> take(int64_t count) {
    std::vector<int64_t> ids;
    for (int64_t i = 0; i < count; ++i) {
      ids.push_back(next);
      next += count == 1 ? step : 1;
    }
    return ids;
  }
};

std::string idList(const std::vector<int64_t>& ids) {
  std::string list;
  for (int64_t id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
  return list;
}

void report(benchmark::State& state, int64_t perIteration) {
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
  state.counters["moments"] = static_cast<double>(perIteration);
}

// The first moment left at or after `from`: a benchmark's stretch starts there, past what
// earlier runs of the program deleted from it.
int64_t firstFree(int64_t from) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(databasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT MIN(id) FROM snapshots WHERE id >= ?", -1, &st, nullptr);
  sqlite3_bind_int64(st, 1, from);
  int64_t found = from;
  if (sqlite3_step(st) == SQLITE_ROW) found = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return found;
}

// Each benchmark first forgets once untimed, so that the connection's cache and the file's
// pages in memory are as warm for the first timed forget as for the rest.
void forgetStore(benchmark::State& state, Region& region, int64_t count) {
  auto& s = benchStore();
  store::deleteSnapshots(s, region.take(count));
  for (auto _ : state) {
    const std::vector<int64_t> ids = region.take(count);
    const store::ForgottenMoments r = store::deleteSnapshots(s, ids);
    if (r.compactionFailed) state.SkipWithError(r.compactionError.c_str());
    benchmark::DoNotOptimize(r.deleted);
  }
  report(state, count);
}

void forgetBare(benchmark::State& state, Region& region, int64_t count, bool secure) {
  sqlite3* db = bareDatabase(secure);
  auto forget = [&] {
    const std::vector<int64_t> ids = region.take(count);
    exec(db, "BEGIN IMMEDIATE; DELETE FROM snapshots WHERE id IN (" + idList(ids) + "); COMMIT");
    if (secure) exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  };
  forget();
  for (auto _ : state) forget();
  // The copy goes on with secure deletes, as the store leaves it.
  if (!secure) {
    for (const char* t : {"snapshots_fts", "entities_fts"}) {
      exec(db, std::string("INSERT INTO ") + t + "(" + t + ", rank) VALUES ('secure-delete', 1)");
    }
  }
  sqlite3_close(db);
  report(state, count);
}

enum class Way { store, bareSecure, barePlain };

// One benchmark: `count` moments a forget, the `way` given, from its own stretch of the
// table starting at `from` (one moment at a time is taken 997 ids apart). The stretches:
// 100,000 ids for each single forget (31 a run), 150,000 for each forget of a thousand
// (4,000 a run).
void BM_Forget(benchmark::State& state, Way way, int64_t count, int64_t from) {
  static std::map<int64_t, Region> regions;
  auto it = regions.find(from);
  if (it == regions.end()) it = regions.emplace(from, Region{firstFree(from), 997}).first;
  if (way == Way::store) {
    forgetStore(state, it->second, count);
  } else {
    forgetBare(state, it->second, count, way == Way::bareSecure);
  }
}

BENCHMARK_CAPTURE(BM_Forget, One_Store, Way::store, 1, 100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK_CAPTURE(BM_Forget, One_BareSecure, Way::bareSecure, 1, 200'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK_CAPTURE(BM_Forget, One_BarePlain, Way::barePlain, 1, 300'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK_CAPTURE(BM_Forget, Thousand_Store, Way::store, 1000, 400'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Forget, Thousand_BareSecure, Way::bareSecure, 1000, 550'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Forget, Thousand_BarePlain, Way::barePlain, 1000, 700'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
