// Fuzz target: the citation scrubber over model prose.
//
// Properties: scrubbing never fails; with nothing allowed the text comes back unchanged;
// scrubbing twice with the same allowed ids changes nothing the second time; the output is
// never longer than the input.
//
// Seeds: tests/fixtures/memory/digest/*.json
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "memory/digest/citation_scrubber.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::memory;
  using CitationScrubber::Marker;
  const std::string text(reinterpret_cast<const char*>(data), size);

  require(CitationScrubber::scrub(text, {}).text == text);
  const CitationScrubber::Allowed allowed{{Marker::snapshot, {1, 7, 42}}, {Marker::session, {3}}};
  CitationScrubber::Result once = CitationScrubber::scrub(text, allowed);
  require(once.text.size() <= text.size());
  require(once.stripped >= 0);
  CitationScrubber::Result twice = CitationScrubber::scrub(once.text, allowed);
  require(twice.stripped == 0);
  require(twice.text == once.text);
  // A citation inside other brackets is not examined by the scrubber, so `ids` may still
  // find one there; it only has to terminate.
  (void)CitationScrubber::ids(Marker::snapshot, once.text);
  (void)CitationScrubber::ids(Marker::chronicle, text);
  return 0;
}
