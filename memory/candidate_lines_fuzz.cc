// Fuzzes the split of captured text into candidate lines, and the reading of a threshold
// override, with arbitrary bytes.
//
// Seeds: tests/fixtures/memory/screen_lines.txt
// Seed lines: tests/fixtures/memory/tau_values.txt
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "memory/candidate_lines.h"
#include "memory/memory_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::memory;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Every line is a non-empty, trimmed run of the input; together they are never longer.
  size_t total = 0;
  for (const std::string& line : candidateLines(text)) {
    if (line.empty() || line.front() == ' ' || line.front() == '\t' || line.back() == ' ' ||
        line.back() == '\t' || line.find('\n') != std::string::npos ||
        line.find('\r') != std::string::npos || text.find(line) == std::string_view::npos)
      std::abort();
    total += line.size();
  }
  if (total > size) std::abort();

  // An override is a number in [0, 1] or the fallback.
  const double tau = MemoryTau::parse(text, 0.5);
  if (!(tau >= 0.0 && tau <= 1.0)) std::abort();
  return 0;
}
