// The engine on long runs, as captured screens hold them (a base64 blob, a line of dots, a
// run of one letter), against the work it is measured by:
//   MaskScreenText   OracleMask::mask of 1 MiB of ordinary screen text (the GFDL 1.3 text
//                    of the machine's common licences): the yardstick of the scrubs;
//   Scrub*           OracleMask::scrub with the decision client's cap of 1 MiB of "a.",
//                    of a base64 blob (76-character lines), of one word character, and of
//                    the blob with e-mail addresses inside;
//   IsForgotten      EngineStore::isForgotten of 10 MiB of one letter after forgetting a
//                    1,000,000-letter term, first call (the run's window hashed) and later
//                    calls; Memchr: memchr over the same 10 MiB, its physical limit;
//   NestedEmptyRepeats  a pattern of repeated groups that can match empty text nested in
//                    repeats, on a ten-character subject: every match (finditer).
// bench/engine_long_runs_bench.py times CPython (the machine's python3) on what it can
// finish: the Python mask's scrub of 64 KiB of the same shapes and the pattern.
//
//   taskset -c 3 build/release/bench/bench-engine-long-runs --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true   (one command line)
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine-core/engine_clock.h"
#include "engine-core/py_regex.h"
#include "engine-mask/oracle_mask.h"
#include "engine-store/engine_store.h"

namespace {

using namespace tavrel::engine;

constexpr size_t kMiB = 1 << 20;

std::string repeated(const std::string& unit, size_t size) {
  std::string out;
  out.reserve(size + unit.size());
  while (out.size() < size) out += unit;
  out.resize(size);
  return out;
}

std::string screenText() {
  std::ifstream in("/usr/share/common-licenses/GFDL-1.3");
  std::stringstream s;
  s << in.rdbuf();
  return repeated(s.str().empty() ? std::string("the quick brown fox\n") : s.str(), kMiB);
}

// Base64 of pseudo-random bytes in 76-character lines, with `mails` addresses spread over it.
std::string base64Blob(int mails) {
  static const char* const kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint64_t x = 0x9E3779B97F4A7C15ull;
  while (out.size() < kMiB) {
    for (int i = 0; i < 76; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      out += kAlphabet[x % 64];
    }
    out += '\n';
  }
  for (int k = 1; k <= mails; ++k) {
    out.insert(out.size() * static_cast<size_t>(k) / static_cast<size_t>(mails + 1) / 77 * 77,
               "anna.k@example.com\n");
  }
  out.resize(kMiB);
  return out;
}

void mask(benchmark::State& state, const std::string& text) {
  const OracleMask m;
  m.mask("warm up: the patterns are compiled on first use");
  for (auto _ : state) benchmark::DoNotOptimize(m.mask(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void scrub(benchmark::State& state, const std::string& text) {
  const OracleMask m;
  m.scrub("warm up: the patterns are compiled on first use", 300);
  for (auto _ : state) benchmark::DoNotOptimize(m.scrub(text, OracleMask::pellStringCap));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_MaskScreenText(benchmark::State& state) {
  static const std::string text = screenText();
  mask(state, text);
}
void BM_ScrubDots(benchmark::State& state) {
  static const std::string text = repeated("a.", kMiB);
  scrub(state, text);
}
void BM_ScrubBase64(benchmark::State& state) {
  static const std::string text = base64Blob(0);
  scrub(state, text);
}
void BM_ScrubBase64WithMail(benchmark::State& state) {
  static const std::string text = base64Blob(64);
  scrub(state, text);
}
void BM_ScrubWordRun(benchmark::State& state) {
  static const std::string text = repeated("w", kMiB);
  scrub(state, text);
}

struct ForgottenStore {
  std::string dir;
  std::unique_ptr<EngineStore> store;
  ForgottenStore() {
    std::string t = std::filesystem::temp_directory_path().string() + "/tavrel-bench-XXXXXX";
    dir = ::mkdtemp(t.data());
    store = std::make_unique<EngineStore>(EngineStoreLayout::singleFile(dir + "/engine.db"),
                                          std::make_shared<SystemClock>(), "bench-key",
                                          EngineStoreOptions{});
    std::string term;
    for (int i = 0; i < 1'000'000; ++i) term += static_cast<char>('a' + (i * 7) % 26);
    store->forget(term);
  }
  ~ForgottenStore() {
    store->close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const std::string& tenMiB() {
  static const std::string text(10 * kMiB, 'z');
  return text;
}

// Each iteration on a store of its own: the first test of a run after the forget.
void BM_IsForgottenFirst(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<ForgottenStore>();
    state.ResumeTiming();
    benchmark::DoNotOptimize(s->store->isForgotten(tenMiB()));
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(tenMiB().size()));
}

void BM_IsForgotten(benchmark::State& state) {
  static ForgottenStore* s = new ForgottenStore();
  s->store->isForgotten(tenMiB());
  for (auto _ : state) benchmark::DoNotOptimize(s->store->isForgotten(tenMiB()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(tenMiB().size()));
}

void BM_Memchr(benchmark::State& state) {
  const std::string& text = tenMiB();
  for (auto _ : state) {
    const void* hit = std::memchr(text.data(), 'q', text.size());
    benchmark::DoNotOptimize(hit);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(tenMiB().size()));
}

void BM_NestedEmptyRepeats(benchmark::State& state) {
  const PyRegex re("[\\s\\d]^|([ς]|([ab](?>\\0|){0}|){1,3}){0,61}");
  const std::string subject = "ıB\nIabςéAς";
  for (auto _ : state) benchmark::DoNotOptimize(re.finditer(subject));
}

BENCHMARK(BM_MaskScreenText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrubDots)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrubBase64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrubBase64WithMail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrubWordRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsForgottenFirst)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_IsForgotten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memchr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedEmptyRepeats)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
