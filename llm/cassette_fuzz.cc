// Fuzzes the cassette file reader and the canonical form of request bodies.
//
// Seeds: tests/fixtures/llm/cassettes/*.json tests/fixtures/llm/*.json
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "llm/cassettes.h"
#include "platform/platform_errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::llm;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    Cassette c = Cassette::decode(bytes);
    Cassette again = Cassette::decode(c.fileData());
    if (!(again == c)) __builtin_trap();
  } catch (const tavrel::DecodingError&) {
  }
  CassetteRequest r = CassetteRequest::make("POST", "/v1/llm/chat", bytes);
  r.key();
  r.kind();
  r.role();
  // A JSON body's canonical form is its own canonical form.
  if (r.json && CassetteRequest::make("POST", "/v1/llm/chat", r.body).body != r.body)
    __builtin_trap();
  return 0;
}
