// Fuzz target: gateway reply bodies as the decision client reads them (the body reader with
// its non-finite rewriting, the response reader, the budget and retry-after tests, the
// journalled error text, and Python's float() over the same bytes as text).
//
// Properties: nothing crashes and the readers fail only with PyJSONError; the rewriting
// grows a body by at most twelve bytes per byte (a three-byte NaN becomes the 36-byte
// marker); a response names a body type exactly when the reply is no object, flags its
// answers exactly when they hold the marker, and never holds a negative token count; a
// retry delay is finite and above 0; an HTTP error text keeps at most 200 bytes of the body.
//
// Seeds: tests/fixtures/engine-pell/replies/*.json
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine-pell/pell_types.h"
#include "engine-pell/pell_wire.h"

namespace {

using namespace tavrel::engine;

// A failed property: says which, then aborts (libFuzzer saves the input).
#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (const auto rewritten = PellWire::markNonFinite(body)) {
    require(rewritten->size() <= size * 12);
  }
  try {
    const PyJSON upstream = PellWire::parseUpstream(body);
    const PellResponse r = PellWire::response(upstream, 1.0);
    require(r.bodyType.has_value() == (upstream.objectValue() == nullptr));
    require(r.answersNotFinite == (r.answers && PellWire::holdsNonFinite(*r.answers)));
    require(!r.inputTokens || *r.inputTokens >= 0);
    require(!r.outputTokens || *r.outputTokens >= 0);
    require(r.latencyMS == 1.0);
  } catch (const PyJSONError&) {
  }
  if (const auto after = PellClients::retryAfter(body)) {
    require(std::isfinite(*after) && *after > 0);
  }
  (void)PellClients::isBudget(body);
  const std::string text =
      PellWire::errorText(PellTransportError::http(503, std::string(body)).kind());
  require(text.compare(0, 10, "http 503: ") == 0);
  require(pellCodePoints(text) <= 210);
  (void)PellWire::pythonFloat(body);
  return 0;
}
