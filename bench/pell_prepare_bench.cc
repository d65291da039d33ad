// Preparing a decision request against its physical limit and against CPython.
//
// 1,000 states shaped like the engine's episode cards (a title, eight things with titles,
// places and shares, five typed texts that the 300-character scrub cuts, a span) are built
// from real text: the lines of the GPL-3 licence and of the time-zone country table (which
// holds accented names). Each is prepared with the boundary question set of its prompt
// document and a mask that changes nothing:
//
//   BM_Prepare            PellRequest::prepare: scrub copy, canonical state and questions,
//                         SHA-256 of the five-element array
//   BM_CanonicalArraySHA  jdump + SHA-256 of the same, already sanitised five-element array:
//                         the work no preparation can avoid
//   BM_PrepareOverCanonicalArraySHA  both alternating; the counter "ratio" is their quotient
//
// Run `python3 bench/pell_prepare_bench.py` for CPython's time on the same states.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine-core/digest.h"
#include "engine-core/py_json.h"
#include "engine-pell/pell_prompts.h"
#include "engine-pell/pell_request.h"
#include "engine-pell/pell_types.h"
#include "engine-pell/testing/identity_mask.h"

namespace {

using namespace tavrel::engine;

std::vector<std::string> linesOf(const char* path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

// The same construction as bench/pell_prepare_bench.py.
struct Corpus {
  std::vector<PyJSON> states;
  PyJSON questions;
  std::vector<PyJSON> arrays;  // [model, purpose, version, sanitised state, questions]

  Corpus() {
    const auto prose = linesOf("/usr/share/common-licenses/GPL-3");
    const auto places = linesOf("/usr/share/zoneinfo/iso3166.tab");
    if (prose.empty() || places.empty()) return;
    questions = *PellPrompts::load("boundary", "boundary-v2").questions();
    const testing::IdentityMask mask;
    size_t p = 0, c = 0;
    auto nextProse = [&] { return prose[p++ % prose.size()]; };
    auto nextPlace = [&] { return places[c++ % places.size()]; };
    for (int i = 0; i < 1000; ++i) {
      PyJSON::Array things;
      for (int k = 0; k < 8; ++k) {
        things.emplace_back(PyJSONObject{{"title", PyJSON(nextProse())},
                                         {"where", PyJSON(nextPlace())},
                                         {"kind", PyJSON(k % 3 ? "doc" : "communication")},
                                         {"share", PyJSON((k + 1) * 0.05)}});
      }
      PyJSON::Array typed;
      for (int k = 0; k < 5; ++k) {
        std::string paragraph;
        while (paragraph.size() < 500) paragraph += nextProse() + " ";
        typed.emplace_back(paragraph);
      }
      PyJSONObject episode{{"title", PyJSON(nextPlace())},
                           {"things", PyJSON(std::move(things))},
                           {"typed", PyJSON(std::move(typed))},
                           {"start", PyJSON(1710000000.0 + i * 61.5)}};
      PyJSONObject span{{"title", PyJSON(nextProse())},
                        {"where", PyJSON(nextPlace())},
                        {"seconds", PyJSON(int64_t{120 + i % 600})},
                        {"attention", PyJSON("focused")}};
      states.emplace_back(
          PyJSONObject{{"episode", PyJSON(std::move(episode))}, {"span", PyJSON(std::move(span))}});
      arrays.emplace_back(PyJSON::Array{PyJSON(PellConstants::model), PyJSON("boundary"),
                                        PyJSON("boundary-v2"),
                                        PellWire::sanitize(states.back(), mask), questions});
    }
  }
};

const Corpus& corpus() {
  static const Corpus c;
  return c;
}

void BM_Prepare(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.states.empty()) return state.SkipWithError("no corpus text on this machine");
  const testing::IdentityMask mask;
  size_t i = 0, bytes = 0;
  for (auto _ : state) {
    const PellRequest r = PellRequest::prepare("boundary", "boundary-v2", c.states[i], c.questions,
                                               std::nullopt, std::nullopt, mask);
    bytes += r.stateText().size();
    benchmark::DoNotOptimize(r.inputHash().data());
    i = (i + 1) % c.states.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Prepare);

void BM_CanonicalArraySHA(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.states.empty()) return state.SkipWithError("no corpus text on this machine");
  size_t i = 0;
  for (auto _ : state) {
    const std::string hash = Hashlib::sha256Hex(c.arrays[i].jdump());
    benchmark::DoNotOptimize(hash.data());
    i = (i + 1) % c.arrays.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanonicalArraySHA);

// Both, alternating on the same state, each timed on its own: on a loaded machine the ratio
// of the two sums is steadier than two separate runs.
void BM_PrepareOverCanonicalArraySHA(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.states.empty()) return state.SkipWithError("no corpus text on this machine");
  const testing::IdentityMask mask;
  using Clock = std::chrono::steady_clock;
  Clock::duration prepared{}, floor{};
  size_t i = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const PellRequest r = PellRequest::prepare("boundary", "boundary-v2", c.states[i], c.questions,
                                               std::nullopt, std::nullopt, mask);
    benchmark::DoNotOptimize(r.inputHash().data());
    const auto t1 = Clock::now();
    const std::string hash = Hashlib::sha256Hex(c.arrays[i].jdump());
    benchmark::DoNotOptimize(hash.data());
    const auto t2 = Clock::now();
    prepared += t1 - t0;
    floor += t2 - t1;
    i = (i + 1) % c.states.size();
  }
  state.counters["ratio"] =
      static_cast<double>(prepared.count()) / static_cast<double>(floor.count());
}
BENCHMARK(BM_PrepareOverCanonicalArraySHA);

}  // namespace

BENCHMARK_MAIN();
