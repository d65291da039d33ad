// The work list's window matching and context pass, beside their physical limits:
//   BM_MatcherMatches       one 4,000-character window against 200 task targets
//   BM_TokenizeWindowOnce   the same window tokenised once (the matcher's unavoidable part)
//   BM_ContextWriterRun     a 300-snapshot session against 200 open tasks
//   BM_ContextWriterBare    the bare SQL of that run's reads and writes on the same file
//
//   bench-work-context [--benchmark_filter=...]
//
// Window texts are 4,000-character stretches of the machine's own documentation; task titles
// mix dictionary words with a few words of those texts, so some windows match some tasks.
// The database is built once (through the store's migrations) into $TAVREL_BENCH_DIR
// (default /tmp/tavrel-bench) and reused.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <set>

#include "bench/bench_data.h"
#include "memory/work/work_context_matcher.h"
#include "memory/work/work_context_writer.h"
#include "platform/text.h"
#include "store/records/snapshot_records.h"
#include "store/snapshots/snapshots.h"
#include "store/tavrel_store.h"
#include "store/work/work_items.h"

using namespace tavrel;

namespace {

constexpr int kSnapshots = 300;
constexpr int kTasks = 200;
constexpr size_t kWindowChars = 4'000;
constexpr int64_t kNow = 1'800'000'000'000;

std::string databasePath() { return bench::benchDir() + "/work-context.sqlite"; }

// Window texts of about 4,000 characters each, cut from the documentation in order.
std::vector<std::string> windowTexts(int count) {
  std::vector<std::string> lines = bench::documentationLines();
  std::vector<std::string> out;
  std::string current;
  for (size_t i = 0; out.size() < static_cast<size_t>(count); ++i) {
    current += lines[i % lines.size()] + "\n";
    if (current.size() >= kWindowChars) {
      out.emplace_back(platform::graphemePrefix(current, kWindowChars));
      current.clear();
    }
  }
  return out;
}

// Task titles: three dictionary words, and for one task in ten two words of the windows.
std::vector<std::string> taskTitles() {
  std::vector<std::string> dictionary = bench::dictionaryWords();
  std::vector<std::string> docs = memory::WorkContextMatcher::tokens(windowTexts(20)[7]);
  std::erase_if(docs, [](const std::string& w) { return w.size() < 6; });
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<size_t> dict(0, dictionary.size() - 1), doc(0, docs.size() - 1);
  std::vector<std::string> out;
  for (int i = 0; i < kTasks; ++i) {
    std::string title = "Review " + dictionary[dict(rng)] + " " + dictionary[dict(rng)];
    if (i % 10 == 0) title += " " + docs[doc(rng)] + " " + docs[doc(rng)];
    out.push_back(std::move(title));
  }
  return out;
}

std::vector<memory::WorkContextMatcher::Target> targets() {
  std::vector<memory::WorkContextMatcher::Target> out;
  int64_t id = 1;
  for (auto& t : taskTitles()) out.push_back({id++, t, std::nullopt, std::nullopt});
  return out;
}

memory::WorkContextMatcher::Window benchWindow() {
  return {1,
          "com.apple.Safari",
          "Documentation",
          "https://example.org/doc",
          std::nullopt,
          windowTexts(1)[0],
          false,
          false};
}

void BM_MatcherMatches(benchmark::State& state) {
  auto window = benchWindow();
  auto all = targets();
  for (auto _ : state) {
    benchmark::DoNotOptimize(memory::WorkContextMatcher::matches(window, all));
  }
}

void BM_TokenizeWindowOnce(benchmark::State& state) {
  auto window = benchWindow();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        memory::WorkContextMatcher::tokens(memory::WorkContextMatcher::searchable(window)));
  }
}

struct Session {
  std::unique_ptr<store::TavrelStore> store;
  std::vector<store::SnapshotRecord> snapshots;
  // The (task, snapshot) pairs the run attaches, and the tasks it trims.
  std::vector<std::pair<int64_t, int64_t>> attached;
  std::vector<int64_t> trimmedTasks;
};

Session& session() {
  static Session s = [] {
    Session out;
    std::filesystem::create_directories(bench::benchDir());
    std::filesystem::remove(databasePath());
    out.store = store::TavrelStore::open(databasePath());
    auto texts = windowTexts(kSnapshots);
    out.store->dbQueue().write([&](platform::Database& db) {
      int64_t i = 0;
      for (const auto& title : taskTitles()) {
        db.execute(
            "INSERT INTO work_items (key, source_kind, title, state, created_at, updated_at, "
            "touched_at) VALUES (?, 'manual', ?, 'queued', ?, ?, ?)",
            {"manual:" + std::to_string(i), title, i, i, i});
        ++i;
      }
      for (int k = 0; k < kSnapshots; ++k) {
        auto record = store::SnapshotRecord::make({.capturedAt = kNow - kSnapshots + k,
                                                   .appBundleID = "com.apple.Safari",
                                                   .appName = "Safari",
                                                   .windowTitle = "Documentation",
                                                   .url = "https://example.org/doc",
                                                   .text = texts[static_cast<size_t>(k)]});
        record.id = store::insertSnapshot(db, record);
        out.snapshots.push_back(record);
      }
    });
    // One run settles the file; the timed runs refresh the same rows.
    memory::WorkContextWriter(*out.store).run(out.snapshots, kNow);
    out.store->dbQueue().read([&](platform::Database& db) {
      auto rows = db.fetchAll("SELECT work_item_id, snapshot_id FROM work_item_context", {});
      for (const auto& row : rows) {
        out.attached.emplace_back(row.getInt64(size_t{0}), row.getInt64(size_t{1}));
      }
      return 0;
    });
    std::set<int64_t> tasks;
    for (const auto& [task, snapshot] : out.attached) tasks.insert(task);
    out.trimmedTasks.assign(tasks.begin(), tasks.end());
    return out;
  }();
  return s;
}

void BM_ContextWriterRun(benchmark::State& state) {
  Session& s = session();
  int64_t now = kNow;
  for (auto _ : state) {
    auto outcome = memory::WorkContextWriter(*s.store).run(s.snapshots, ++now);
    benchmark::DoNotOptimize(outcome);
  }
  state.counters["attached"] = static_cast<double>(s.attached.size());
}

void BM_ContextWriterBare(benchmark::State& state) {
  Session& s = session();
  sqlite3* db = nullptr;
  sqlite3_open_v2(databasePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt *items, *origins, *find, *update, *trim;
  sqlite3_prepare_v2(db,
                     "SELECT * FROM work_items WHERE state IN ('queued','doing','waiting') "
                     "ORDER BY priority DESC, created_at DESC, id DESC LIMIT 200",
                     -1, &items, nullptr);
  sqlite3_prepare_v2(db, "SELECT * FROM work_item_origins WHERE work_item_id = ?", -1, &origins,
                     nullptr);
  sqlite3_prepare_v2(db,
                     "SELECT id, pinned, confidence FROM work_item_context WHERE work_item_id = ? "
                     "AND snapshot_id = ?",
                     -1, &find, nullptr);
  sqlite3_prepare_v2(db, "UPDATE work_item_context SET added_at = ? WHERE id = ?", -1, &update,
                     nullptr);
  sqlite3_prepare_v2(db,
                     "DELETE FROM work_item_context WHERE work_item_id = ? AND pinned = 0 AND id "
                     "NOT IN (SELECT id FROM work_item_context WHERE work_item_id = ? ORDER BY "
                     "pinned DESC, added_at DESC, id DESC LIMIT 12)",
                     -1, &trim, nullptr);
  int64_t now = kNow + 1'000'000;
  for (auto _ : state) {
    ++now;
    std::vector<int64_t> ids;
    while (sqlite3_step(items) == SQLITE_ROW) {
      ids.push_back(sqlite3_column_int64(items, 0));
      for (int c = 0; c < sqlite3_column_count(items); ++c) {
        benchmark::DoNotOptimize(sqlite3_column_text(items, c));
      }
    }
    sqlite3_reset(items);
    for (int64_t id : ids) {
      sqlite3_bind_int64(origins, 1, id);
      while (sqlite3_step(origins) == SQLITE_ROW) {
      }
      sqlite3_reset(origins);
    }
    for (const auto& [task, snapshot] : s.attached) {
      bench::exec(db, "BEGIN IMMEDIATE");
      sqlite3_bind_int64(find, 1, task);
      sqlite3_bind_int64(find, 2, snapshot);
      int64_t row = 0;
      if (sqlite3_step(find) == SQLITE_ROW) row = sqlite3_column_int64(find, 0);
      sqlite3_reset(find);
      sqlite3_bind_int64(update, 1, now);
      sqlite3_bind_int64(update, 2, row);
      sqlite3_step(update);
      sqlite3_reset(update);
      bench::exec(db, "COMMIT");
    }
    for (int64_t task : s.trimmedTasks) {
      bench::exec(db, "BEGIN IMMEDIATE");
      sqlite3_bind_int64(trim, 1, task);
      sqlite3_bind_int64(trim, 2, task);
      sqlite3_step(trim);
      sqlite3_reset(trim);
      bench::exec(db, "COMMIT");
    }
  }
  for (auto* st : {items, origins, find, update, trim}) sqlite3_finalize(st);
  sqlite3_close(db);
}

}  // namespace

BENCHMARK(BM_MatcherMatches)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TokenizeWindowOnce)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContextWriterRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContextWriterBare)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
