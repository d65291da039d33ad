// Fuzz target: the engine's mask (clang's libFuzzer; scripts/fuzz builds and runs it).
//
// The input is split at its first NUL byte into a text and a field label. Every entry point
// runs; none may crash or throw, and:
//   - masking the mask's output again gives the same output (no rule matches on or inside a
//     placeholder, and what a rule left is left again);
//   - scrub and maskShort respect a positive cap, in code points.
// The whole input is also parsed as a window exclusion rules document.
//
// Seeds: tests/fixtures/privacy/*.txt engine-mask/exclusion_defaults.json
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine-core/py_str.h"
#include "engine-mask/exclusion_rules.h"
#include "engine-mask/oracle_mask.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

// The mask's expressions are compiled once per process, at its first use; that happens here,
// before the inputs and their time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)tavrel::engine::OracleMask().mask("warm up: a@b.example");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::engine;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string text = input.substr(0, nul);
  const std::optional<std::string> label =
      nul == std::string::npos ? std::nullopt : std::optional<std::string>(input.substr(nul + 1));

  const OracleMask mask;
  const std::string once = mask.mask(text);
  check(mask.mask(once) == once);

  const int64_t cap = 1 + static_cast<int64_t>(size % 97);
  check(PyStr(mask.scrub(text, cap)).len() <= cap);
  check(PyStr(mask.maskShort(text, cap)).len() <= cap);

  mask.maskInput(text, label);
  mask.maskAll(text, label);
  mask.maskBlocks({text, label.value_or(std::string()), text});
  ExclusionRules::defaults().byTitle(label, text, true);
  ExclusionRules::defaults().byHost(text);
  // The same bytes as a rules document: parsed or refused, never a crash.
  try {
    ExclusionRules rules{PyJSON::parse(input)};
    rules.byTitle(label, text, true);
  } catch (const tavrel::Error&) {
  }
  return 0;
}
