// The digest's line readers on one session as real windows show it, against the bare work:
// - LineIndexCandidates: `LineIndex::candidates` over a session of 40 captures of about 6 KB
//   each (the machine's own documentation, /usr/share/common-licenses, read as a window
//   scrolled through it: each capture repeats half of the one before), with a learned chrome
//   set; what the fact writer and every live read run;
// - BareLineSplit: the same texts split at line feeds, trimmed and put in a hash set by
//   their bytes: the least any line index must do; BareLineKeys: the split with each line's
//   duplicate key (`FactKey::make`), the one Unicode step every candidate needs;
// - ChromeRecurring: learning chrome from 400 such samples, against BareLineHash: hashing
//   each of their lines with SHA-256 once.
//
//   bench-digest-lines [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/bench_data.h"
#include "memory/digest/chrome_detector.h"
#include "memory/digest/line_index.h"
#include "store/records/fact_key.h"
#include "store/records/snapshot_records.h"

using namespace tavrel;

namespace {

constexpr size_t kScreenBytes = 6'000;

// The documentation as one text, or made-up lines when the machine has none.
std::string documentation() {
  std::string all;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/common-licenses", ec)) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  if (all.size() < 100 * kScreenBytes) {
    const auto words = bench::dictionaryWords();
    for (size_t w = 0; all.size() < 100 * kScreenBytes; w += 7) {
      all += words[w % words.size()] + (w % 11 == 0 ? "\n" : " ");
    }
  }
  return all;
}

// `count` windows of about 6 KB, each starting half a window after the one before.
std::vector<std::string> screens(size_t count) {
  static const std::string all = documentation();
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    if (at + kScreenBytes > all.size()) at = 0;
    out.push_back(all.substr(at, kScreenBytes));
    at += kScreenBytes / 2;
  }
  return out;
}

std::vector<store::SnapshotRecord> session(size_t count) {
  std::vector<store::SnapshotRecord> out;
  int64_t id = 1;
  for (std::string& text : screens(count)) {
    out.push_back(store::SnapshotRecord::make({.id = id,
                                               .capturedAt = id * 1000,
                                               .appBundleID = "com.apple.Safari",
                                               .url = "https://example.org/licence",
                                               .text = std::move(text)}));
    ++id;
  }
  return out;
}

int64_t totalBytes(const std::vector<store::SnapshotRecord>& snapshots) {
  int64_t bytes = 0;
  for (const auto& s : snapshots) bytes += static_cast<int64_t>(s.text.size());
  return bytes;
}

void LineIndexCandidates(benchmark::State& state) {
  const std::vector<store::SnapshotRecord> snapshots = session(40);
  memory::ChromeHashes chrome;
  for (const auto& line : memory::ChromeDetector::recurring(
           {{1, "a", snapshots[0].text}, {2, "b", snapshots[1].text}, {3, "c", snapshots[2].text}},
           2, 3, 200)) {
    chrome.insert(line.hash);
  }
  memory::LineIndexSettings settings;
  settings.selectMaxLines = 100'000;
  size_t lines = 0;
  for (auto _ : state) {
    auto out = memory::LineIndex::candidates(snapshots, chrome, settings, memory::LineContext{});
    lines = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetBytesProcessed(state.iterations() * totalBytes(snapshots));
}
BENCHMARK(LineIndexCandidates)->Unit(benchmark::kMillisecond);

void BareLineSplit(benchmark::State& state) {
  const std::vector<store::SnapshotRecord> snapshots = session(40);
  for (auto _ : state) {
    std::unordered_set<std::string_view> seen;
    for (const auto& s : snapshots) {
      std::string_view text = s.text;
      size_t start = 0;
      while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
          line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
          line.remove_suffix(1);
        if (!line.empty()) seen.insert(line);
        start = end + 1;
      }
    }
    benchmark::DoNotOptimize(seen);
  }
  state.SetBytesProcessed(state.iterations() * totalBytes(snapshots));
}
BENCHMARK(BareLineSplit)->Unit(benchmark::kMillisecond);

// The split with the one Unicode step every candidate needs: its duplicate key.
void BareLineKeys(benchmark::State& state) {
  const std::vector<store::SnapshotRecord> snapshots = session(40);
  for (auto _ : state) {
    std::unordered_set<std::string> keys;
    for (const auto& s : snapshots) {
      std::string_view text = s.text;
      size_t start = 0;
      while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) keys.insert(store::FactKey::make(text.substr(start, end - start)));
        start = end + 1;
      }
    }
    benchmark::DoNotOptimize(keys);
  }
  state.SetBytesProcessed(state.iterations() * totalBytes(snapshots));
}
BENCHMARK(BareLineKeys)->Unit(benchmark::kMillisecond);

std::vector<store::ChromeSample> samples() {
  std::vector<store::ChromeSample> out;
  int64_t id = 1;
  for (std::string& text : screens(400)) {
    out.push_back({id, "session " + std::to_string(id % 37), std::move(text)});
    ++id;
  }
  return out;
}

void ChromeRecurring(benchmark::State& state) {
  const std::vector<store::ChromeSample> all = samples();
  for (auto _ : state) {
    auto lines = memory::ChromeDetector::recurring(all, 3, 3, 200);
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(ChromeRecurring)->Unit(benchmark::kMillisecond);

void BareLineHash(benchmark::State& state) {
  const std::vector<store::ChromeSample> all = samples();
  for (auto _ : state) {
    std::unordered_set<std::string> hashes;
    for (const auto& sample : all) {
      std::string_view text = sample.text;
      size_t start = 0;
      while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) hashes.insert(store::TextHash::sha256(text.substr(start, end - start)));
        start = end + 1;
      }
    }
    benchmark::DoNotOptimize(hashes);
  }
}
BENCHMARK(BareLineHash)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
