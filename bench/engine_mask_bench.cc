// OracleMask::mask throughput, MB/s of text, on three kinds of screen:
//   plain       real prose (the GFDL 1.3 text of the machine's common licenses), cut into
//               4 KB screens: the common case, where the pre-scans and prefilters spare most
//               rules;
//   dense       4 KB screens where nearly every line holds something to mask (e-mail, phone,
//               card, IBAN, vendor key, URL token, one-time code);
//   credential  one 16 KB screen of login and password lines, long enough for the
//               credential rule to search only the lines its label literals point at.
// bench/engine_mask_bench.py times the Python transcription (scripts/oracle_mask.py) on the
// same texts under the machine's python3, for the ratio.
//
//   build/release/bench/bench-engine-mask
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine-mask/oracle_mask.h"

namespace {

std::vector<std::string> screens(const std::string& text, size_t size) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    cur += line + "\n";
    if (cur.size() >= size) {
      out.push_back(cur);
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::string plainText() {
  std::ifstream in("/usr/share/common-licenses/GFDL-1.3");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string denseText() {
  std::string out;
  for (int i = 0; out.size() < 64 * 1024; ++i) {
    const std::string n = std::to_string(i);
    out += "Ticket " + n + ": mail anna." + n + "@example.com, call +1 (555) 010-" +
           std::to_string(1000 + i % 9000) + ", card 4111 1111 1111 1111\n";
    out += "IBAN GB82 WEST 1234 5698 7654 32 and key ghp_Ab1Cd2Ef3Gh4Ij5Kl6Mn7Op8Qr9St" + n + "\n";
    out += "https://x.io/cb?token=abcdefghij" + n + "&page=2 and your code is " +
           std::to_string(100000 + i) + "\n";
  }
  return out;
}

std::string credentialText() {
  std::string out;
  for (int i = 0; out.size() < 16 * 1024; ++i) {
    const std::string n = std::to_string(i);
    out += "Server " + n + " deployment checklist and the notes from the review\n";
    out += "Login: user" + n + "\nPassword: Xy" + n + "pass!\n\n";
  }
  return out;
}

void run(benchmark::State& state, const std::vector<std::string>& texts) {
  const tavrel::engine::OracleMask mask;
  // The patterns are compiled on first use; that one-time cost is not the throughput.
  for (const std::string& t : texts) benchmark::DoNotOptimize(mask.mask(t));
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& t : texts) {
      benchmark::DoNotOptimize(mask.mask(t));
      bytes += static_cast<int64_t>(t.size());
    }
  }
  state.SetBytesProcessed(bytes);
}

void BM_MaskPlain(benchmark::State& state) {
  static const auto texts = screens(plainText(), 4096);
  if (texts.empty()) state.SkipWithError("no /usr/share/common-licenses/GFDL-1.3");
  run(state, texts);
}
void BM_MaskDense(benchmark::State& state) {
  static const auto texts = screens(denseText(), 4096);
  run(state, texts);
}
void BM_MaskCredential(benchmark::State& state) {
  static const std::vector<std::string> texts = {credentialText()};
  run(state, texts);
}

BENCHMARK(BM_MaskPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MaskDense)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MaskCredential)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
