// The engine store core against its physical limits:
// - decoding and validating a 100,000-key erase plan against parsing the same JSON text
//   alone with the engine's JSON reader;
// - the zuzud erase on a store of 100,000 items and 100,000 decisions against the same
//   statements run through bare sqlite3 on the same file (each run rolled back);
// - tiny EngineStore::write transactions against bare BEGIN IMMEDIATE / INSERT / COMMIT,
//   on one file and on an engine folder (memory.db with the month's raw file attached).
//
//   build/release/bench/bench-engine-zuzud
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine-core/engine_clock.h"
#include "engine-store/engine_store.h"
#include "engine-store/erase_plan.h"
#include "engine-store/zuzud_sql.h"

namespace {

using namespace tavrel::engine;

struct Scratch {
  std::string dir;
  Scratch() {
    std::string t = std::filesystem::temp_directory_path().string() + "/tavrel-bench-XXXXXX";
    dir = ::mkdtemp(t.data());
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Real words for titles: lines of the machine's GFDL 1.3 licence text.
std::vector<std::string> lines() {
  std::ifstream in("/usr/share/common-licenses/GFDL-1.3");
  std::vector<std::string> v;
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 20) v.push_back(line);
  }
  if (v.empty()) v.push_back(std::string(60, 'x'));
  return v;
}

// ---- the plan

std::string planText() {
  using Plan = MemoryEraseSQLSelection;
  Plan p;
  const Plan::Table tables[] = {Plan::Table::agentAsks, Plan::Table::episodes,
                                Plan::Table::listItems, Plan::Table::observations,
                                Plan::Table::tasks};
  for (Plan::Table t : tables) {
    Plan::Rows r{Plan::Database::primaryDatabase(), t, {}};
    for (int64_t i = 0; i < 20000; ++i) r.keys.push_back(Plan::Key::rowid(1000000 + i * 3));
    p.rows.push_back(std::move(r));
  }
  p.snapshots = 500;
  p.dirtyFrom = 1750000000.25;
  return p.json().jdump();
}

void BM_PlanDecodeValidate(benchmark::State& state) {
  const std::string text = planText();
  for (auto _ : state) {
    MemoryEraseSQLSelection plan =
        MemoryEraseSQLSelection::decode(tavrel::engine::PyJSON::parse(text));
    plan.validateSplit();
    benchmark::DoNotOptimize(plan.selectedRowCount());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_PlanParseOnly(benchmark::State& state) {
  const std::string text = planText();
  for (auto _ : state) benchmark::DoNotOptimize(tavrel::engine::PyJSON::parse(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// ---- the erase

constexpr int kRows = 100000;

std::unique_ptr<EngineStore> filledStore(const std::string& path) {
  auto store = std::make_unique<EngineStore>(EngineStoreLayout::singleFile(path),
                                             std::make_shared<SystemClock>(), "bench-key",
                                             EngineStoreOptions{});
  std::vector<std::string> text = lines();
  store->write([&](const EngineWriter& w) {
    for (int i = 1; i <= kRows; ++i) {
      ZuzudItem it(i, "zuzud", "task", "listed");
      it.taskKey = MaskedText::trusted("key-" + std::to_string(i));
      it.title = MaskedText::trusted(text[static_cast<size_t>(i) % text.size()]);
      it.sourceMoment = MaskedText::trusted("m-" + std::to_string(i));
      it.sourceRef = MaskedText::trusted("src:" + std::to_string(i));
      it.links = MaskedJSON::alreadyMasked(
          PyJSON::array({PyJSON("task:" + std::to_string(i + 1)), PyJSON("x")}));
      it.decisionID = i;
      ZuzudSQL::insert(w.db(), "zuzud_items", it.bindings());
      ZuzudDecision d(i, "signal", "fast");
      d.readRefs = MaskedJSON::alreadyMasked(PyJSON::array({PyJSON("m-" + std::to_string(i))}));
      d.ops = MaskedJSON::alreadyMasked(
          PyJSON::array({PyJSON(PyJSONObject{{"task_id", int64_t{i}}, {"op", "rank"}})}));
      ZuzudSQL::insert(w.db(), "zuzud_decisions", d.bindings());
    }
  });
  return store;
}

ZuzudErasure erasure() {
  ZuzudErasure e;
  for (int i = 50; i <= kRows; i += 100)
    e.refs.push_back(MaskedText::trusted("m-" + std::to_string(i)));
  for (int i = 77; i <= kRows; i += 1000) e.taskIDs.push_back(i);
  return e;
}

struct Rollback {};

void BM_ZuzudErase(benchmark::State& state) {
  Scratch scratch;
  auto store = filledStore(scratch.dir + "/engine.db");
  ZuzudErasure e = erasure();
  for (auto _ : state) {
    try {
      store->write([&](const EngineWriter& w) {
        benchmark::DoNotOptimize(w.eraseZuzudCopies(e));
        throw Rollback{};
      });
    } catch (const Rollback&) {
    }
  }
  store->close();
}

// The erase's statements through bare sqlite3.
using Arg = std::variant<int64_t, double, std::string, std::nullptr_t>;

sqlite3_stmt* bind(sqlite3* db, const std::string& sql, const std::vector<Arg>& args) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  for (size_t i = 0; i < args.size(); ++i) {
    int n = static_cast<int>(i + 1);
    if (auto* v = std::get_if<int64_t>(&args[i])) sqlite3_bind_int64(s, n, *v);
    if (auto* v = std::get_if<double>(&args[i])) sqlite3_bind_double(s, n, *v);
    if (auto* v = std::get_if<std::string>(&args[i])) {
      sqlite3_bind_text(s, n, v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT);
    }
  }
  return s;
}

void run(sqlite3* db, const std::string& sql, const std::vector<Arg>& args) {
  sqlite3_stmt* s = bind(db, sql, args);
  while (sqlite3_step(s) == SQLITE_ROW) {
  }
  sqlite3_finalize(s);
}

std::string jsonList(const std::vector<std::string>& v) {
  PyJSON::Array a(v.begin(), v.end());
  return PyJSON(std::move(a)).jdump();
}
std::string jsonIDs(const std::vector<int64_t>& v) {
  PyJSON::Array a(v.begin(), v.end());
  return PyJSON(std::move(a)).jdump();
}

std::string has(const char* c) {
  std::string s = c;
  return "EXISTS (SELECT 1 FROM json_tree(CASE WHEN json_valid(" + s + ") THEN " + s +
         " ELSE '[]' END) e WHERE e.atom IN (SELECT value FROM json_each(?)))";
}

void BM_BareErase(benchmark::State& state) {
  Scratch scratch;
  const std::string path = scratch.dir + "/engine.db";
  filledStore(path)->close();
  ZuzudErasure e = erasure();
  std::vector<std::string> refs;
  for (auto& r : e.refs) refs.push_back(r.string());
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL; PRAGMA secure_delete=ON;", nullptr, nullptr,
               nullptr);
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    std::string r0 = jsonList(refs);
    std::vector<int64_t> deleted, decisions;
    sqlite3_stmt* s =
        bind(db,
             "SELECT task_id, task_key, origin, decision_id FROM zuzud_items WHERE "
             "task_id IN (SELECT value FROM json_each(?)) OR (COALESCE(origin, '')<>? "
             "AND (source_moment IN (SELECT value FROM json_each(?))     OR source_ref "
             "IN (SELECT value FROM json_each(?)) OR (?=1 AND source_t>=? AND "
             "source_t<=?))) ORDER BY task_id",
             {jsonIDs(e.taskIDs), std::string("said"), r0, r0, int64_t{0}, 0.0, 0.0});
    while (sqlite3_step(s) == SQLITE_ROW) {
      deleted.push_back(sqlite3_column_int64(s, 0));
      decisions.push_back(sqlite3_column_int64(s, 3));
    }
    sqlite3_finalize(s);
    std::string d = jsonIDs(deleted);
    run(db, "DELETE FROM zuzud_items WHERE task_id IN (SELECT value FROM json_each(?))", {d});
    run(db,
        "UPDATE zuzud_items SET parent_id=NULL, version=version+1 WHERE parent_id IN (SELECT value "
        "FROM json_each(?))",
        {d});
    std::vector<std::string> drop = refs;
    for (int64_t id : deleted) drop.push_back("task:" + std::to_string(id));
    for (int64_t id : e.taskIDs) drop.push_back("task:" + std::to_string(id));
    std::string r = jsonList(drop);
    std::vector<std::pair<int64_t, std::string>> cite;
    s = bind(db,
             "SELECT task_id, source_ref, source_moment, close_spec, links, close_evidence FROM "
             "zuzud_items WHERE source_moment IN (SELECT value FROM json_each(?)) OR source_ref IN "
             "(SELECT value FROM json_each(?)) OR " +
                 has("close_spec") + " OR " + has("links") + " OR " + has("close_evidence") +
                 " ORDER BY task_id",
             {r, r, r, r, r});
    while (sqlite3_step(s) == SQLITE_ROW) {
      const char* links = reinterpret_cast<const char*>(sqlite3_column_text(s, 4));
      cite.emplace_back(sqlite3_column_int64(s, 0), links ? links : "null");
    }
    sqlite3_finalize(s);
    for (const auto& [id, links] : cite) {
      run(db,
          "UPDATE zuzud_items SET why=NULL, source_ref=?, source_moment=?, close_spec=?, links=?, "
          "close_evidence=?, version=version+1 WHERE task_id=?",
          {nullptr, nullptr, nullptr, std::string("[\"x\"]"), nullptr, id});
    }
    std::vector<int64_t> named = deleted;
    named.insert(named.end(), e.taskIDs.begin(), e.taskIDs.end());
    run(db,
        "DELETE FROM zuzud_decisions WHERE " + has("read_refs") + " OR " + has("trigger_refs") +
            " OR " + has("ops") + " OR " + has("refused") +
            " OR EXISTS (SELECT 1 FROM json_tree(CASE WHEN json_valid(ops) THEN ops ELSE '[]' END) "
            "e            WHERE e.key IN (SELECT value FROM json_each(?)) AND e.atom IN (SELECT "
            "value FROM json_each(?))) OR id IN (SELECT value FROM json_each(?)) OR (?=1 AND t>=? "
            "AND t<=?)",
        {r, r, r, r, std::string("[\"task_id\",\"parent_id\",\"merged_into\"]"), jsonIDs(named),
         jsonIDs(decisions), int64_t{0}, 0.0, 0.0});
    run(db,
        "DELETE FROM zuzud_inbox WHERE ref IN (SELECT value FROM json_each(?)) OR " +
            has("payload") + " OR (?=1 AND t>=? AND t<=?)",
        {r, r, int64_t{0}, 0.0, 0.0});
    run(db, "SELECT id, evidence FROM playbook_rules WHERE " + has("evidence") + " ORDER BY id",
        {r});
    run(db, "DELETE FROM meta WHERE key IN (?, ?)",
        {std::string("zuzud_brief"), std::string("zuzud_asks")});
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(db);
}

// ---- tiny writes

constexpr const char kInsert[] =
    "INSERT INTO zuzud_inbox(t, kind, priority, state) VALUES(?, 'signal', 0, 'pending')";

EngineStoreLayout layoutIn(const Scratch& scratch, bool folder) {
  return folder ? EngineStoreLayout::split(scratch.dir + "/engine")
                : EngineStoreLayout::singleFile(scratch.dir + "/e.db");
}

// state.range(0): 0 for one file, 1 for the engine folder.
void BM_StoreWrite(benchmark::State& state) {
  Scratch scratch;
  auto store = std::make_unique<EngineStore>(layoutIn(scratch, state.range(0) == 1),
                                             std::make_shared<SystemClock>(), "bench-key",
                                             EngineStoreOptions{});
  int64_t next = 0;
  for (auto _ : state) {
    store->write([&](const EngineWriter& w) { w.execute(kInsert, {static_cast<double>(++next)}); });
  }
  state.SetItemsProcessed(state.iterations());
  store->close();
}

// The same statements through bare sqlite3 on the same files: the engine folder's memory.db
// with its raw month files attached as the store attaches them.
void BM_BareWrite(benchmark::State& state) {
  Scratch scratch;
  const bool folder = state.range(0) == 1;
  EngineStoreLayout layout = layoutIn(scratch, folder);
  std::vector<std::string> attached;
  {
    EngineStore made(layout, std::make_shared<SystemClock>(), "bench-key", EngineStoreOptions{});
    if (folder) {
      for (const std::string& schema : made.rawSchemas()) {
        std::string month = schema == "raw" ? *made.rawMonth() : *made.connection().rawprevMonth();
        attached.push_back("ATTACH DATABASE '" + layout.path + "/raw/raw-" + month + ".db' AS " +
                           schema);
      }
    }
    made.close();
  }
  const std::string path = folder ? layout.path + "/memory.db" : layout.path;
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA secure_delete=ON;",
               nullptr, nullptr, nullptr);
  for (const std::string& sql : attached) sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr);
  int64_t next = 0;
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_double(insert, 1, static_cast<double>(++next));
    sqlite3_step(insert);
    sqlite3_reset(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  state.SetItemsProcessed(state.iterations());
  sqlite3_finalize(insert);
  sqlite3_close_v2(db);
}

}  // namespace

BENCHMARK(BM_PlanDecodeValidate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZuzudErase)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareErase)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StoreWrite)->Unit(benchmark::kMicrosecond)->ArgName("folder")->Arg(0)->Arg(1);
BENCHMARK(BM_BareWrite)->Unit(benchmark::kMicrosecond)->ArgName("folder")->Arg(0)->Arg(1);
BENCHMARK_MAIN();
