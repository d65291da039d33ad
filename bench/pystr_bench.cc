// PyStr throughput on 1 MB texts: split, lower, upper, find, casefold and strip.
//
// Two texts of about 1 MB of UTF-8 each, made by the same seeded generator as
// bench/pystr_bench.py (which times CPython on identical inputs): "ascii" is English words,
// "mixed" mixes in accented Latin, Greek (capital sigma included), Cyrillic, German sharp s
// and astral characters, so that case mapping takes the table paths. "strip" strips each line
// of the text, padded with two spaces on each side, as the engine strips titles and lines.
//
//   build/<dir>/bench/bench-pystr                  # this program
//   python3 bench/pystr_bench.py                   # CPython on the same texts
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine-core/py_str.h"

namespace {

using tavrel::engine::PyStr;

// Keep in step with WORDS_* and make_text() in bench/pystr_bench.py.
const std::vector<std::string> kAsciiWords = {"the",
                                              "quick",
                                              "brown",
                                              "fox",
                                              "jumps",
                                              "over",
                                              "lazy",
                                              "dog",
                                              "Window",
                                              "Title",
                                              "Inbox",
                                              "(3)",
                                              "message",
                                              "from",
                                              "Alice",
                                              "about",
                                              "report",
                                              "2024",
                                              "MAIL",
                                              "tab",
                                              "editor",
                                              "file.txt",
                                              "https://example.com/a?b=c",
                                              "notes",
                                              "meeting"};
const std::vector<std::string> kMixedWords = {"caf\u00e9",
                                              "\u00c9COLE",
                                              "stra\u00dfe",
                                              "\u039f\u0394\u03a5\u03a3\u03a3\u0395\u03a5\u03a3",
                                              "\u03bb\u03cc\u03b3\u03bf\u03c2",
                                              "\u041c\u043e\u0441\u043a\u0432\u0430",
                                              "\u0130stanbul",
                                              "\u212aelvin",
                                              "na\u00efve",
                                              "\U0001F600ok",
                                              "\U00010400\U00010428",
                                              "fox",
                                              "The",
                                              "\u01c4ungla",
                                              "r\u00e9sum\u00e9",
                                              "ma\u00f1ana",
                                              "Inbox",
                                              "\u00e5ngstr\u00f6m"};

std::string makeText(const std::vector<std::string>& words) {
  std::string out;
  uint64_t x = 42;
  size_t n = 0;
  while (out.size() < 1000000) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    out += words[(x >> 33) % words.size()];
    out += (++n % 12 == 0) ? "\n" : " ";
  }
  return out;
}

const PyStr& text(int which) {
  static const PyStr ascii(makeText(kAsciiWords));
  static const PyStr mixed(makeText(kMixedWords));
  return which == 0 ? ascii : mixed;
}

// The lines of text(which), each with two spaces before and after.
const std::vector<PyStr>& paddedLines(int which) {
  static const auto make = [](const PyStr& s) {
    std::vector<PyStr> out;
    for (const PyStr& line : s.splitlines()) out.push_back(PyStr("  ") + line + PyStr("  "));
    return out;
  };
  static const std::vector<PyStr> ascii = make(text(0));
  static const std::vector<PyStr> mixed = make(text(1));
  return which == 0 ? ascii : mixed;
}

void setLabel(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "ascii" : "mixed");
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations()) *
      static_cast<int64_t>(text(static_cast<int>(state.range(0))).string().size()));
}

void BM_Split(benchmark::State& state) {
  const PyStr& s = text(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(s.split());
  setLabel(state);
}

void BM_Lower(benchmark::State& state) {
  const PyStr& s = text(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(s.lower());
  setLabel(state);
}

void BM_Find(benchmark::State& state) {
  const PyStr& s = text(static_cast<int>(state.range(0)));
  const PyStr needle("zebra-quartz");  // absent: scans the whole text
  for (auto _ : state) benchmark::DoNotOptimize(s.find(needle));
  setLabel(state);
}

void BM_Upper(benchmark::State& state) {
  const PyStr& s = text(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(s.upper());
  setLabel(state);
}

void BM_Strip(benchmark::State& state) {
  const std::vector<PyStr>& lines = paddedLines(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const PyStr& line : lines) benchmark::DoNotOptimize(line.strip());
  }
  setLabel(state);
}

void BM_Casefold(benchmark::State& state) {
  const PyStr& s = text(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(s.casefold());
  setLabel(state);
}

BENCHMARK(BM_Split)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lower)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Casefold)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upper)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
