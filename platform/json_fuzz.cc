// Fuzz target: the app-side JSON reader and writer.
//
// Properties: reading never crashes; a document that reads writes back (compact and
// pretty, numbers with a decimal point for doubles) to text that reads to an equal document,
// and every layout writes what it reads back to the same bytes again.
//
// Seeds: tests/fixtures/llm/*.json tests/fixtures/cli/*json*
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/json.h"

namespace {

// A failed property: says which, then aborts (libFuzzer saves the input).
#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Value value;
  try {
    value = parse(text);
  } catch (const ParseError&) {
    return 0;
  }
  WriteOptions exact = WriteOptions::compact();
  exact.numberForm = NumberForm::decimalPoint;  // an integral double stays a double
  require(parse(write(value, exact)) == value);
  for (const WriteOptions& options :
       {WriteOptions::compact(), WriteOptions::prettySorted(), exact}) {
    const std::string written = write(value, options);
    require(write(parse(written), options) == written);
  }
  return 0;
}
