// Fuzz target: the engine's Python-exact JSON reader and writers.
//
// Properties: reading never crashes and fails only with PyJSONError; a document that reads
// (as text, and as bytes the way json.loads reads them) writes in both forms to text that
// reads back to an equal document, and the canonical form is a fixed point.
//
// Seeds: tests/fixtures/llm/*.json
// Seed lines: tests/fixtures/engine-core/python-json-numbers.golden
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "engine-core/py_json.h"

namespace {

using tavrel::engine::PyJSON;
using tavrel::engine::PyJSONError;

// A failed property: says which, then aborts (libFuzzer saves the input).
#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

void roundTrip(const PyJSON& value) {
  std::string canonical;
  try {
    canonical = value.jdump();
  } catch (const PyJSONError& e) {
    require(e.kind() == PyJSONError::Kind::nonFiniteFloat);
    return;
  }
  require(PyJSON::parse(canonical) == value);
  require(PyJSON::parse(canonical).jdump() == canonical);
  for (bool ascii : {true, false}) require(PyJSON::parse(value.dumps(ascii)) == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    roundTrip(PyJSON::parse(text));
  } catch (const PyJSONError&) {
  }
  try {
    roundTrip(PyJSON::jparseUTF8(std::span<const uint8_t>(data, size)));
  } catch (const PyJSONError&) {
  }
  return 0;
}
