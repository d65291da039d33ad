// The flow session model's hot paths beside the least they could cost:
//   - FlowSessionStore::apply of one hook observation (read the open session with 20 open and
//     200 closed lanes of 2,000 keyed observations each, map it, run the reducer, work out the
//     writes, write them), against the store's step given the same write set, precomputed,
//     on the same file (BM_StepPrecomputed). Goal: at most 1.2 times the step.
//   - FlowLedger::lane over 5,000 time-ledger rows and 20 lanes anchored by working folders
//     and documents, against the same loop with the anchors' paths normalised beforehand
//     (BM_LedgerLanesPathsPrecomputed; goal: at most 2 times), and against the least the
//     decisions cost: every anchor's and row's text normalised and folded beforehand, compared
//     in place (BM_LedgerLanesPrecomputed).
//
//   bench-flow-session [--benchmark_filter=...]
//
// The database is built once (through the store's migrations) into $TAVREL_BENCH_DIR (default
// /tmp/tavrel-bench) and reused by later runs. Titles and evidence are lines of the machine's
// own documentation (/usr/share/common-licenses) when present.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "bench/bench_data.h"
#include "flow/session/ledger_lanes.h"
#include "flow/session/session_store.h"
#include "platform/text.h"
#include "store/flow/flow_open_session.h"
#include "store/flow/flow_sessions.h"
#include "store/records/snapshot_records.h"
#include "store/snapshots/snapshots.h"
#include "store/tavrel_store.h"

using namespace tavrel;
using namespace tavrel::flow;

namespace {

constexpr int kOpenLanes = 20;
constexpr int kClosedLanes = 200;
constexpr int kObservationsPerLane = 2000;
constexpr int kLedgerRows = 5000;

std::string databasePath() { return bench::benchDir() + "/flow-session.sqlite"; }
using bench::documentationLines;

// The agent session whose lane the benchmark's observations move.
const std::string kAgent = "agent-0";

store::TavrelStore& benchStore() {
  static std::unique_ptr<store::TavrelStore> s = [] {
    std::filesystem::create_directories(bench::benchDir());
    const bool fresh = !std::filesystem::exists(databasePath());
    auto st = store::TavrelStore::open(databasePath());
    if (fresh) {
      const std::vector<std::string> lines = documentationLines();
      std::mt19937 rng(11);
      const int64_t snap = store::insertSnapshot(
          *st, store::SnapshotRecord::make({.capturedAt = 1,
                                            .appBundleID = "com.apple.Terminal",
                                            .appName = "Terminal",
                                            .text = lines[0]}));
      const int64_t session = store::insertFlowSession(
          *st, {.startedAt = 1, .plannedEndAt = INT64_MAX, .source = "ambient"});
      st->dbQueue().write([&](platform::Database& db) {
        for (int l = 0; l < kOpenLanes + kClosedLanes; ++l) {
          FlowLane lane;
          lane.sessionID = session;
          lane.kind = FlowLaneKind::agent;
          lane.title = lines[rng() % lines.size()].substr(0, 60);
          lane.anchor = LaneAnchor{.app = "com.apple.Terminal",
                                   .cwd = "/home/dev/src/project-" + std::to_string(l),
                                   .windowNumber = static_cast<uint32_t>(100 + l),
                                   .titleSource = FlowTitleSource::provider,
                                   .agentPID = 4000 + l,
                                   .agentStartedAt = 1000};
          lane.lifetime = l < kOpenLanes ? FlowLifetime::open : FlowLifetime::closed;
          if (l >= kOpenLanes) lane.closeReason = FlowCloseReason::sessionEnd;
          lane.run = FlowRun::running;
          lane.providerSessionID = "agent-" + std::to_string(l);
          lane.ordinal = l;
          lane.createdAt = 1;
          store::FlowLaneRecord row = FlowSessionStore::record(lane);
          row.id.reset();
          const int64_t laneID = store::insertFlowLane(db, row);
          for (int o = 0; o < kObservationsPerLane; ++o) {
            store::insertFlowObservation(
                db, {.laneID = laneID,
                     .observedAt = 1000 + o,
                     .turn = o / 4,
                     .field = o % 3 == 0 ? "focus" : "run",
                     .fromValue = "idle",
                     .toValue = o % 3 == 0 ? (o % 2 == 0 ? "front" : "away") : "running",
                     .source = "hook:Stop",
                     .channel = "hook",
                     .providerEventKey = "s" + std::to_string(laneID) + "|" + std::to_string(o) +
                                         "|Stop|9f2c4a1be0d3|run",
                     .snapshotID = snap,
                     .evidence = lines[rng() % lines.size()]});
          }
        }
      });
    }
    return st;
  }();
  return *s;
}

int64_t counter = 0;
// Whether the benchmark's lane is idle now: each step of either benchmark flips it.
std::optional<bool> laneIdle;

bool flipLane(const FlowSession& open) {
  if (!laneIdle) laneIdle = open.findLaneOfProvider(kAgent)->run == FlowRun::idle;
  *laneIdle = !*laneIdle;
  return *laneIdle;
}

std::string nextKey() {
  return "bench-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

FlowObservation hookObservation(FlowRun run, std::string key) {
  return FlowObservation::run(run, std::nullopt, kAgent, FlowSource::hook("UserPromptSubmit"),
                              FlowChannel::hook, std::move(key), std::nullopt,
                              std::string("$ cargo test --workspace"), 5000, std::nullopt, false,
                              std::nullopt);
}

void BM_Apply(benchmark::State& state) {
  FlowSessionStore sessions(benchStore());
  const FlowSession open = *sessions.loadOpen();
  int64_t writes = 0;
  for (auto _ : state) {
    const bool idle = flipLane(open);
    const FlowStep step =
        sessions.apply(hookObservation(idle ? FlowRun::idle : FlowRun::running, nextKey()), open);
    writes += static_cast<int64_t>(step.effects.size());
  }
  state.counters["effects"] = static_cast<double>(writes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Apply)->Unit(benchmark::kMillisecond);

void BM_StepPrecomputed(benchmark::State& state) {
  store::TavrelStore& s = benchStore();
  FlowSessionStore sessions(s);
  const FlowSession open = *sessions.loadOpen();
  // The writes one observation makes: the lane's new run, and its record.
  const FlowLane* lane = open.findLaneOfProvider(kAgent);
  store::FlowLaneRecord idleRow = FlowSessionStore::record(*lane);
  idleRow.run = "idle";
  store::FlowLaneRecord runningRow = FlowSessionStore::record(*lane);
  runningRow.run = "running";
  FlowObservation record = hookObservation(FlowRun::idle, "");
  record.laneID = lane->id;
  record.from = "running";
  record.turn = lane->turn;
  const store::FlowLaneObservationRecord observation = FlowSessionStore::observationRecord(record);
  for (auto _ : state) {
    const bool idle = flipLane(open);
    const std::string key = nextKey();
    store::FlowWriteSet writes;
    writes.laneUpdates.push_back(idle ? idleRow : runningRow);
    writes.observations.push_back(observation);
    writes.observations.back().providerEventKey = key;
    writes.observations.back().toValue = idle ? "idle" : "running";
    store::transactOpenFlowSession(s, key,
                                   [&](const std::optional<store::FlowSessionSnapshot>& snap) {
                                     benchmark::DoNotOptimize(snap->appliedEventKeys.size());
                                     return std::pair{std::move(writes), 0};
                                   });
  }
}
BENCHMARK(BM_StepPrecomputed)->Unit(benchmark::kMillisecond);

// The two above, one after the other in each iteration, so that both meet the file in the
// same state (its write-ahead log grows as the steps add observations): the counters give
// each one's mean time and their ratio.
void BM_ApplyBesideStep(benchmark::State& state) {
  store::TavrelStore& s = benchStore();
  FlowSessionStore sessions(s);
  const FlowSession open = *sessions.loadOpen();
  const FlowLane* lane = open.findLaneOfProvider(kAgent);
  const store::FlowLaneRecord row = FlowSessionStore::record(*lane);
  FlowObservation record = hookObservation(FlowRun::idle, "");
  record.laneID = lane->id;
  record.turn = lane->turn;
  double applyMs = 0;
  double stepMs = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    bool idle = flipLane(open);
    auto start = Clock::now();
    sessions.apply(hookObservation(idle ? FlowRun::idle : FlowRun::running, nextKey()), open);
    applyMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    idle = flipLane(open);
    const std::string key = nextKey();
    store::FlowWriteSet writes;
    writes.laneUpdates.push_back(row);
    writes.laneUpdates.back().run = idle ? "idle" : "running";
    record.from = idle ? "running" : "idle";
    record.to = idle ? "idle" : "running";
    record.providerEventKey = key;
    writes.observations.push_back(FlowSessionStore::observationRecord(record));
    start = Clock::now();
    store::transactOpenFlowSession(s, key,
                                   [&](const std::optional<store::FlowSessionSnapshot>& snap) {
                                     benchmark::DoNotOptimize(snap->appliedEventKeys.size());
                                     return std::pair{std::move(writes), 0};
                                   });
    stepMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["apply_ms"] = applyMs / n;
  state.counters["step_ms"] = stepMs / n;
  state.counters["ratio"] = applyMs / stepMs;
}
BENCHMARK(BM_ApplyBesideStep)->Unit(benchmark::kMillisecond);

// ---- Time-ledger lanes -----------------------------------------------------------------------

struct LedgerData {
  std::vector<FlowLane> lanes;
  std::vector<store::TimeLedgerRecord> rows;
};

const LedgerData& ledgerData() {
  static const LedgerData data = [] {
    const std::vector<std::string> lines = documentationLines();
    std::mt19937 rng(5);
    LedgerData d;
    const std::vector<std::string> apps{"com.apple.Terminal", "com.microsoft.VSCode",
                                        "com.apple.Preview", "com.google.Chrome"};
    for (int l = 0; l < 20; ++l) {
      FlowLane lane;
      lane.id = l + 1;
      if (l % 2 == 0) {
        // A terminal lane found by its working folder's name in the window title.
        lane.anchor = LaneAnchor{.app = "com.apple.Terminal",
                                 .cwd = "/home/dev/src/Project-" + std::to_string(l),
                                 .windowNumber = static_cast<uint32_t>(l)};
      } else {
        // A document lane: never takes a ledger row, which names no document.
        lane.anchor =
            LaneAnchor{.app = "com.apple.Preview",
                       .documentPath = "/home/dev/Documents/report-" + std::to_string(l) + ".pdf"};
      }
      d.lanes.push_back(lane);
    }
    for (int r = 0; r < kLedgerRows; ++r) {
      store::TimeLedgerRecord row;
      row.startedAt = r * 1000;
      row.endedAt = r * 1000 + 900;
      row.appBundleID = apps[rng() % apps.size()];
      std::string title = lines[rng() % lines.size()];
      if (r % 5 == 0) title += " — zsh — project-" + std::to_string((rng() % 10) * 2);
      row.windowTitle = title.substr(0, 160);
      if (row.appBundleID == "com.google.Chrome") {
        row.url = "https://github.com/org/repo/pull/" + std::to_string(r);
      }
      d.rows.push_back(row);
    }
    return d;
  }();
  return data;
}

void BM_LedgerLanes(benchmark::State& state) {
  const LedgerData& d = ledgerData();
  int64_t matched = 0;
  for (auto _ : state) {
    for (const store::TimeLedgerRecord& row : d.rows) {
      matched += FlowLedger::laneIndex(row, d.lanes).has_value();
    }
  }
  benchmark::DoNotOptimize(matched);
  state.counters["rows/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kLedgerRows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LedgerLanes)->Unit(benchmark::kMillisecond);

// The same loop through the same matching, with every anchor's folder and document path
// normalised beforehand.
void BM_LedgerLanesPathsPrecomputed(benchmark::State& state) {
  const LedgerData& d = ledgerData();
  std::vector<FlowLane> lanes = d.lanes;
  for (FlowLane& l : lanes) {
    if (l.anchor.cwd) l.anchor.cwd = LaneAnchor::normalizedCWD(*l.anchor.cwd);
    if (l.anchor.documentPath)
      l.anchor.documentPath = LaneAnchor::normalizedCWD(*l.anchor.documentPath);
  }
  int64_t matched = 0;
  for (auto _ : state) {
    for (const store::TimeLedgerRecord& row : d.rows) {
      matched += FlowLedger::laneIndex(row, lanes).has_value();
    }
  }
  benchmark::DoNotOptimize(matched);
  state.counters["rows/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kLedgerRows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LedgerLanesPathsPrecomputed)->Unit(benchmark::kMillisecond);

// The physical limit: the same decisions over texts prepared beforehand: apps, folder names and
// document paths of the anchors normalised and folded once, the rows' titles folded once.
void BM_LedgerLanesPrecomputed(benchmark::State& state) {
  const LedgerData& d = ledgerData();
  struct Prepared {
    std::string app;
    std::optional<std::string> folder;
    std::optional<std::string> documentPath;
    bool windowNumber;
  };
  std::vector<Prepared> lanes;
  for (const FlowLane& l : d.lanes) {
    Prepared p{platform::simpleCaseFolded(*l.anchor.app), std::nullopt, std::nullopt,
               l.anchor.windowNumber.has_value()};
    if (l.anchor.cwd) p.folder = platform::simpleCaseFolded(*LaneAnchor::folder(*l.anchor.cwd));
    if (l.anchor.documentPath) {
      p.documentPath =
          platform::simpleCaseFolded(LaneAnchor::normalizedCWD(*l.anchor.documentPath));
    }
    lanes.push_back(std::move(p));
  }
  struct Row {
    std::string app;
    std::string title;
  };
  std::vector<Row> rows;
  for (const store::TimeLedgerRecord& r : d.rows) {
    rows.push_back({platform::simpleCaseFolded(r.appBundleID),
                    platform::simpleCaseFolded(r.windowTitle.value_or(""))});
  }
  int64_t matched = 0;
  for (auto _ : state) {
    for (const Row& row : rows) {
      for (const Prepared& lane : lanes) {
        if (lane.app != row.app) continue;
        if (lane.documentPath) continue;  // the row has no document
        if (lane.windowNumber && lane.folder && row.title.find(*lane.folder) != std::string::npos) {
          ++matched;
          break;
        }
      }
    }
  }
  benchmark::DoNotOptimize(matched);
  state.counters["rows/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kLedgerRows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LedgerLanesPrecomputed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
