// PyRegex throughput on masking-style work: the 60 patterns of pyregex_bench.data (keys,
// URLs with credentials, card numbers, e-mail, phone numbers) run with finditer over one
// screen-like text of 1 KB to 200 KB, as the masking pass does (one PyRegexInput, every
// pattern in turn), with the literal prefilter on and off; plus the cost of a pattern that
// matches empty text at every position over 1 MB (a quadratic scan would show here).
// The sparse pass runs the same patterns over plain prose that holds one copy of the
// screen-like block per 64 KB, as most captured text is: there the prefilter searches
// windows around the few factor occurrences instead of the whole text.
//
//   build/<dir>/bench/bench-pyregex
//   python3 bench/pyregex_bench.py        # CPython's re on the same work, same units
//
// "bytes_per_second" counts text bytes per full pass of all 60 patterns.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine-core/py_regex.h"
#include "tests/test_paths.h"

namespace {

using tavrel::engine::PyRegex;
using tavrel::engine::PyRegexInput;

struct Data {
  std::vector<PyRegex> patterns;
  std::string block;
};

const Data& data() {
  static const Data d = [] {
    Data d;
    const std::string path = std::string(TAVREL_SOURCE_DIR) + "/bench/pyregex_bench.data";
    std::ifstream in(path);
    std::string line;
    bool text = false;
    while (std::getline(in, line)) {
      if (text) {
        d.block += line + "\n";
      } else if (line == "TEXT") {
        text = true;
      } else if (line.rfind("P\t", 0) == 0) {
        d.patterns.emplace_back(line.substr(2));
      }
    }
    if (d.block.empty() || d.patterns.empty()) {
      std::fprintf(stderr, "bench-pyregex: no patterns or text in %s\n", path.c_str());
      std::exit(1);
    }
    return d;
  }();
  return d;
}

// The block repeated to `size` bytes, cut at a line end.
std::string textOf(size_t size) {
  std::string out;
  while (out.size() < size) out += data().block;
  out.resize(size);
  size_t nl = out.rfind('\n');
  if (nl != std::string::npos) out.resize(nl + 1);
  return out;
}

void BM_MaskingPass(benchmark::State& state) {
  const std::string text = textOf(static_cast<size_t>(state.range(0)) * 1024);
  PyRegex::ScopedPrefiltering prefilter(state.range(1) != 0);
  size_t matches = 0;
  for (auto _ : state) {
    PyRegexInput input(text);
    for (const PyRegex& re : data().patterns) {
      if (!re.mayMatch(input)) continue;
      matches += re.finditer(input).size();
    }
  }
  benchmark::DoNotOptimize(matches);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["patterns"] = static_cast<double>(data().patterns.size());
}
BENCHMARK(BM_MaskingPass)
    ->ArgsProduct({{1, 10, 50, 200}, {1, 0}})
    ->ArgNames({"KB", "prefilter"})
    ->Unit(benchmark::kMillisecond);

// Prose of `size` bytes from a fixed vocabulary, with the block at 4 KB and then once per
// 64 KB.
std::string sparseTextOf(size_t size) {
  static const char* const words[] = {"the",    "meeting", "notes",  "about", "quarterly", "plan",
                                      "we",     "should",  "review", "draft", "before",    "friday",
                                      "and",    "send",    "it",     "to",    "everyone",  "on",
                                      "team",   "with",    "a",      "short", "summary",   "of",
                                      "what",   "changed", "since",  "last",  "week",      "design"};
  std::string out;
  uint32_t state = 12345;
  size_t line = 0, next = 4096;
  while (out.size() < size) {
    if (out.size() >= next) {
      out += data().block;
      next += 65536;
    }
    state = state * 1103515245 + 12345;
    const char* w = words[(state >> 16) % (sizeof words / sizeof words[0])];
    out += w;
    line += std::char_traits<char>::length(w) + 1;
    if (line > 72) {
      out += ".\n";
      line = 0;
    } else {
      out += ' ';
    }
  }
  return out;
}

void BM_SparsePass(benchmark::State& state) {
  const std::string text = sparseTextOf(static_cast<size_t>(state.range(0)) * 1024);
  PyRegex::ScopedPrefiltering prefilter(state.range(1) != 0);
  size_t matches = 0;
  for (auto _ : state) {
    PyRegexInput input(text);
    for (const PyRegex& re : data().patterns) {
      if (!re.mayMatch(input)) continue;
      matches += re.finditer(input).size();
    }
  }
  benchmark::DoNotOptimize(matches);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SparsePass)
    ->ArgsProduct({{10, 200}, {1, 0}})
    ->ArgNames({"KB", "prefilter"})
    ->Unit(benchmark::kMillisecond);

void BM_EmptyEverywhere1MB(benchmark::State& state) {
  const std::string text = textOf(1 << 20);
  PyRegex re("(?:\\x00)*");
  size_t n = 0;
  for (auto _ : state) n += re.finditer(text).size();
  benchmark::DoNotOptimize(n);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EmptyEverywhere1MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
