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
// - TriageCandidates: the similar follow-ups of 500 subjects in a pool of 100,000 open
//   follow-ups (lines of that documentation, cut to 3 to 12 words), as the nightly triage finds
//   them (the pool's words read once, then each subject's candidates); BareTokenise: the
//   words of every row of the pool, read once.
//
//   bench-followups [--benchmark_filter=...]      (databases in $TAVREL_BENCH_DIR)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "memory/followups/followup_due.h"
#include "memory/followups/followup_sweeper.h"
#include "memory/followups/followup_triage.h"
#include "platform/text.h"
#include "platform/zone_calendar.h"
#include "store/memory/followup_sweep.h"
#include "store/records/entity_naming.h"
#include "store/snapshots/snapshots.h"
#include "store/tavrel_store.h"

using namespace tavrel;

namespace {

constexpr int64_t kWritten = 1'773'154'800'000;  // 2026-03-10 15:00 UTC
constexpr int kFollowups = 2000;
constexpr int kOwnScreens = 200;
constexpr int kLaterScreens = 5000;
constexpr size_t kScreenBytes = 4000;
constexpr int64_t kTriagePool = 100'000;
constexpr size_t kTriageSubjects = 500;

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
        const bool word =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' || (c & 0x80);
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
        text += "Email the zq" + words[w % words.size()] + " memo to zq" +
                words[(w * 7) % words.size()] + "\n";
      }
      own.push_back(store::insertSnapshot(
          *store, store::SnapshotRecord::make({.capturedAt = kWritten + s,
                                               .appBundleID = "com.apple.mail",
                                               .appName = "Mail",
                                               .text = text})));
    }
    store->dbQueue().write([&](platform::Database& db) {
      size_t v = 0;
      for (int s = 0; s < kOwnScreens; ++s) {
        for (int f = 0; f < kFollowups / kOwnScreens; ++f, ++v) {
          const std::string text = "Email the zq" + words[v % words.size()] + " memo to zq" +
                                   words[(v * 7) % words.size()];
          db.execute(
              "INSERT INTO followups (kind, text, text_key, status, provenance, snapshot_id, "
              "created_at, "
              "updated_at) VALUES ('todo', ?, ?, 'open', 'observed', ?, ?, ?)",
              {text, "bench " + std::to_string(v), own[s], kWritten + s, kWritten + s});
        }
      }
    });
    for (int l = 0; l < kLaterScreens; ++l) {
      const size_t from = (static_cast<size_t>(l) * 1999) %
                          (all.size() > kScreenBytes ? all.size() - kScreenBytes : 1);
      std::string text = all.substr(from, kScreenBytes);
      text = std::string(platform::graphemeSuffix(text, text.size()));
      store::insertSnapshot(*store,
                            store::SnapshotRecord::make({.capturedAt = kWritten + 1000 + l * 10'000,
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

// The triage's pool: 100,000 open follow-ups made of the documentation's words.
const std::vector<store::FollowupRow>& triagePool() {
  static const std::vector<store::FollowupRow> pool = [] {
    std::vector<std::string> words;
    for (const std::string& line : bench::documentationLines()) {
      size_t at = 0;
      while (at < line.size()) {
        const size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end + 1;
      }
    }
    std::vector<store::FollowupRow> rows;
    rows.reserve(kTriagePool);
    size_t w = 0;
    for (int64_t i = 0; i < kTriagePool; ++i) {
      store::FollowupRow row;
      row.id = i + 1;
      const size_t count = 3 + static_cast<size_t>(i % 10);
      for (size_t k = 0; k < count; ++k, w = (w + 7) % words.size())
        row.text += (k ? " " : "") + words[w];
      row.createdAt = row.updatedAt = kWritten - i;
      rows.push_back(std::move(row));
    }
    return rows;
  }();
  return pool;
}

void TriageCandidates(benchmark::State& state) {
  const std::vector<store::FollowupRow>& pool = triagePool();
  size_t offered = 0;
  for (auto _ : state) {
    offered = 0;
    const memory::FollowupTriage::CandidateIndex index(pool);
    for (size_t s = 0; s < kTriageSubjects; ++s)
      offered += index.candidates(s * (pool.size() / kTriageSubjects)).size();
  }
  state.counters["pool"] = static_cast<double>(pool.size());
  state.counters["offered"] = static_cast<double>(offered);
}
BENCHMARK(TriageCandidates)->Unit(benchmark::kMillisecond)->Iterations(3);

void BareTokenise(benchmark::State& state) {
  const std::vector<store::FollowupRow>& pool = triagePool();
  for (auto _ : state) {
    size_t words = 0;
    for (const store::FollowupRow& row : pool)
      words += store::EntityNaming::tokens(row.text).size();
    benchmark::DoNotOptimize(words);
  }
}
BENCHMARK(BareTokenise)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
