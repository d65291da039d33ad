// Fuzz target: the memory store's readers of small texts: the snapshot named by a
// resolution evidence reference ("resolution:<marker>:<id>") and the scan of an answer for
// its "choice" member.
//
// Properties: neither crashes; a named snapshot comes from a text of exactly three
// colon-separated parts beginning "resolution:", and writing the id back under the same
// marker names it again; a found choice stands in the answer between `"choice":"` and a
// double quote, and holds no double quote itself.
//
// Seed lines: tests/fixtures/memory/reference_lines.txt
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "store/memory/followup_sweep.h"
#include "store/memory/gold_labels.h"

namespace {

// A failed property: says which, then aborts (libFuzzer saves the input).
#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::store;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (std::optional<int64_t> id = snapshotNamedByResolution(text)) {
    require(text.starts_with("resolution:"));
    const size_t first = text.find(':');
    const size_t second = text.find(':', first + 1);
    require(second != std::string_view::npos &&
            text.find(':', second + 1) == std::string_view::npos);
    const std::string again = std::string(text.substr(0, second + 1)) + std::to_string(*id);
    require(snapshotNamedByResolution(again) == id);
  }

  if (std::optional<std::string> choice = choiceInAnswer(text)) {
    require(choice->find('"') == std::string::npos);
    require(text.find("\"choice\":\"" + *choice + "\"") != std::string_view::npos);
  }
  return 0;
}
