// One day's picture page beside the least its reads cost:
//   - BM_FlowDay: the `flow_day` tool for a day of 5,000 ledger rows, 30 lanes of an open
//     session with 20,000 observations among them, 60 drift rules, 2,000 events and 50 parked
//     items: read the day, build the picture and write the page.
//   - BM_FlowDayBareReads: the same SELECT statements on the same file through bare SQLite,
//     every column of every row touched, nothing decoded. Goal: at most 1.5 times.
//
//   bench-flow-day [--benchmark_filter=...]
//
// The database is built once (through the store's migrations) into $TAVREL_BENCH_DIR (default
// /tmp/tavrel-bench) and reused by later runs. Titles are lines of the machine's own
// documentation (/usr/share/common-licenses) when present.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>

#include "bench/bench_data.h"
#include "store/flow/flow_events.h"
#include "store/flow/flow_observations.h"
#include "store/flow/flow_sessions.h"
#include "store/records/snapshot_records.h"
#include "store/snapshots/snapshots.h"
#include "store/tavrel_store.h"
#include "tools/catalogue/flow_day_tool.h"

using namespace tavrel;

namespace {

constexpr int kLanes = 30;
constexpr int kObservations = 20000;
constexpr int kLedgerRows = 5000;
constexpr int kRules = 60;
constexpr int kParked = 50;
constexpr int kEvents = 2000;
constexpr int64_t kDayStart = 1'699'920'000'000;  // 2023-11-14 00:00 UTC
constexpr int64_t kDayEnd = kDayStart + 86'400'000;
constexpr int64_t kFrom = kDayStart + 8 * 3'600'000;
constexpr int64_t kNow = kDayStart + 17 * 3'600'000;

std::string databasePath() { return bench::benchDir() + "/flow-day.sqlite"; }

store::TavrelStore& benchStore() {
  static std::unique_ptr<store::TavrelStore> s = [] {
    std::filesystem::create_directories(bench::benchDir());
    const bool fresh = !std::filesystem::exists(databasePath());
    auto st = store::TavrelStore::open(databasePath());
    if (!fresh) return st;
    const std::vector<std::string> lines = bench::documentationLines();
    std::mt19937 rng(7);
    auto line = [&](size_t max) { return lines[rng() % lines.size()].substr(0, max); };
    const int64_t snap = store::insertSnapshot(
        *st, store::SnapshotRecord::make({.capturedAt = kFrom,
                                          .appBundleID = "com.example.browser",
                                          .appName = "Browser",
                                          .windowTitle = line(80),
                                          .text = line(200)}));
    const int64_t session = store::insertFlowSession(
        *st, {.startedAt = kFrom, .plannedEndAt = kDayEnd, .source = "cli"});
    st->dbQueue().write([&](platform::Database& db) {
      std::vector<int64_t> lanes;
      for (int l = 0; l < kLanes; ++l) {
        const std::string app = "com.example.app" + std::to_string(l);
        lanes.push_back(store::insertFlowLane(
            db, {.sessionID = session,
                 .kind = l % 4 == 3 ? "work" : "agent",
                 .title = line(60),
                 .anchorJSON = "{\"app\":\"" + app + "\",\"titlePattern\":\"part " +
                               std::to_string(l) + "\"}",
                 .ordinal = l,
                 .createdAt = kFrom}));
      }
      for (int o = 0; o < kObservations; ++o) {
        const int kind = o % 4;
        store::insertFlowObservation(db,
                                     {.laneID = lanes[o % kLanes],
                                      .observedAt = kFrom + int64_t{o} * 1'500,
                                      .turn = o / 120,
                                      .field = kind == 0   ? "run"
                                               : kind == 1 ? "focus"
                                                           : "pending",
                                      .fromValue = kind == 3 ? "turn_ended" : "none",
                                      .toValue = kind == 0   ? (o % 8 ? "running" : "finished")
                                                 : kind == 1 ? (o % 8 == 1 ? "front" : "away")
                                                             : (o % 3 ? "turn_ended" : "none"),
                                      .source = o % 5 == 0 ? "detector:TurnEnding" : "hook:Stop",
                                      .channel = "hook",
                                      .evidence = line(120)});
      }
      for (int r = 0; r < kLedgerRows; ++r) {
        const int64_t from = kFrom + int64_t{r} * 5'700;
        const int app = r % (kLanes + 5);
        db.execute(
            "INSERT INTO time_ledger(started_at, ended_at, app_bundle_id, app_name, domain, "
            "url, window_title, snapshot_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {from, from + 5'000, "com.example.app" + std::to_string(app), std::string("App"),
             app >= kLanes ? std::string("video" + std::to_string(app) + ".net") : std::string(),
             std::string("https://example.org/") + std::to_string(r),
             "part " + std::to_string(app) + " " + line(60), snap});
      }
      for (int r = 0; r < kRules; ++r) {
        db.execute(
            "INSERT INTO drift_rules(kind, pattern, source, hits, created_at) VALUES (?, ?, ?, 0, "
            "1)",
            {std::string(r % 2 ? "domain" : "app"), "video" + std::to_string(r) + ".net",
             std::string(r % 3 ? "builtin" : "user")});
      }
      for (int q = 0; q < kParked; ++q) {
        db.execute(
            "INSERT INTO flow_queue(session_id, parked_at, app_bundle_id, snapshot_id) VALUES "
            "(?, ?, 'com.example.browser', ?)",
            {session, kFrom + q, snap});
      }
      for (int e = 0; e < kEvents; ++e) {
        store::insertFlowEvent(db, {.sessionID = session,
                                    .at = kFrom + e * 1000,
                                    .kind = e % 2 ? "drift_choice" : "drift_alert_shown",
                                    .propsJSON = e % 2 ? "{\"choice\":\"queue\"}" : "{}"});
      }
    });
    return st;
  }();
  return *s;
}

void BM_FlowDay(benchmark::State& state) {
  tools::FlowDayTool tool(benchStore(), "UTC", "bench", nullptr, nullptr);
  const tools::ToolContext context =
      tools::ToolContext::make(tools::ToolCaller::cli, kNow, false, 60'000, true, false, false);
  size_t bytes = 0;
  for (auto _ : state) {
    tools::ToolResult r = tool.invoke(tools::object({{"date", "2023-11-14"}}), context);
    bytes = r.payload.find("html")->asString().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FlowDay)->Unit(benchmark::kMillisecond);

sqlite3* bare() {
  static sqlite3* d = [] {
    benchStore();
    sqlite3* db = nullptr;
    sqlite3_open_v2(databasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    return db;
  }();
  return d;
}

void drainRows(sqlite3_stmt* st) {
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      benchmark::DoNotOptimize(sqlite3_column_text(st, c));
    }
  }
  sqlite3_reset(st);
}

void BM_FlowDayBareReads(benchmark::State& state) {
  sqlite3* db = bare();
  auto prepare = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    return st;
  };
  sqlite3_stmt* alive = prepare(
      "SELECT * FROM flow_lanes WHERE created_at < ? AND (closed_at IS NULL OR closed_at >= ?) "
      "ORDER BY ordinal ASC, id ASC");
  sqlite3_stmt* observations = prepare(
      "SELECT * FROM flow_lane_observations WHERE lane_id = ? ORDER BY observed_at ASC, id ASC "
      "LIMIT 2000");
  sqlite3_stmt* ledger = prepare(
      "SELECT * FROM time_ledger WHERE ended_at >= ? AND started_at <= ? ORDER BY started_at "
      "ASC, id ASC");
  sqlite3_stmt* rules = prepare("SELECT * FROM drift_rules ORDER BY source ASC, id ASC");
  sqlite3_stmt* events = prepare(
      "SELECT * FROM flow_events WHERE at >= ? AND at < ? ORDER BY at ASC, id ASC LIMIT 2000");
  sqlite3_stmt* open = prepare(
      "SELECT * FROM flow_sessions WHERE ended_at IS NULL ORDER BY started_at DESC, id DESC "
      "LIMIT 1");
  sqlite3_stmt* sessionLanes =
      prepare("SELECT * FROM flow_lanes WHERE session_id = ? ORDER BY ordinal ASC, id ASC");
  sqlite3_stmt* queue = prepare(
      "SELECT * FROM flow_queue WHERE session_id = ? AND resolved_at IS NULL ORDER BY parked_at "
      "ASC, id ASC LIMIT 50");
  std::vector<int64_t> laneIDs;
  sqlite3_bind_int64(alive, 1, kDayEnd);
  sqlite3_bind_int64(alive, 2, kDayStart);
  while (sqlite3_step(alive) == SQLITE_ROW) laneIDs.push_back(sqlite3_column_int64(alive, 0));
  sqlite3_reset(alive);
  const int64_t session = 1;
  for (auto _ : state) {
    sqlite3_bind_int64(alive, 1, kDayEnd);
    sqlite3_bind_int64(alive, 2, kDayStart);
    drainRows(alive);
    for (int64_t lane : laneIDs) {
      sqlite3_bind_int64(observations, 1, lane);
      drainRows(observations);
    }
    sqlite3_bind_int64(ledger, 1, kDayStart);
    sqlite3_bind_int64(ledger, 2, kDayEnd);
    drainRows(ledger);
    drainRows(rules);
    sqlite3_bind_int64(events, 1, kDayStart);
    sqlite3_bind_int64(events, 2, kDayEnd);
    drainRows(events);
    drainRows(open);
    sqlite3_bind_int64(sessionLanes, 1, session);
    drainRows(sessionLanes);
    sqlite3_bind_int64(queue, 1, session);
    drainRows(queue);
  }
}
BENCHMARK(BM_FlowDayBareReads)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
