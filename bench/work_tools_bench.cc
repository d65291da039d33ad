// The task-list and manual tools against the bare reads beneath them: list_work "today" over
// 100,000 work items of which 2,000 are open today, update_work_item's `match` over the 500
// titles it reads, and read_manual of one section of a 200,000-character manual against
// reading the file alone.
//
//   bench-work-tools [--benchmark_filter=...]
//
// The database is built once (through the store's migrations) into $TAVREL_BENCH_DIR (default
// /tmp/tavrel-bench) and reused. "Bare" runs the same statement through sqlite3 directly,
// stepping every row and reading every column. Titles are real words from the machine's
// dictionary; the manual is the machine's own documentation cut into sections.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "bench/bench_data.h"
#include "platform/text.h"
#include "store/tavrel_store.h"
#include "tools/catalogue/manual_tool.h"
#include "tools/catalogue/work_list_tools.h"

using namespace tavrel;

namespace {

constexpr int64_t kItems = 100'000;
constexpr int64_t kToday = 2'000;
// 2026-09-09T10:00:00Z.
constexpr int64_t kNow = 1'788'948'000'000;
const char* const kZone = "UTC";
const char* const kDayText = "2026-09-09";

std::string databasePath() { return bench::benchDir() + "/work-tools.sqlite"; }
std::string manualPath() { return bench::benchDir() + "/work-tools-manual.md"; }

void buildDatabase() {
  std::filesystem::create_directories(bench::benchDir());
  const std::string path = databasePath();
  if (std::filesystem::exists(path)) return;
  const std::string building = path + ".building";
  std::filesystem::remove(building);
  std::vector<std::string> vocabulary = bench::dictionaryWords();
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<size_t> word(0, vocabulary.size() - 1);
  {
    auto store = store::TavrelStore::open(building);
    store->dbQueue().write([&](platform::Database& db) {
      const char* closed[] = {"done", "dropped", "archived", "queued"};
      for (int64_t i = 0; i < kItems; ++i) {
        std::string title;
        for (int w = 0; w < 3 + static_cast<int>(i % 5); ++w) {
          title += (w ? " " : "") + vocabulary[word(rng)];
        }
        const bool today = i < kToday;
        const std::string state = today ? "queued" : closed[i % 4];
        platform::DatabaseValue day = today ? platform::DatabaseValue(std::string(kDayText))
                                            : platform::DatabaseValue(std::string("2026-01-01"));
        db.execute(
            "INSERT INTO work_items (key, source_kind, title, state, priority, scheduled_for, "
            "created_at, updated_at, touched_at) VALUES (?, 'manual', ?, ?, ?, ?, ?, ?, ?)",
            {"manual:" + std::to_string(i), title, state, static_cast<double>(i % 7), day, kNow - i,
             kNow - i, kNow - i});
      }
    });
  }
  std::filesystem::rename(building, path);
}

void buildManual() {
  if (std::filesystem::exists(manualPath())) return;
  std::vector<std::string> lines = bench::documentationLines();
  std::string text;
  size_t line = 0;
  for (int section = 0; platform::graphemeCount(text) < 200'000; ++section) {
    text += "## Section " + std::to_string(section) + "\n";
    for (int i = 0; i < 40; ++i) text += lines[line++ % lines.size()] + "\n";
  }
  std::ofstream(manualPath(), std::ios::binary) << text;
}

store::TavrelStore& theStore() {
  static std::unique_ptr<store::TavrelStore> store = [] {
    buildDatabase();
    return store::TavrelStore::open(databasePath());
  }();
  return *store;
}

sqlite3* bare() {
  static sqlite3* db = [] {
    theStore();
    sqlite3* d = nullptr;
    sqlite3_open_v2(databasePath().c_str(), &d, SQLITE_OPEN_READONLY, nullptr);
    return d;
  }();
  return db;
}

int64_t stepAll(const char* sql, const std::vector<std::string>& texts,
                const std::vector<int64_t>& numbers) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(bare(), sql, -1, &st, nullptr);
  int at = 1;
  for (const std::string& t : texts) {
    sqlite3_bind_text(st, at++, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
  }
  for (int64_t n : numbers) sqlite3_bind_int64(st, at++, n);
  int64_t rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++rows;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      benchmark::DoNotOptimize(sqlite3_column_text(st, c));
    }
  }
  sqlite3_finalize(st);
  return rows;
}

tools::ToolContext context() {
  return tools::ToolContext::make(tools::ToolCaller::cli, kNow, false, 60'000, true, false, false);
}

void BM_ListWorkToday(benchmark::State& state) {
  tools::ListWorkTool tool(theStore(), kZone);
  const tools::ToolJSON args = tools::object({{"scope", "today"}});
  for (auto _ : state) benchmark::DoNotOptimize(tool.invoke(args, context()));
}
void BM_ListWorkTodayBare(benchmark::State& state) {
  for (auto _ : state) {
    stepAll(
        "SELECT * FROM work_items WHERE state IN ('queued', 'doing', 'waiting') "
        "AND (scheduled_for = ?1 OR (due_at IS NOT NULL AND due_at <= ?2)) "
        "AND (snoozed_until IS NULL OR snoozed_until <= ?3) "
        "ORDER BY (scheduled_for = ?1 AND day_rank IS NOT NULL) DESC, day_rank, "
        "due_at IS NULL, due_at, priority DESC, id LIMIT ?4",
        {kDayText}, {kNow + 50'000'000, kNow, 50});
  }
}

void BM_UpdateMatch(benchmark::State& state) {
  tools::WorkUndoLog undo;
  tools::UpdateWorkItemTool tool(theStore(), kZone, undo);
  for (auto _ : state) benchmark::DoNotOptimize(tool.matching("the report", false));
}
void BM_UpdateMatchBare(benchmark::State& state) {
  for (auto _ : state) {
    stepAll(
        "SELECT * FROM work_items WHERE state <> 'archived' ORDER BY person_rank IS NULL, "
        "person_rank, priority DESC, created_at DESC, id DESC LIMIT ?1",
        {}, {500});
  }
}

void BM_ReadManualSection(benchmark::State& state) {
  buildManual();
  tools::ReadManualTool tool(manualPath(), std::nullopt);
  const tools::ToolJSON args = tools::object({{"section", "Section 17"}});
  for (auto _ : state) benchmark::DoNotOptimize(tool.invoke(args, context()));
}
void BM_ReadManualFileOnly(benchmark::State& state) {
  buildManual();
  for (auto _ : state) {
    std::ifstream in(manualPath(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    benchmark::DoNotOptimize(text);
  }
}

}  // namespace

BENCHMARK(BM_ListWorkToday)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListWorkTodayBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateMatchBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadManualSection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadManualFileOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
