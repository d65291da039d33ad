// A session's review beside the least its reads cost:
//   - BM_SessionReview: what the review builder does before its one write, for an ended
//     session of 20 lanes with 2,000 observations each, 5,000 ledger rows, 60 drift rules,
//     200 parked items and 2,000 events: read the review input, compute the numbers and the
//     turn pairs, read the tips' evidence (capture sessions, ledger, rules) and pick a tip.
//   - BM_SessionReviewBareReads: the same SELECT statements on the same file through bare
//     SQLite, every column of every row touched, nothing decoded. Goal: at most 1.5 times.
//
//   bench-flow-review [--benchmark_filter=...]
//
// The database is built once (through the store's migrations) into $TAVREL_BENCH_DIR (default
// /tmp/tavrel-bench) and reused by later runs. Titles are lines of the machine's own
// documentation (/usr/share/common-licenses) when present.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>

#include "bench/bench_data.h"
#include "flow/review/numbers.h"
#include "flow/review/review_input.h"
#include "flow/review/tips.h"
#include "store/flow/flow_events.h"
#include "store/flow/flow_open_session.h"
#include "store/flow/flow_reviews.h"
#include "store/flow/flow_sessions.h"
#include "store/records/snapshot_records.h"
#include "store/snapshots/snapshots.h"
#include "store/tavrel_store.h"

using namespace tavrel;
using namespace tavrel::flow;

namespace {

constexpr int kLanes = 20;
constexpr int kObservationsPerLane = 2000;
constexpr int kLedgerRows = 5000;
constexpr int kRules = 60;
constexpr int kParked = 200;
constexpr int kEvents = 2000;
constexpr int64_t kStart = 1'700'000'000'000;
constexpr int64_t kEnd = kStart + 8 * 3'600'000;

std::string databasePath() { return bench::benchDir() + "/flow-review.sqlite"; }

int64_t sessionID = 0;

store::TavrelStore& benchStore() {
  static std::unique_ptr<store::TavrelStore> s = [] {
    std::filesystem::create_directories(bench::benchDir());
    const bool fresh = !std::filesystem::exists(databasePath());
    auto st = store::TavrelStore::open(databasePath());
    if (fresh) {
      const std::vector<std::string> lines = bench::documentationLines();
      std::mt19937 rng(5);
      auto line = [&](size_t max) { return lines[rng() % lines.size()].substr(0, max); };
      const int64_t snap =
          store::insertSnapshot(*st, store::SnapshotRecord::make({.capturedAt = kStart,
                                                                  .appBundleID = "com.example.term",
                                                                  .appName = "Terminal",
                                                                  .windowTitle = line(80),
                                                                  .text = line(200)}));
      const int64_t session = store::insertFlowSession(
          *st, {.startedAt = kStart, .plannedEndAt = kEnd, .source = "cli"});
      st->dbQueue().write([&](platform::Database& db) {
        static const char* kPending[] = {"turn_ended", "none", "needs_input", "none"};
        for (int l = 0; l < kLanes; ++l) {
          const std::string app = "com.example.app" + std::to_string(l);
          const int64_t lane = store::insertFlowLane(
              db, {.sessionID = session,
                   .kind = l % 4 == 3 ? "work" : "agent",
                   .title = line(60),
                   .anchorJSON = "{\"app\":\"" + app + "\",\"titlePattern\":\"part " +
                                 std::to_string(l) + "\"}",
                   .ordinal = l,
                   .createdAt = kStart});
          for (int o = 0; o < kObservationsPerLane; ++o) {
            const int64_t at = kStart + int64_t{o} * 14'000 + l;
            const int kind = o % 4;
            store::insertFlowObservation(
                db, {.laneID = lane,
                     .observedAt = at,
                     .turn = o / 4,
                     .field = kind == 0   ? "run"
                              : kind == 1 ? "focus"
                                          : "pending",
                     .fromValue = kind == 3 ? "turn_ended" : "none",
                     .toValue = kind == 0   ? "finished"
                                : kind == 1 ? (o % 8 == 1 ? "front" : "away")
                                            : kPending[o % 4],
                     .source = o % 5 == 0 ? "detector:TurnEnding" : "hook:Stop",
                     .channel = "hook",
                     .snapshotID = o % 7 == 0 ? std::optional<int64_t>(snap) : std::nullopt,
                     .evidence = line(120)});
          }
        }
        for (int r = 0; r < kLedgerRows; ++r) {
          const int64_t from = kStart + int64_t{r} * 5'700;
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
              "INSERT INTO drift_rules(kind, pattern, source, hits, created_at) VALUES (?, ?, ?, "
              "0, 1)",
              {std::string(r % 2 ? "domain" : "app"), "video" + std::to_string(r) + ".net",
               std::string(r % 3 ? "builtin" : "user")});
        }
        for (int q = 0; q < kParked; ++q) {
          db.execute(
              "INSERT INTO flow_queue(session_id, parked_at, app_bundle_id, snapshot_id) VALUES "
              "(?, ?, 'com.example.browser', ?)",
              {session, kStart + q, snap});
        }
        for (int e = 0; e < kEvents; ++e) {
          store::insertFlowEvent(
              db, {.sessionID = session,
                   .at = kStart + e * 1000,
                   .kind = e % 2 ? "drift_choice" : "drift_alert_shown",
                   .propsJSON = e % 2 ? "{\"choice\":\"queue\",\"minutes\":0}" : "{}"});
        }
      });
      store::endFlowSession(*st, session, kEnd, "stop");
    }
    sessionID = store::flowSessions(*st, 0, INT64_MAX, 1).at(0).id.value();
    return st;
  }();
  return *s;
}

void BM_SessionReview(benchmark::State& state) {
  store::TavrelStore& store = benchStore();
  for (auto _ : state) {
    const std::optional<FlowReviewInput> input = FlowReviewInput::load(sessionID, store, kEnd);
    const FlowReview::Computed computed = FlowReview::compute(*input);
    const std::vector<FlowTurnPair> pairs =
        FlowReview::turnPairs(input->observations, FlowReview::sortedLanes(input->lanes));
    const TipInput tips = TipInput::load(*input->session, store, input->events, kEnd, pairs);
    benchmark::DoNotOptimize(TipRules::pick(TipRules::candidates(tips, "UTC"), {}, kEnd));
    benchmark::DoNotOptimize(computed.sourceIDs.size());
  }
}
BENCHMARK(BM_SessionReview)->Unit(benchmark::kMillisecond);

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

void BM_SessionReviewBareReads(benchmark::State& state) {
  sqlite3* db = bare();
  auto prepare = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    return st;
  };
  sqlite3_stmt* session = prepare("SELECT * FROM flow_sessions WHERE id = ?");
  sqlite3_stmt* lanes =
      prepare("SELECT * FROM flow_lanes WHERE session_id = ? ORDER BY ordinal ASC, id ASC");
  sqlite3_stmt* observations = prepare(
      "SELECT * FROM flow_lane_observations WHERE lane_id = ? ORDER BY observed_at ASC, id ASC "
      "LIMIT 2000");
  sqlite3_stmt* ledger = prepare(
      "SELECT * FROM time_ledger WHERE ended_at >= ? AND started_at <= ? ORDER BY started_at "
      "ASC, id ASC");
  sqlite3_stmt* rules = prepare("SELECT * FROM drift_rules ORDER BY source ASC, id ASC");
  sqlite3_stmt* queue = prepare(
      "SELECT * FROM flow_queue WHERE session_id = ? ORDER BY parked_at ASC, id ASC LIMIT 200");
  sqlite3_stmt* snapshot = prepare("SELECT * FROM snapshots WHERE id = ?");
  sqlite3_stmt* events =
      prepare("SELECT * FROM flow_events WHERE session_id = ? ORDER BY at ASC, id ASC LIMIT 2000");
  sqlite3_stmt* captures = prepare(
      "SELECT * FROM sessions WHERE (ended_at IS NULL OR ended_at >= ?) AND started_at <= ? "
      "ORDER BY started_at ASC, id ASC");
  sqlite3_stmt* review = prepare("SELECT * FROM flow_reviews WHERE session_id = ?");
  sqlite3_stmt* tips = prepare("SELECT * FROM tips ORDER BY id DESC LIMIT 200");
  std::vector<int64_t> laneIDs;
  sqlite3_bind_int64(lanes, 1, sessionID);
  while (sqlite3_step(lanes) == SQLITE_ROW) laneIDs.push_back(sqlite3_column_int64(lanes, 0));
  sqlite3_reset(lanes);
  std::vector<int64_t> snapshots;
  sqlite3_bind_int64(queue, 1, sessionID);
  while (sqlite3_step(queue) == SQLITE_ROW) snapshots.push_back(sqlite3_column_int64(queue, 4));
  sqlite3_reset(queue);
  for (auto _ : state) {
    sqlite3_bind_int64(review, 1, sessionID);
    drainRows(review);
    sqlite3_bind_int64(session, 1, sessionID);
    drainRows(session);
    sqlite3_bind_int64(lanes, 1, sessionID);
    drainRows(lanes);
    for (int64_t lane : laneIDs) {
      sqlite3_bind_int64(observations, 1, lane);
      drainRows(observations);
    }
    for (int pass = 0; pass < 2; ++pass) {
      sqlite3_bind_int64(ledger, 1, kStart);
      sqlite3_bind_int64(ledger, 2, kEnd);
      drainRows(ledger);
      drainRows(rules);
    }
    sqlite3_bind_int64(queue, 1, sessionID);
    drainRows(queue);
    for (int64_t id : snapshots) {
      sqlite3_bind_int64(snapshot, 1, id);
      drainRows(snapshot);
    }
    sqlite3_bind_int64(events, 1, sessionID);
    drainRows(events);
    sqlite3_bind_int64(captures, 1, kStart);
    sqlite3_bind_int64(captures, 2, kEnd);
    drainRows(captures);
    drainRows(tips);
  }
}
BENCHMARK(BM_SessionReviewBareReads)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
