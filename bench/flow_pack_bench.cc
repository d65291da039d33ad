// The context pack's build over the app database beside the bare statements of its reads:
//   - BM_ContextPack: rank the open lanes and build the pack of a session with 20 open lanes
//     of 2,000 observations each (evidence lines on most), 40 open follow-ups, two hours of
//     capture sessions and five parked items, through LiveFlowPackSources on a real file.
//   - BM_BareReads: the same reads as prepared SQLite statements on a bare connection to the
//     same file: per lane its remembered page and its newest evidence line; one page of 40
//     open follow-ups; the capture sessions of the working memory, newest first, and the
//     newest moment of each until eight begun in the last 90 minutes are found; the parked
//     rows and their snapshots' titles; only the columns the pack uses, all in one read
//     transaction.
//     Goal: the build within 1.5 times.
//
//   bench-flow-pack [--benchmark_filter=...]
//
// The database is built once (through the store's migrations and operations) into
// $TAVREL_BENCH_DIR (default /tmp/tavrel-bench) and reused. Texts are lines of the machine's
// own documentation (/usr/share/common-licenses) when present.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>

#include "bench/bench_data.h"
#include "flow/next_step/pack_sources.h"
#include "platform/record_statements.h"
#include "store/flow/flow_drift.h"
#include "store/flow/flow_observations.h"
#include "store/flow/flow_sessions.h"
#include "store/memory/followups.h"
#include "store/snapshots/snapshots.h"

using namespace tavrel;
using namespace tavrel::flow;

namespace {

constexpr int kLanes = 20;
constexpr int kObservations = 2000;
constexpr int kFollowups = 40;
constexpr int64_t kMinute = 60000;
constexpr int64_t kNow = 1'700'000'000'000;

std::string databasePath() { return bench::benchDir() + "/flow-pack.sqlite"; }

class StoreFollowups : public FlowFollowupReader {
 public:
  explicit StoreFollowups(store::TavrelStore& store) : store_(store) {}
  std::vector<FollowupView> list(std::optional<store::FollowupStatus> status,
                                 int64_t limit) override {
    std::vector<FollowupView> out;
    for (const store::FollowupRow& row : store::followups(store_, status, limit)) {
      out.push_back(
          {row.id, row.kind, row.text, row.owner, std::nullopt, row.dueHint, row.snapshotID});
    }
    return out;
  }

 private:
  store::TavrelStore& store_;
};

struct Bench {
  std::unique_ptr<store::TavrelStore> store;
  std::unique_ptr<sessions::SessionManager> manager;
  FlowSession session;
};

sessions::DedupConfig dedup() { return sessions::DedupConfig(0.8, 10 * kMinute, 0, 3, 4000); }

Bench& bench() {
  static Bench b = [] {
    Bench out;
    std::filesystem::create_directories(bench::benchDir());
    const bool fresh = !std::filesystem::exists(databasePath());
    out.store = store::TavrelStore::open(databasePath());
    out.manager = std::make_unique<sessions::SessionManager>(*out.store, dedup());
    const std::vector<std::string> lines = bench::documentationLines();
    if (fresh) {
      std::mt19937 rng(7);
      // Two hours of capture: a new window every two minutes, each seen three times.
      for (int i = 0; i < 60; ++i) {
        for (int k = 0; k < 3; ++k) {
          sessions::IngestInput input;
          input.capturedAt = kNow - 120 * kMinute + i * 2 * kMinute + k * 20000;
          input.appBundleID = "com.example.app" + std::to_string(i % 12);
          input.appName = "App " + std::to_string(i % 12);
          input.windowTitle = lines[rng() % lines.size()].substr(0, 80);
          input.text = lines[rng() % lines.size()] + " " + lines[rng() % lines.size()];
          out.manager->ingest(input);
        }
      }
      int64_t snap = store::insertSnapshot(
          *out.store, store::SnapshotRecord::make({.capturedAt = kNow - kMinute,
                                                   .appBundleID = "com.example.video",
                                                   .appName = "Video",
                                                   .windowTitle = "A video",
                                                   .text = lines[0]}));
      for (int i = 0; i < kFollowups; ++i) {
        store::stickFollowup(
            *out.store,
            store::FollowupRecord::make({.kind = store::FollowupKind::todo,
                                         .text = lines[i % lines.size()] + " #" + std::to_string(i),
                                         .owner = i % 2 ? "me" : "other",
                                         .snapshotID = snap,
                                         .createdAt = kNow - i * kMinute,
                                         .updatedAt = kNow - i * kMinute}));
      }
      int64_t session = store::insertFlowSession(
          *out.store,
          {.startedAt = kNow - 120 * kMinute, .plannedEndAt = INT64_MAX, .source = "ambient"});
      for (int p = 0; p < 5; ++p) {
        store::insertFlowQueueItem(*out.store, {.sessionID = session,
                                                .parkedAt = kNow - p * kMinute,
                                                .appBundleID = "com.example.video",
                                                .snapshotID = snap});
      }
      for (int l = 0; l < kLanes; ++l) {
        int64_t lane =
            store::insertFlowLane(*out.store, {.sessionID = session,
                                               .kind = "agent",
                                               .title = lines[rng() % lines.size()].substr(0, 60),
                                               .anchorJSON = "{}",
                                               .ordinal = l,
                                               .createdAt = kNow - 100 * kMinute});
        out.store->dbQueue().write([&](platform::Database& db) {
          for (int o = 0; o < kObservations; ++o) {
            store::FlowLaneObservationRecord obs{
                .laneID = lane,
                .observedAt = kNow - 100 * kMinute + o * 1000,
                .turn = 0,
                .field = "run",
                .fromValue = "idle",
                .toValue = "running",
                .source = "hook:Stop",
                .channel = o % 3 ? "hook" : "frontmost",
                .evidence =
                    o % 5 ? std::optional<std::string>(lines[rng() % lines.size()]) : std::nullopt};
            platform::insertRecord(db, obs);
          }
        });
      }
    }
    std::optional<store::FlowSessionRecord> open = store::openFlowSession(*out.store);
    out.session.id = open->id.value_or(0);
    out.session.startedAt = open->startedAt;
    out.session.plannedEndAt = open->plannedEndAt;
    for (const store::FlowLaneRecord& r : store::flowLanes(*out.store, out.session.id, true)) {
      FlowLane lane;
      lane.id = r.id.value_or(0);
      lane.title = r.title;
      lane.ordinal = r.ordinal;
      lane.createdAt = r.createdAt;
      lane.providerSessionID = "p";
      lane.run = FlowRun::running;
      lane.pending = lane.id % 3 ? FlowPending::none : FlowPending::turnEnded;
      lane.pendingSince = kNow - 5 * kMinute;
      out.session.lanes.push_back(lane);
    }
    return out;
  }();
  return b;
}

void BM_ContextPack(benchmark::State& state) {
  Bench& b = bench();
  StoreFollowups followups(*b.store);
  LiveFlowPackSources sources(*b.store, *b.manager, followups,
                              [](int64_t, int64_t) { return std::vector<FlowCalendarEvent>{}; });
  FlowPackBuilder builder(sources);
  size_t chars = 0;
  for (auto _ : state) {
    std::vector<FlowRankedLane> ranked = FlowRanking::rank(b.session.lanes, {.now = kNow});
    std::string text = builder.contextPack(b.session, ranked, kNow).rendered();
    chars = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(chars);
}
BENCHMARK(BM_ContextPack)->Unit(benchmark::kMicrosecond);

struct Bare {
  sqlite3* db = nullptr;
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db));
    }
    return st;
  }
};

// Steps a statement to its end, touching each row's columns.
int64_t drain(sqlite3_stmt* st) {
  int64_t rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      if (sqlite3_column_type(st, c) == SQLITE_TEXT) {
        benchmark::DoNotOptimize(sqlite3_column_text(st, c));
      } else {
        benchmark::DoNotOptimize(sqlite3_column_int64(st, c));
      }
    }
    ++rows;
  }
  sqlite3_reset(st);
  return rows;
}

void BM_BareReads(benchmark::State& state) {
  Bench& b = bench();
  Bare bare;
  sqlite3_open_v2(databasePath().c_str(), &bare.db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* work = bare.prepare(
      "SELECT s.id, s.window_title, s.app_name FROM snapshots s JOIN flow_work_context c ON "
      "c.snapshot_id = s.id WHERE "
      "c.lane_id = ?");
  sqlite3_stmt* evidence = bare.prepare(
      "SELECT evidence, snapshot_id FROM flow_lane_observations WHERE lane_id = ? AND "
      "evidence IS NOT NULL AND "
      "evidence <> '' ORDER BY observed_at DESC, id DESC LIMIT 1");
  sqlite3_stmt* followups = bare.prepare(
      "SELECT id, kind, text, owner, due_hint, snapshot_id FROM followups "
      "WHERE status = 'open' ORDER BY created_at DESC, id DESC LIMIT 40");
  sqlite3_stmt* sessionsRead = bare.prepare(
      "SELECT id, started_at, ended_at FROM sessions WHERE (started_at >= ? AND started_at <= ?) "
      "OR ended_at IS NULL ORDER BY started_at DESC, id DESC");
  sqlite3_stmt* newest = bare.prepare(
      "SELECT id, app_name, window_title FROM snapshots WHERE session_id = ? ORDER BY captured_at "
      "DESC, id DESC LIMIT 1");
  sqlite3_stmt* parked = bare.prepare(
      "SELECT id, session_id, parked_at, app_bundle_id, snapshot_id FROM flow_queue WHERE "
      "session_id = ? AND resolved_at IS NULL ORDER BY parked_at, "
      "id LIMIT 5");
  sqlite3_stmt* snapshot = bare.prepare("SELECT window_title FROM snapshots WHERE id = ?");
  for (auto _ : state) {
    // One read transaction for everything: the least locking the reads can cost.
    sqlite3_exec(bare.db, "BEGIN", nullptr, nullptr, nullptr);
    for (const FlowLane& lane : b.session.lanes) {
      sqlite3_bind_int64(work, 1, lane.id);
      if (drain(work) == 0) {
        sqlite3_bind_int64(evidence, 1, lane.id);
        drain(evidence);
      }
    }
    drain(followups);
    sqlite3_bind_int64(sessionsRead, 1, kNow - 26 * 60 * kMinute);
    sqlite3_bind_int64(sessionsRead, 2, kNow);
    for (int64_t shown = 0; shown < 8 && sqlite3_step(sessionsRead) == SQLITE_ROW;) {
      bool ended = sqlite3_column_type(sessionsRead, 2) != SQLITE_NULL;
      if (ended && sqlite3_column_int64(sessionsRead, 2) < kNow - 120 * kMinute) continue;
      if (sqlite3_column_int64(sessionsRead, 1) < kNow - 90 * kMinute) break;
      sqlite3_bind_int64(newest, 1, sqlite3_column_int64(sessionsRead, 0));
      shown += drain(newest);
    }
    sqlite3_reset(sessionsRead);
    sqlite3_bind_int64(parked, 1, b.session.id);
    std::vector<int64_t> snaps;
    while (sqlite3_step(parked) == SQLITE_ROW) snaps.push_back(sqlite3_column_int64(parked, 4));
    sqlite3_reset(parked);
    for (int64_t id : snaps) {
      sqlite3_bind_int64(snapshot, 1, id);
      drain(snapshot);
    }
    sqlite3_exec(bare.db, "COMMIT", nullptr, nullptr, nullptr);
  }
  for (sqlite3_stmt* st : {work, evidence, followups, sessionsRead, newest, parked, snapshot}) {
    sqlite3_finalize(st);
  }
  sqlite3_close(bare.db);
}
BENCHMARK(BM_BareReads)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
