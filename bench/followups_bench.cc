// The follow-up passes on real text, each beside the bare work it cannot avoid:
// - DueScan: `FollowupDue::scan` over every line of the machine's own documentation
//   (/usr/share/common-licenses, about 10,000 lines), in Europe/Berlin; BareLowerSplit: the
//   same lines lower-cased once and split into words at ASCII bytes, the least any reader of
//   the words must do.
// - Sweep: `FollowupSweep::run` over 2,000 open follow-ups (on 200 mail screens) and 5,000
//   later screens of about 4 KB of that documentation captured within the day, in a real
//   database file; BareReads: the same three reads (the rows, their snapshots, the later
//   screens) plus one lower-casing of every later screen's text. Nothing is settled, so every
//   run reads the same data.
//
//   bench-followups [--benchmark_filter=...]      (databases in $TAVREL_BENCH_DIR)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "memory/followups/followup_due.h"
#include "memory/followups/followup_sweeper.h"
#include "platform/text.h"
#include "platform/zone_calendar.h"
#include "store/memory/followup_sweep.h"
#include "store/snapshots/snapshots.h"
#include "store/tavrel_store.h"

using namespace tavrel;

namespace {

constexpr int64_t kWritten = 1'773'154'800'000;  // 2026-03-10 15:00 UTC
constexpr int kFollowups = 2000;
constexpr int kOwnScreens = 200;
constexpr int kLaterScreens = 5000;
constexpr size_t kScreenBytes = 4000;

void DueScan(benchmark::State& state) {
  const std::vector<std::string> lines = bench::documentationLines();
  const platform::ZoneCalendar berlin("Europe/Berlin");
  int64_t dated = 0;
  for (auto _ : state) {
    dated = 0;
    for (const std::string& line : lines) {
      if (memory::FollowupDue::scan(line, kWritten, berlin)) ++dated;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
  state.counters["lines"] = static_cast<double>(lines.size());
  state.counters["dated"] = static_cast<double>(dated);
}
BENCHMARK(DueScan)->Unit(benchmark::kMillisecond);

void BareLowerSplit(benchmark::State& state) {
  const std::vector<std::string> lines = bench::documentationLines();
  for (auto _ : state) {
    size_t words = 0;
    for (const std::string& line : lines) {
      const std::string lower = platform::lowercased(line);
      bool in = false;
      for (char c : lower) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' || (c & 0x80);
        if (word && !in) ++words;
        in = word;
      }
    }
    benchmark::DoNotOptimize(words);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(BareLowerSplit)->Unit(benchmark::kMillisecond);

// The sweep's database, built once in the bench folder.
std::string sweepDatabase() {
  const std::string dir = bench::benchDir();
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/followups-sweep-v1.sqlite";
  if (std::filesystem::exists(path)) return path;
  const std::string building = path + ".building";
  std::filesystem::remove(building);
  {
    auto store = store::TavrelStore::open(building);
    const std::vector<std::string> words = bench::dictionaryWords();
    std::string all;
    for (const std::string& line : bench::documentationLines()) all += line + "\n";
    std::vector<int64_t> own;
    size_t w = 0;
    for (int s = 0; s < kOwnScreens; ++s) {
      std::string text;
      for (int f = 0; f < kFollowups / kOwnScreens; ++f, ++w) {
        text += "Email the zq" + words[w % words.size()] + " memo to zq" + words[(w * 7) % words.size()] + "\n";
      }
      own.push_back(store::insertSnapshot(*store, store::SnapshotRecord::make({.capturedAt = kWritten + s,
                                                                               .appBundleID = "com.apple.mail",
                                                                               .appName = "Mail",
                                                                               .text = text})));
    }
    store->dbQueue().write([&](platform::Database& db) {
      size_t v = 0;
      for (int s = 0; s < kOwnScreens; ++s) {
        for (int f = 0; f < kFollowups / kOwnScreens; ++f, ++v) {
          const std::string text =
              "Email the zq" + words[v % words.size()] + " memo to zq" + words[(v * 7) % words.size()];
          db.execute(
              "INSERT INTO followups (kind, text, text_key, status, provenance, snapshot_id, created_at, "
              "updated_at) VALUES ('todo', ?, ?, 'open', 'observed', ?, ?, ?)",
              {text, "bench " + std::to_string(v), own[s], kWritten + s, kWritten + s});
        }
      }
    });
    for (int l = 0; l < kLaterScreens; ++l) {
      const size_t from = (static_cast<size_t>(l) * 1999) % (all.size() > kScreenBytes ? all.size() - kScreenBytes : 1);
      std::string text = all.substr(from, kScreenBytes);
      text = std::string(platform::graphemeSuffix(text, text.size()));
      store::insertSnapshot(*store, store::SnapshotRecord::make({.capturedAt = kWritten + 1000 + l * 10'000,
                                                                 .appBundleID = "com.apple.Safari",
                                                                 .appName = "Safari",
                                                                 .text = platform::repairedUTF8(text)}));
    }
  }
  std::filesystem::rename(building, path);
  return path;
}

void Sweep(benchmark::State& state) {
  auto store = store::TavrelStore::open(sweepDatabase());
  const int64_t now = kWritten + 23 * 3'600'000;
  memory::FollowupSweep::Outcome outcome;
  for (auto _ : state) outcome = memory::FollowupSweep::run(*store, now, kFollowups);
  state.counters["read"] = static_cast<double>(outcome.read);
  state.counters["dismissed"] = static_cast<double>(outcome.dismissedTotal());
}
BENCHMARK(Sweep)->Unit(benchmark::kMillisecond)->Iterations(5);

void BareReads(benchmark::State& state) {
  auto store = store::TavrelStore::open(sweepDatabase());
  const int64_t now = kWritten + 23 * 3'600'000;
  for (auto _ : state) {
    const auto rows = store::followupsForSweep(*store, kFollowups);
    std::vector<int64_t> ids;
    for (const auto& row : rows) ids.push_back(row.snapshotID);
    const auto own = store::snapshots(*store, ids);
    const auto later = store::recentSnapshots(*store, kWritten + 1, now, kLaterScreens, false);
    size_t bytes = 0;
    for (const auto& s : later) bytes += platform::lowercased(s.text).size();
    benchmark::DoNotOptimize(own);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BareReads)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
