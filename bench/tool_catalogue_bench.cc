// The retrieval tools against what they stand on.
//
// - search_memory over a database of 1,000,000 moments against the store searches it issues,
//   replayed bare on the same file: the tool's own work (phrasings, folding, rows, the newest
//   match) is the difference.
// - get_snapshots called through the registry (lookup, permissions, schema validation,
//   failure mapping, tracing) by 32 concurrent callers against calling the tool directly.
//
//   bench-tool-catalogue [--benchmark_filter=...]
//
// The database is built once into $TAVREL_BENCH_DIR (default /tmp/tavrel-bench) through the
// store's migrations and record coding, and reused; $TAVREL_BENCH_MOMENTS changes its size.
// Texts are lines of the machine's own documentation with a few dictionary words mixed in.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>

#include "bench/bench_data.h"
#include "platform/record_statements.h"
#include "store/snapshots/search.h"
#include "store/tavrel_store.h"
#include "tools/catalogue/search_memory_tool.h"
#include "tools/catalogue/snapshot_tools.h"
#include "tools/tool_registry.h"

using namespace tavrel;

namespace {

int64_t momentCount() {
  const char* n = std::getenv("TAVREL_BENCH_MOMENTS");
  return n ? std::max<int64_t>(std::atoll(n), 1000) : 1'000'000;
}

std::string databasePath() {
  return bench::benchDir() + "/tool-catalogue-" + std::to_string(momentCount()) + ".sqlite";
}

// 2026-09-21T14:13:20Z; the moments lie in the year before it, thirty seconds apart.
constexpr int64_t kNow = 1'790'000'000'000;

void buildDatabase() {
  std::filesystem::create_directories(bench::benchDir());
  const std::string path = databasePath();
  if (std::filesystem::exists(path)) return;
  const std::string building = path + ".building";
  std::filesystem::remove(building);
  std::vector<std::string> words = bench::dictionaryWords();
  for (const char* w : {"invoice", "quarterly", "revenue", "report", "meeting", "budget"}) {
    words.push_back(w);
  }
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<size_t> word(0, words.size() - 1);
  std::uniform_int_distribution<int> length(20, 160);
  static const char* kApps[][2] = {{"com.apple.Safari", "Safari"},
                                   {"com.apple.mail", "Mail"},
                                   {"com.apple.Terminal", "Terminal"},
                                   {"com.tinyspeck.slackmacgap", "Slack"}};
  const int64_t total = momentCount();
  {
    auto store = store::TavrelStore::open(building);
    for (int64_t batch = 0; batch < total; batch += 20'000) {
      store->dbQueue().write([&](platform::Database& db) {
        for (int64_t i = batch; i < std::min(total, batch + 20'000); ++i) {
          std::string text;
          const int n = length(rng);
          for (int k = 0; k < n; ++k) text += (k ? " " : "") + words[word(rng)];
          store::SnapshotRecord::Init init;
          const int a = static_cast<int>(i % 4);
          init.capturedAt = kNow - (total - i) * 30'000;
          init.appBundleID = kApps[a][0];
          init.appName = kApps[a][1];
          init.windowTitle = words[word(rng)] + " " + words[word(rng)];
          init.text = std::move(text);
          auto record = store::SnapshotRecord::make(std::move(init));
          platform::insertRecord(db, record);
        }
      });
    }
    store->close();
  }
  std::filesystem::rename(building, path);
}

// A reader that records the searches it forwards.
class RecordingRecords : public tools::StoreRecords {
 public:
  using StoreRecords::StoreRecords;
  struct Call {
    std::string query;
    std::optional<int64_t> from, to;
    int64_t limit;
    store::SearchFallback fallback;
  };
  std::vector<Call> calls;
  std::vector<store::SearchHit> search(const std::string& query, std::optional<int64_t> from,
                                       std::optional<int64_t> to,
                                       const std::optional<std::string>& app,
                                       const std::optional<std::string>& domain, int64_t limit,
                                       store::SearchFallback fallback, bool grouped) override {
    calls.push_back({query, from, to, limit, fallback});
    return StoreRecords::search(query, from, to, app, domain, limit, fallback, grouped);
  }
};

struct Fixture {
  Fixture() {
    buildDatabase();
    store = store::TavrelStore::openReadOnly(databasePath());
  }
  std::unique_ptr<store::TavrelStore> store;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

const char* const kQueries[] = {R"({"query":"invoice"})", R"({"query":"quarterly revenue"})",
                                R"({"query":"budget | meeting report"})",
                                R"({"query":"invoice","from":"30d","to":"2d"})"};

tools::ToolContext context() {
  return tools::ToolContext::make(tools::ToolCaller::mcp, kNow, true, 60'000, {}, false, false);
}

void BM_SearchMemoryTool(benchmark::State& state) {
  auto& f = fixture();
  tools::SearchMemoryTool tool(*f.store);
  const tools::ToolJSON args = tools::decode(kQueries[state.range(0)]);
  for (auto _ : state) benchmark::DoNotOptimize(tool.invoke(args, context()));
  state.SetLabel(kQueries[state.range(0)]);
}

void BM_SearchMemoryIssuedSearches(benchmark::State& state) {
  auto& f = fixture();
  auto recording = std::make_shared<RecordingRecords>(*f.store);
  tools::SearchMemoryTool(recording).invoke(tools::decode(kQueries[state.range(0)]), context());
  for (auto _ : state) {
    for (const auto& c : recording->calls) {
      store::SearchQuery q;
      q.query = c.query;
      q.from = c.from;
      q.to = c.to;
      q.limit = c.limit;
      q.fallback = c.fallback;
      q.groupedNumbers = true;
      benchmark::DoNotOptimize(store::search(*f.store, q));
    }
  }
  state.SetLabel(std::to_string(recording->calls.size()) + " search(es)");
}

BENCHMARK(BM_SearchMemoryTool)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchMemoryIssuedSearches)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// get_snapshots of five ids spread over the file.
const tools::ToolJSON& snapshotArguments() {
  static const tools::ToolJSON args =
      tools::decode("{\"ids\":[1,250000,500000,750000," + std::to_string(momentCount()) + "]}");
  return args;
}

std::shared_ptr<tools::MemoryTool> snapshotsTool() {
  static auto tool = std::make_shared<tools::GetSnapshotsTool>(*fixture().store);
  return tool;
}

void BM_GetSnapshotsThroughRegistry(benchmark::State& state) {
  static tools::ToolRegistry registry(
      {snapshotsTool()}, [](const tools::ToolTrace& t) { benchmark::DoNotOptimize(t.durationMs); });
  for (auto _ : state) {
    benchmark::DoNotOptimize(registry.invoke(
        {"get_snapshots", snapshotArguments(), tools::ToolCaller::mcp, false}, context()));
  }
}

void BM_GetSnapshotsDirect(benchmark::State& state) {
  auto tool = snapshotsTool();
  for (auto _ : state) benchmark::DoNotOptimize(tool->invoke(snapshotArguments(), context()));
}

BENCHMARK(BM_GetSnapshotsThroughRegistry)->Threads(32)->UseRealTime();
BENCHMARK(BM_GetSnapshotsDirect)->Threads(32)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
