// Fuzz target: URL parsing and redaction (one URL, and every URL in a free text), with the
// host, path and tracking-parameter helpers.
//
// Properties: nothing crashes; every result is well-formed UTF-8; redacting a redacted URL
// or text changes nothing and reports no kind.
//
// Seeds: tests/fixtures/privacy/*.txt
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "privacy/url_redaction.h"

namespace {

using namespace tavrel::privacy;

// A failed property: says which, then aborts (libFuzzer saves the input).
#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16 * 1024) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const URLRedactionResult url = URLRedaction::redact(text);
  require(tavrel::platform::isWellFormedUTF8(url.url));
  const URLRedactionResult urlAgain = URLRedaction::redact(url.url);
  require(urlAgain.url == url.url && urlAgain.kinds.empty());

  const TextRedactionResult inText = URLRedaction::redactURLs(text);
  require(tavrel::platform::isWellFormedUTF8(inText.text));
  const TextRedactionResult inTextAgain = URLRedaction::redactURLs(inText.text);
  require(inTextAgain.text == inText.text && inTextAgain.kinds.empty());

  (void)URLNormalization::host(text);
  (void)URLNormalization::path(text);
  (void)URLNormalization::stripTracking(text);
  (void)URLNormalizer::domain(text);
  (void)TextNormalization::normalize(text);
  return 0;
}
