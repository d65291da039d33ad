// libFuzzer target: gateway reply bodies as the decision client reads them.
//
// Every reader of a reply runs on the same bytes: the body reader with its non-finite
// rewriting, the response reader, the budget and retry-after tests, the error text, and
// Python's float() over the same bytes as text. None may crash; the rewriting grows a body
// by at most twelve bytes per byte (a three-byte "NaN" becomes the 36-byte marker), and a
// response's token counts are never negative.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine-pell/pell_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::engine;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (const auto rewritten = PellWire::markNonFinite(body)) {
    if (rewritten->size() > size * 12) std::abort();
  }
  try {
    const PellResponse r = PellWire::response(body, 1.0);
    if ((r.inputTokens && *r.inputTokens < 0) || (r.outputTokens && *r.outputTokens < 0)) {
      std::abort();
    }
    if (r.answers) (void)PellWire::holdsNonFinite(*r.answers);
  } catch (const PyJSONError&) {
  }
  (void)PellClients::isBudget(body);
  (void)PellClients::retryAfter(body);
  (void)PellWire::errorText(PellTransportError::http(503, std::string(body)).kind());
  (void)PellWire::pythonFloat(body);
  return 0;
}
