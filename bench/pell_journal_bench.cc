// The decision journal's two hot reads against the bare SQL statement on the same file.
//
// A single-file engine store holds 105,000 decisions loaded through the journal, shaped as
// the engine writes them: a 64-digit input hash, a state of real text (lines of the GPL-3
// licence, up to 4,000 characters), questions, answers, a cost and a time spread over the
// last day, so the trigger leaves 105,000 spend receipts.
//
//   BM_FirstAnswered       SQLDecisionJournal::firstAnswered of a random stored hash
//   BM_BareFirstAnswered   the same SELECT on one kept prepared statement, every column read
//                          into strings: what any reader of the row must do
//   BM_EmptyRead           EngineStore::read with an empty body: the store's read frame
//   BM_SpentForAdmission   SQLDecisionJournal::spentForAdmission over the whole day
//   BM_BareSpend           the receipts' cost SELECT over the same window, summed
//   BM_BareProbeAndSpend   the journal's probe for a receipt of unknown cost over the window
//                          (it runs before the cost SELECT and reads every receipt of the
//                          window through the time index), then BM_BareSpend: the bare
//                          floor of what spentForAdmission must run
//
// The counter "ratio" of the *Over* benchmarks is the journal's time over the bare one
// (BM_BareSpend or BM_BareProbeAndSpend), measured alternately in one loop.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine-core/digest.h"
#include "engine-core/engine_clock.h"
#include "engine-core/py_number.h"
#include "engine-pell/sql_decision_journal.h"
#include "engine-store/engine_store.h"

namespace {

using namespace tavrel::engine;

constexpr int kRows = 105000;
constexpr double kNow = 1710086400.0;

std::vector<std::string> prose() {
  std::ifstream in("/usr/share/common-licenses/GPL-3");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  if (lines.empty()) lines.push_back("the quick brown fox");
  return lines;
}

struct Fixture {
  std::string dir;
  std::shared_ptr<EngineStore> store;
  std::shared_ptr<SQLDecisionJournal> journal;
  std::vector<std::string> hashes;
  sqlite3* db = nullptr;
  sqlite3_stmt* first = nullptr;
  sqlite3_stmt* costs = nullptr;
  sqlite3_stmt* probe = nullptr;

  Fixture() {
    char tmpl[] = "/tmp/tavrel-pell-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    auto clock = std::make_shared<FixedClock>(*FixedClock::make(kNow, "Europe/Berlin"));
    store = std::make_shared<EngineStore>(EngineStoreLayout::singleFile(dir + "/engine.db"), clock,
                                          "", EngineStoreOptions{});
    journal = std::make_shared<SQLDecisionJournal>(store);
    const auto lines = prose();
    std::vector<PellDecisionRecord> rows;
    rows.reserve(kRows);
    size_t p = 0;
    for (int i = 1; i <= kRows; ++i) {
      PellDecisionRecord r;
      r.id = i;
      r.t = kNow - 86000 + 86000.0 * i / kRows;
      r.model = "vexolin-ai/pell";
      r.purpose = "boundary";
      r.inputHash = Hashlib::hex(Hashlib::sha256(std::to_string(i)));
      hashes.push_back(*r.inputHash);
      r.subject = "episode:" + std::to_string(i);
      std::string state = "{\"title\":\"";
      while (state.size() < static_cast<size_t>(1500 + (i % 7) * 350))
        state += lines[p++ % lines.size()] + " ";
      state += "\"}";
      r.stateChars = static_cast<int64_t>(state.size());
      r.state = std::move(state);
      r.questions = R"({"same":{"text":"Is this the same piece of work?","type":"noul"}})";
      r.questionIDs = R"(["same"])";
      r.answers = R"({"same":{"noul":0.12,"confidence":0.8}})";
      r.inputTokens = 900 + i % 300;
      r.outputTokens = 12;
      r.costUSD = 0.0001 * (1 + i % 9);
      r.latencyMS = 420.5;
      r.promptVersion = "boundary-v2";
      r.day = "2024-03-10";
      rows.push_back(std::move(r));
    }
    journal->load(rows);
    sqlite3_open_v2((dir + "/engine.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(
        db, "SELECT * FROM decisions WHERE input_hash=? AND error IS NULL ORDER BY id LIMIT 1", -1,
        &first, nullptr);
    sqlite3_prepare_v2(db, "SELECT cost_usd FROM pell_spend WHERE t>=? AND t<? ORDER BY rowid", -1,
                       &costs, nullptr);
    sqlite3_prepare_v2(
        db, "SELECT 1 AS n FROM pell_spend WHERE t>=? AND t<? AND cost_usd IS NULL LIMIT 1", -1,
        &probe, nullptr);
  }
  ~Fixture() {
    sqlite3_finalize(first);
    sqlite3_finalize(costs);
    sqlite3_finalize(probe);
    sqlite3_close(db);
    journal.reset();
    store->close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::vector<std::optional<std::string>> bareFirst(const std::string& hash) {
    sqlite3_bind_text(first, 1, hash.data(), static_cast<int>(hash.size()), SQLITE_STATIC);
    std::vector<std::optional<std::string>> cells;
    if (sqlite3_step(first) == SQLITE_ROW) {
      int n = sqlite3_column_count(first);
      for (int c = 0; c < n; ++c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(first, c));
        if (text == nullptr) {
          cells.emplace_back();
        } else {
          cells.emplace_back(std::string(text, sqlite3_column_bytes(first, c)));
        }
      }
    }
    sqlite3_reset(first);
    return cells;
  }

  double bareSpend(double from, double until) {
    sqlite3_bind_double(costs, 1, from);
    sqlite3_bind_double(costs, 2, until);
    std::vector<double> values;
    while (sqlite3_step(costs) == SQLITE_ROW) values.push_back(sqlite3_column_double(costs, 0));
    sqlite3_reset(costs);
    return PyNumber::sum(values);
  }

  double bareProbeAndSpend(double from, double until) {
    sqlite3_bind_double(probe, 1, from);
    sqlite3_bind_double(probe, 2, until);
    bool unknown = sqlite3_step(probe) == SQLITE_ROW;
    sqlite3_reset(probe);
    return unknown ? -1 : bareSpend(from, until);
  }
};

// Made on first use; `main` deletes it, which removes its folder (about 750 MB).
Fixture* gFixture = nullptr;

Fixture& fixture() {
  if (gFixture == nullptr) gFixture = new Fixture();
  return *gFixture;
}

void BM_FirstAnswered(benchmark::State& state) {
  Fixture& f = fixture();
  std::mt19937 random(7);
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.journal->firstAnswered(f.hashes[random() % kRows]));
  }
}
BENCHMARK(BM_FirstAnswered);

void BM_BareFirstAnswered(benchmark::State& state) {
  Fixture& f = fixture();
  std::mt19937 random(7);
  for (auto _ : state) benchmark::DoNotOptimize(f.bareFirst(f.hashes[random() % kRows]));
}
BENCHMARK(BM_BareFirstAnswered);

void BM_EmptyRead(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(f.store->read([](const EngineReader&) { return 0; }));
}
BENCHMARK(BM_EmptyRead);

template <typename A, typename B>
void alternate(benchmark::State& state, A journal, B bare) {
  using Clock = std::chrono::steady_clock;
  Clock::duration a{}, b{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    journal();
    auto t1 = Clock::now();
    bare();
    auto t2 = Clock::now();
    a += t1 - t0;
    b += t2 - t1;
  }
  state.counters["ratio"] = static_cast<double>(a.count()) / static_cast<double>(b.count());
}

void BM_FirstAnsweredOverBare(benchmark::State& state) {
  Fixture& f = fixture();
  std::mt19937 random(7);
  alternate(
      state,
      [&] { benchmark::DoNotOptimize(f.journal->firstAnswered(f.hashes[random() % kRows])); },
      [&] { benchmark::DoNotOptimize(f.bareFirst(f.hashes[random() % kRows])); });
}
BENCHMARK(BM_FirstAnsweredOverBare);

void BM_SpentForAdmission(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.journal->spentForAdmission(kNow - 86400, kNow));
}
BENCHMARK(BM_SpentForAdmission)->Unit(benchmark::kMillisecond);

void BM_BareSpend(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.bareSpend(kNow - 86400, kNow));
}
BENCHMARK(BM_BareSpend)->Unit(benchmark::kMillisecond);

void BM_BareProbeAndSpend(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.bareProbeAndSpend(kNow - 86400, kNow));
}
BENCHMARK(BM_BareProbeAndSpend)->Unit(benchmark::kMillisecond);

void BM_SpentForAdmissionOverBare(benchmark::State& state) {
  Fixture& f = fixture();
  alternate(
      state, [&] { benchmark::DoNotOptimize(f.journal->spentForAdmission(kNow - 86400, kNow)); },
      [&] { benchmark::DoNotOptimize(f.bareSpend(kNow - 86400, kNow)); });
}
BENCHMARK(BM_SpentForAdmissionOverBare)->Unit(benchmark::kMillisecond);

void BM_SpentForAdmissionOverProbeAndSpend(benchmark::State& state) {
  Fixture& f = fixture();
  alternate(
      state, [&] { benchmark::DoNotOptimize(f.journal->spentForAdmission(kNow - 86400, kNow)); },
      [&] { benchmark::DoNotOptimize(f.bareProbeAndSpend(kNow - 86400, kNow)); });
}
BENCHMARK(BM_SpentForAdmissionOverProbeAndSpend)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete gFixture;
  return 0;
}
