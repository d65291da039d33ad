// Fuzz target: Python-exact URL splitting, rebuilding, query parsing and percent-coding.
//
// Properties: nothing crashes, and the only error is PyURLError; splitting what urlunsplit
// wrote and writing it again gives the same text once it has settled (two rounds).
//
// Seeds: tests/fixtures/privacy/*.txt
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine-core/url_parse.h"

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
  const PyStr url(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    PySplitResult parts = PyURL::urlsplit(url);
    (void)parts.hostname();
    (void)parts.username();
    (void)parts.password();
    try {
      (void)parts.port();
    } catch (const PyURLError&) {
    }
    const PyStr once = PyURL::urlunsplit(PyURL::urlsplit(PyURL::urlunsplit(parts)));
    const PyStr twice = PyURL::urlunsplit(PyURL::urlsplit(once));
    require(twice == once);
  } catch (const PyURLError&) {
  }
  try {
    PyQueryPairs pairs = PyURL::parseQSL(url, true);
    (void)PyURL::urlencode(pairs);
  } catch (const PyURLError&) {
  }
  require(PyURL::unquote(PyURL::quote(url, PyStr(""))) == url);
  (void)PyURL::unquotePlus(url);
  return 0;
}
