// The automations store's guarded task-observation insert, against the lookup, count and
// INSERT it runs issued as bare prepared statements on the same file, with 10,000 and
// 100,000 stored app events; and the removal of the procedures citing 10,000 forgotten
// moments out of 100,000 procedures.
//
//   bench-automations-store [--benchmark_filter=...]
//
// Databases are built in $TAVREL_BENCH_DIR (default /tmp/tavrel-bench) through the store's
// migrations. Stored events are real envelopes (distinct ids), already sent, as the outbox
// holds them until they are pruned.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "bench/bench_data.h"
#include "store/automations/procedures.h"
#include "store/automations/task_observations.h"
#include "store/tavrel_store.h"

using namespace tavrel;
using namespace tavrel::store;

namespace {

using bench::benchDir;

std::string uuid(uint64_t n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%08llx-0000-4000-8000-%012llx",
                static_cast<unsigned long long>((n >> 20) & 0xffffffffULL),
                static_cast<unsigned long long>(n & 0xffffffffffffULL));
  return buf;
}

AppEventRecord observationRow(uint64_t n) {
  TaskObservationEnvelope e{
      1, std::string(64, 'a'),
      TaskObservation::make(uuid(n), uuid(n + 1'000'000'000), uuid(7), std::nullopt,
                            TaskFamily::question, TaskStage::completion, TaskOutcome::answered,
                            TaskLatency::lt1000, 10000)};
  return e.record(1'700'000'000'000 + static_cast<int64_t>(n));
}

// A store over a fresh file with `rows` sent task observations.
std::unique_ptr<TavrelStore> eventStore(int64_t rows, const std::string& name) {
  std::filesystem::create_directories(benchDir());
  const std::string path = benchDir() + "/" + name;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  auto store = TavrelStore::open(path);
  store->dbQueue().write([&](platform::Database& db) {
    for (int64_t i = 0; i < rows; ++i) {
      AppEventRecord r = observationRow(static_cast<uint64_t>(i));
      db.execute("INSERT INTO app_events (at, kind, props_json, sent_at) VALUES (?, ?, ?, ?)",
                 {r.at, r.kind, r.propsJSON, r.at});
    }
  });
  return store;
}

void StoreInsert(benchmark::State& state) {
  auto store = eventStore(state.range(0), "observations-store.sqlite");
  uint64_t n = 10'000'000;
  for (auto _ : state) {
    state.PauseTiming();
    AppEventRecord r = observationRow(n++);
    state.ResumeTiming();
    benchmark::DoNotOptimize(insertTaskObservation(*store, r, [] { return false; }));
  }
}

// The same lookup, count and INSERT in one transaction through prepared statements.
void BareInsert(benchmark::State& state) {
  auto store = eventStore(state.range(0), "observations-bare.sqlite");
  const std::string path = store->path();
  store.reset();
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt *lookup = nullptr, *count = nullptr, *insert = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT * FROM app_events WHERE kind IN ('task_outcome_observed', "
                     "'task_exposure_observed')\nAND CASE WHEN json_valid(props_json) THEN\n"
                     "  json_extract(props_json, '$.local_owner_scope') = ? AND "
                     "json_extract(props_json, '$.wire.event_id') = ?\nELSE 0 END LIMIT 1",
                     -1, &lookup, nullptr);
  sqlite3_prepare_v2(db,
                     "SELECT COUNT(*) FROM app_events WHERE sent_at IS NULL AND kind IN "
                     "('task_outcome_observed', 'task_exposure_observed')",
                     -1, &count, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO app_events (at, kind, props_json, sent_at) VALUES (?, ?, ?, ?)",
                     -1, &insert, nullptr);
  const std::string scope(64, 'a');
  uint64_t n = 10'000'000;
  for (auto _ : state) {
    state.PauseTiming();
    AppEventRecord r = observationRow(n);
    const std::string event = uuid(n++);
    state.ResumeTiming();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_text(lookup, 1, scope.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(lookup, 2, event.c_str(), -1, SQLITE_STATIC);
    while (sqlite3_step(lookup) == SQLITE_ROW) {
    }
    sqlite3_reset(lookup);
    sqlite3_step(count);
    benchmark::DoNotOptimize(sqlite3_column_int64(count, 0));
    sqlite3_reset(count);
    sqlite3_bind_int64(insert, 1, r.at);
    sqlite3_bind_text(insert, 2, r.kind.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, r.propsJSON.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 4, r.at);
    sqlite3_step(insert);
    sqlite3_reset(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(lookup);
  sqlite3_finalize(count);
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

// 100,000 procedures citing 1 to 3 of 50,000 moments; 10,000 moments forgotten at once.
void RemoveProcedures(benchmark::State& state) {
  std::filesystem::create_directories(benchDir());
  const std::string path = benchDir() + "/procedures.sqlite";
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    auto store = TavrelStore::open(path);
    std::mt19937_64 random(7);
    store->dbQueue().write([&](platform::Database& db) {
      for (int i = 0; i < 100'000; ++i) {
        std::string ids = "[";
        const int n = 1 + static_cast<int>(random() % 3);
        for (int k = 0; k < n; ++k) {
          ids += (k ? "," : "") + std::to_string(1 + random() % 50'000);
        }
        ids += "]";
        db.execute(
            "INSERT INTO procedures (surface, goal_shape, steps_json, source_snapshot_ids, "
            "learned_at) VALUES ('Mail', 'archive', '[]', ?, 1)",
            {ids});
      }
    });
    std::vector<int64_t> forgotten;
    for (int64_t i = 1; i <= 10'000; ++i) forgotten.push_back(i * 5);
    state.ResumeTiming();
    store->dbQueue().write([&](platform::Database& db) { removeProcedures(db, forgotten); });
  }
}

}  // namespace

BENCHMARK(StoreInsert)->Arg(10'000)->Arg(100'000)->Iterations(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareInsert)->Arg(10'000)->Arg(100'000)->Iterations(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(RemoveProcedures)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
