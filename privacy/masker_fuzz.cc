// Fuzz target: the masker (terminal redaction and every detector, secrets and e-mail on, one
// custom pattern), and the privacy gate's re-masking of free text.
//
// Properties: masking never crashes (an expression that runs out of time throws MaskError);
// its text is well-formed UTF-8; masking the masked text again changes nothing and counts
// nothing; kinds are reported exactly when something was counted.
//
// Seeds: tests/fixtures/privacy/*.txt
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/text.h"
#include "privacy/masker.h"
#include "privacy/privacy_gate.h"

namespace {

using namespace tavrel::privacy;

// A failed property: says which, then aborts (libFuzzer saves the input).
#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

void checkFixedPoint(const MaskResult& once, const MaskResult& twice) {
  require(tavrel::platform::isWellFormedUTF8(once.text));
  require((once.count == 0) == once.kinds.empty());
  require(twice.text == once.text);
  require(twice.count == 0);
  require(twice.kinds.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  static const Masker masker({{"employee", "EMP-[0-9]{4}", "[EMP]"}}, true, true);
  static const PrivacyGate gate(masker, ExclusionPolicy());
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const MaskResult once = masker.mask(text);
    checkFixedPoint(once, masker.mask(once.text));
    const MaskResult remasked = gate.remaskText(text);
    checkFixedPoint(remasked, gate.remaskText(remasked.text));
  } catch (const MaskError&) {
    // An expression out of time fails closed: the caller drops the text.
  }
  return 0;
}
