// The flow store's hot paths against the bare SQL of the same work on the same file:
//   - one reducer step of transactOpenFlowSession (snapshot of an open session with 20 open
//     and 200 closed lanes of 2,000 keyed observations each, then one lane update, one
//     observation and one event), against the same statements run through sqlite3 in one
//     BEGIN IMMEDIATE transaction; the step's counter "lease_ms" is how long the write lease
//     is held per step (the whole step runs under it);
//   - flowWorkBudget over 100,000 work readings (reserved, settled and whole), against its
//     bare statement.
//
//   bench-flow-store [--benchmark_filter=...]
//
// The database is built once (through the store's migrations) into $TAVREL_BENCH_DIR (default
// /tmp/tavrel-bench) and reused by later runs. Observation evidence lines are real text: lines
// of the machine's own documentation (/usr/share/common-licenses) when present.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "bench/bench_data.h"
#include "store/flow/flow_events.h"
#include "store/flow/flow_open_session.h"
#include "store/flow/flow_sessions.h"
#include "store/flow/flow_work_context.h"
#include "store/records/snapshot_records.h"
#include "store/snapshots/snapshots.h"
#include "store/tavrel_store.h"

using namespace tavrel;
using namespace tavrel::store;

namespace {

constexpr int kOpenLanes = 20;
constexpr int kClosedLanes = 200;
constexpr int kObservationsPerLane = 2000;
constexpr int kReadings = 100'000;

using bench::benchDir;
using bench::documentationLines;
std::string databasePath() { return benchDir() + "/flow-store.sqlite"; }

TavrelStore& benchStore() {
  static std::unique_ptr<TavrelStore> store = [] {
    std::filesystem::create_directories(benchDir());
    const bool fresh = !std::filesystem::exists(databasePath());
    auto s = TavrelStore::open(databasePath());
    if (fresh) {
      const std::vector<std::string> lines = documentationLines();
      std::mt19937 rng(7);
      int64_t snap = insertSnapshot(*s, SnapshotRecord::make({.capturedAt = 1,
                                                              .appBundleID = "com.example.term",
                                                              .appName = "Terminal",
                                                              .text = lines[0]}));
      int64_t session =
          insertFlowSession(*s, {.startedAt = 1, .plannedEndAt = INT64_MAX, .source = "ambient"});
      s->dbQueue().write([&](platform::Database& db) {
        for (int l = 0; l < kOpenLanes + kClosedLanes; ++l) {
          FlowLaneRecord lane{.sessionID = session,
                              .kind = "agent",
                              .title = lines[rng() % lines.size()].substr(0, 60),
                              .anchorJSON = "{\"app\":\"com.example.term\",\"cwd\":\"/src\"}",
                              .lifetime = l < kOpenLanes ? "open" : "closed",
                              .ordinal = l,
                              .createdAt = 1};
          int64_t laneID = insertFlowLane(db, lane);
          for (int o = 0; o < kObservationsPerLane; ++o) {
            insertFlowObservation(
                db, {.laneID = laneID,
                     .observedAt = 1000 + o,
                     .turn = o / 4,
                     .field = o % 3 == 0 ? "focus" : "run",
                     .fromValue = "idle",
                     .toValue = o % 2 == 0 ? "front" : "running",
                     .source = "hook:Stop",
                     .channel = "hook",
                     .providerEventKey = "s" + std::to_string(laneID) + "|" + std::to_string(o) +
                                         "|Stop|9f2c4a1be0d3|run",
                     .snapshotID = snap,
                     .evidence = lines[rng() % lines.size()]});
          }
        }
        for (int r = 0; r < kReadings; ++r) {
          const std::string json =
              r % 3 == 0   ? "{\"reservation_version\":1,\"reserved_tokens\":4000}"
              : r % 3 == 1 ? "{\"reservation_version\":1,\"reserved_tokens\":4000,"
                             "\"input_tokens\":900,\"output_tokens\":120,"
                             "\"cached_input_tokens\":null,\"settled_tokens\":1020,"
                             "\"settled_at\":5}"
                           : "{\"lane\":3,\"why\":\"the page names the report\"}";
          db.execute(
              "INSERT INTO flow_work_readings(snapshot_id, observed_at, contract_version, "
              "candidate_hash, model, served_by, disposition, result_json) "
              "VALUES (?, ?, 'c1', 'h', 'm', 'decision', ?, ?)",
              {snap, int64_t{r}, std::string(r % 3 == 2 ? "apply" : "requested"), json});
        }
      });
    }
    return s;
  }();
  return *store;
}

sqlite3* bare() {
  static sqlite3* d = [] {
    benchStore();
    sqlite3* db = nullptr;
    sqlite3_open_v2(databasePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    return db;
  }();
  return d;
}

// Steps a prepared statement to the end, touching every column of every row.
void drain(sqlite3_stmt* st) {
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      benchmark::DoNotOptimize(sqlite3_column_text(st, c));
    }
  }
  sqlite3_reset(st);
}

sqlite3_stmt* prepare(const char* sql) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(bare(), sql, -1, &st, nullptr);
  return st;
}

int64_t counter = 0;

void BM_ReducerStep(benchmark::State& state) {
  TavrelStore& store = benchStore();
  double leaseMs = 0;
  for (auto _ : state) {
    const std::string key = "bench-" + std::to_string(++counter) + "-" + std::to_string(::getpid());
    auto start = std::chrono::steady_clock::now();
    transactOpenFlowSession(store, key, [&](const std::optional<FlowSessionSnapshot>& s) {
      FlowWriteSet writes;
      FlowLaneRecord lane = s->lanes.front();
      lane.turn += 1;
      writes.laneUpdates.push_back(lane);
      writes.observations.push_back({.laneID = *lane.id,
                                     .observedAt = 5000,
                                     .turn = lane.turn,
                                     .field = "run",
                                     .fromValue = "idle",
                                     .toValue = "running",
                                     .source = "hook:UserPromptSubmit",
                                     .channel = "hook",
                                     .providerEventKey = key});
      writes.events.push_back({.sessionID = *s->session.id,
                               .at = 5000,
                               .kind = "next_shown",
                               .laneID = lane.id,
                               .propsJSON = "{}"});
      benchmark::DoNotOptimize(s->appliedEventKeys.size());
      return std::pair{writes, 0};
    });
    leaseMs +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["lease_ms"] = leaseMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReducerStep)->Unit(benchmark::kMillisecond);

void BM_ReducerStepBare(benchmark::State& state) {
  sqlite3* db = bare();
  sqlite3_stmt* open = prepare(
      "SELECT * FROM flow_sessions WHERE ended_at IS NULL ORDER BY started_at DESC, id DESC "
      "LIMIT 1");
  sqlite3_stmt* lanes =
      prepare("SELECT * FROM flow_lanes WHERE session_id = ? ORDER BY ordinal ASC, id ASC");
  sqlite3_stmt* keys = prepare(
      "SELECT provider_event_key FROM flow_lane_observations\nWHERE lane_id = ? AND "
      "provider_event_key IS NOT NULL\nORDER BY id DESC LIMIT ?");
  sqlite3_stmt* focus = prepare(
      "SELECT to_value, observed_at FROM flow_lane_observations\nWHERE lane_id = ? AND field = "
      "'focus'\nORDER BY observed_at DESC, id DESC LIMIT 1");
  sqlite3_stmt* nextID = prepare("SELECT MAX(id) FROM flow_lanes");
  sqlite3_stmt* exists =
      prepare("SELECT 1 FROM flow_lane_observations WHERE provider_event_key = ? LIMIT 1");
  sqlite3_stmt* update = prepare("UPDATE flow_lanes SET turn = turn + 1 WHERE id = ?");
  sqlite3_stmt* insertObs = prepare(
      "INSERT INTO flow_lane_observations (lane_id, observed_at, turn, field, from_value, "
      "to_value, source, channel, provider_event_key) VALUES (?, 5000, 1, 'run', 'idle', "
      "'running', 'hook:UserPromptSubmit', 'hook', ?)");
  sqlite3_stmt* insertEvent = prepare(
      "INSERT INTO flow_events (session_id, at, kind, lane_id, props_json) VALUES (?, 5000, "
      "'next_shown', ?, '{}')");
  for (auto _ : state) {
    const std::string key = "bare-" + std::to_string(++counter) + "-" + std::to_string(::getpid());
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_step(open);
    const int64_t session = sqlite3_column_int64(open, 0);
    sqlite3_reset(open);
    sqlite3_bind_int64(lanes, 1, session);
    std::vector<int64_t> laneIDs;
    while (sqlite3_step(lanes) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(lanes); ++c) {
        benchmark::DoNotOptimize(sqlite3_column_text(lanes, c));
      }
      laneIDs.push_back(sqlite3_column_int64(lanes, 0));
    }
    sqlite3_reset(lanes);
    for (int64_t lane : laneIDs) {
      sqlite3_bind_int64(keys, 1, lane);
      sqlite3_bind_int64(keys, 2, 2000);
      drain(keys);
      sqlite3_bind_int64(focus, 1, lane);
      drain(focus);
    }
    drain(nextID);
    sqlite3_bind_text(exists, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    drain(exists);
    sqlite3_bind_int64(update, 1, laneIDs.front());
    drain(update);
    sqlite3_bind_int64(insertObs, 1, laneIDs.front());
    sqlite3_bind_text(insertObs, 2, key.c_str(), -1, SQLITE_TRANSIENT);
    drain(insertObs);
    sqlite3_bind_int64(insertEvent, 1, session);
    sqlite3_bind_int64(insertEvent, 2, laneIDs.front());
    drain(insertEvent);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  for (sqlite3_stmt* st :
       {open, lanes, keys, focus, nextID, exists, update, insertObs, insertEvent}) {
    sqlite3_finalize(st);
  }
}
BENCHMARK(BM_ReducerStepBare)->Unit(benchmark::kMillisecond);

void BM_WorkBudget(benchmark::State& state) {
  TavrelStore& store = benchStore();
  for (auto _ : state) benchmark::DoNotOptimize(flowWorkBudget(store, 0));
}
BENCHMARK(BM_WorkBudget)->Unit(benchmark::kMillisecond);

void BM_WorkBudgetBare(benchmark::State& state) {
  sqlite3_stmt* st = prepare(kFlowWorkBudgetSQL);
  for (auto _ : state) {
    sqlite3_bind_int64(st, 1, 0);
    drain(st);
  }
  sqlite3_finalize(st);
}
BENCHMARK(BM_WorkBudgetBare)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
