// The memory pipeline's planning pass and a drain of empty chronicle hours against the bare SQL
// statements of the same reads and writes on the same file: 100,000 snapshots in 200 ended
// sessions waiting for their digest, 2,000 open follow-ups, and 500 chronicle_hour jobs of
// hours with nothing in them.
//
//   bench-memory-pipeline [--benchmark_filter=...]
//
// The database is built once (through the store's migrations) into $TAVREL_BENCH_DIR (default
// /tmp/tavrel-bench) and reused. The planning pass is measured in its steady state: the
// digests are queued by a first pass, so each measured pass reads every waiting session's
// moments and queues nothing. "Bare" runs the statements through sqlite3 directly, stepping
// every row and reading every column, without the store's queue or record decoding.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>

#include "bench/bench_data.h"
#include "llm/decision_models.h"
#include "memory/pipeline/job_runner.h"
#include "memory/pipeline/planner.h"
#include "store/memory/jobs.h"
#include "store/records/snapshot_records.h"
#include "store/tavrel_store.h"
#include "tests/test_paths.h"

using namespace tavrel;

namespace {

constexpr int64_t kSessions = 200;
constexpr int64_t kSnapshotsPerSession = 500;
constexpr int64_t kFollowups = 2'000;
constexpr int64_t kHourJobs = 500;
constexpr int64_t kNow = 1718022600000;  // 2024-06-10 12:30 UTC
constexpr int64_t kHourMs = 3'600'000;
// Before the digests the planning pass queued (at kNow) become runnable.
constexpr int64_t kDrainAt = kNow - 1;

std::string databasePath() { return bench::benchDir() + "/memory-pipeline.sqlite"; }

void buildDatabase() {
  std::filesystem::create_directories(bench::benchDir());
  const std::string path = databasePath();
  if (std::filesystem::exists(path)) return;
  const std::string building = path + ".building";
  std::filesystem::remove(building);
  const std::vector<std::string> lines = bench::documentationLines();
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<size_t> pick(0, lines.size() - 1);
  {
    auto store = store::TavrelStore::open(building);
    store->dbQueue().write([&](platform::Database& db) {
      for (int64_t s = 0; s < kSessions; ++s) {
        const int64_t start = kNow - 30 * kHourMs + s * 60'000;
        db.execute(
            "INSERT INTO sessions (started_at, ended_at, app_bundle_id, key, digest_state) "
            "VALUES (?, ?, 'com.example.editor', ?, 'pending')",
            {start, start + 50'000, "window-" + std::to_string(s)});
        const int64_t session = db.lastInsertedRowID();
        for (int64_t i = 0; i < kSnapshotsPerSession; ++i) {
          std::string text;
          for (int l = 0; l < 12; ++l) text += lines[pick(rng)] + "\n";
          db.execute(
              "INSERT INTO snapshots (session_id, captured_at, last_seen_at, duration_ms, "
              "app_bundle_id, app_name, text, text_hash) VALUES (?, ?, ?, 0, "
              "'com.example.editor', 'Editor', ?, ?)",
              {session, start + i * 100, start + i * 100, text, store::TextHash::sha256(text)});
          if (i < kFollowups / kSessions) {
            db.execute(
                "INSERT INTO followups (kind, text, status, snapshot_id, created_at, updated_at, "
                "text_key, seen_count, provenance) VALUES ('todo', ?, 'open', ?, ?, ?, ?, 1, "
                "'inferred')",
                {lines[pick(rng)], db.lastInsertedRowID(), start, start,
                 "key-" + std::to_string(session) + "-" + std::to_string(i)});
          }
        }
      }
      // Empty hours whose rows were built earlier: each job finds nothing under its hour.
      for (int64_t h = 0; h < kHourJobs; ++h) {
        db.execute(
            "INSERT INTO jobs (kind, target_id, state, attempts, run_after) "
            "VALUES ('chronicle_hour', ?, 'done', 0, 0)",
            {kNow - 2000 * kHourMs + h * kHourMs});
      }
    });
    memory::Planner(*store, memory::MemoryConfig::defaults(),
                    memory::PeriodCalendar("Europe/Berlin"))
        .plan(kNow);
    store->close();
  }
  std::filesystem::rename(building, path);
}

// A bare connection stepping every row and reading every column of prepared statements.
struct Bare {
  sqlite3* db = nullptr;
  explicit Bare(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    bench::exec(db, "PRAGMA synchronous = NORMAL");  // as the store opens its file
  }
  ~Bare() { sqlite3_close(db); }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db));
    }
    return stmt;
  }
  int64_t run(sqlite3_stmt* stmt, std::initializer_list<int64_t> args, int64_t* first = nullptr) {
    int i = 1;
    for (int64_t a : args) sqlite3_bind_int64(stmt, i++, a);
    int64_t rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      if (rows == 0 && first) *first = sqlite3_column_int64(stmt, 0);
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
      }
      ++rows;
    }
    sqlite3_reset(stmt);
    return rows;
  }
};

void BM_PlanPass(benchmark::State& state) {
  buildDatabase();
  auto store = store::TavrelStore::open(databasePath());
  memory::MemoryConfig config = memory::MemoryConfig::defaults();
  config.reviewEnabled = false;
  memory::Planner planner(*store, config, memory::PeriodCalendar("Europe/Berlin"));
  for (auto _ : state) benchmark::DoNotOptimize(planner.plan(kNow));
}
BENCHMARK(BM_PlanPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The reads of the same pass: the waiting sessions, each one's moments, the earlier sessions
// of its window, the hours, days and jobs the pass looks at.
void BM_PlanPassBare(benchmark::State& state) {
  buildDatabase();
  Bare bare(databasePath());
  sqlite3_stmt* awaiting = bare.prepare(
      "SELECT * FROM sessions WHERE ended_at IS NOT NULL AND digest_state = ? ORDER BY ended_at, "
      "id LIMIT 200");
  sqlite3_stmt* moments =
      bare.prepare("SELECT * FROM snapshots WHERE session_id = ? ORDER BY captured_at, id");
  sqlite3_stmt* earlier = bare.prepare(
      "SELECT * FROM sessions WHERE key = (SELECT key FROM sessions WHERE id = ?) AND "
      "started_at < (SELECT started_at FROM sessions WHERE id = ?) ORDER BY started_at DESC");
  sqlite3_stmt* followups = bare.prepare(
      "SELECT * FROM followups WHERE status IN ('open', 'possibly_done') ORDER BY id LIMIT 2000");
  sqlite3_stmt* pendingJob = bare.prepare(
      "SELECT id FROM jobs WHERE kind = 'session_digest' AND target_id = ? AND state IN "
      "('queued', 'running')");
  for (auto _ : state) {
    bare.run(followups, {});
    std::vector<int64_t> ids;
    sqlite3_bind_text(awaiting, 1, "pending", -1, SQLITE_STATIC);
    while (sqlite3_step(awaiting) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(awaiting, 0));
    sqlite3_reset(awaiting);
    for (int64_t id : ids) {
      bare.run(earlier, {id, id});
      bare.run(moments, {id});
      bare.run(pendingJob, {id});
    }
  }
}
BENCHMARK(BM_PlanPassBare)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void resetHourJobs(sqlite3* db) {
  bench::exec(db,
              "UPDATE jobs SET state = 'queued', attempts = 0, claimed_at = NULL, run_after = 0 "
              "WHERE kind = 'chronicle_hour'");
}

void BM_DrainEmptyHours(benchmark::State& state) {
  buildDatabase();
  Bare reset(databasePath());
  auto store = store::TavrelStore::open(databasePath());
  memory::MemoryConfig config = memory::MemoryConfig::defaults();
  memory::JobRunner runner(
      *store,
      std::make_shared<memory::DecisionOnlyClient>(std::make_shared<llm::MockDecisionModel>()),
      memory::PromptLibrary{std::string(TAVREL_SOURCE_DIR) + "/memory/prompts"}, config,
      memory::PeriodCalendar("Europe/Berlin"), memory::JobPasses{});
  for (auto _ : state) {
    state.PauseTiming();
    resetHourJobs(reset.db);
    state.ResumeTiming();
    memory::RunReport report = runner.drain(kDrainAt, kHourJobs);
    if (report.jobsCompleted != kHourJobs) state.SkipWithError("not every job completed");
  }
}
BENCHMARK(BM_DrainEmptyHours)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The statements those jobs issue: the claim, the hour's row, its sessions and tasks, and the
// completion, each write in its own transaction.
void BM_DrainEmptyHoursBare(benchmark::State& state) {
  buildDatabase();
  Bare bare(databasePath());
  sqlite3_stmt* claim = bare.prepare(
      "SELECT * FROM jobs WHERE state = 'queued' AND run_after <= ? ORDER BY run_after, id "
      "LIMIT 1");
  sqlite3_stmt* mark = bare.prepare(
      "UPDATE jobs SET state = 'running', attempts = attempts + 1, claimed_at = ? WHERE id = ?");
  sqlite3_stmt* row =
      bare.prepare("SELECT * FROM chronicle WHERE level = 'hour' AND period_start = ?");
  sqlite3_stmt* sessions = bare.prepare(
      "SELECT * FROM sessions WHERE digest_state = 'done' AND started_at >= ? AND started_at <= "
      "? ORDER BY started_at, id");
  sqlite3_stmt* tasks = bare.prepare(
      "SELECT * FROM tasks WHERE finished_at IS NOT NULL AND finished_at >= ? AND finished_at "
      "<= ? ORDER BY finished_at, id LIMIT 200");
  sqlite3_stmt* done =
      bare.prepare("UPDATE jobs SET state = 'done', last_error = NULL WHERE id = ?");
  for (auto _ : state) {
    state.PauseTiming();
    resetHourJobs(bare.db);
    state.ResumeTiming();
    for (int64_t n = 0; n < kHourJobs; ++n) {
      int64_t id = 0;
      bench::exec(bare.db, "BEGIN IMMEDIATE");
      bare.run(claim, {kDrainAt}, &id);
      bare.run(mark, {kDrainAt, id});
      bench::exec(bare.db, "COMMIT");
      const int64_t start = kNow - 2000 * kHourMs + n * kHourMs;
      bare.run(row, {start});
      bare.run(sessions, {start, start + kHourMs - 1});
      bare.run(tasks, {start, start + kHourMs - 1});
      bench::exec(bare.db, "BEGIN IMMEDIATE");
      bare.run(done, {id});
      bench::exec(bare.db, "COMMIT");
    }
  }
}
BENCHMARK(BM_DrainEmptyHoursBare)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
