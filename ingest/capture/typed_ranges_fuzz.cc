// Fuzz target: the typed-text rules over arbitrary old and new texts.
//
// The input is split at its first NUL byte into an old and a new text (decoded as UTF-8 with
// replacement). Properties: typedRanges gives either ranges and no reason or a reason and no
// ranges; every range lies inside the new text and is not empty; the touched lines of each
// range lie inside their lines; textDiff's ends never cross its start; editRegion never
// throws and is no longer than the new text plus the joins.
//
// Seed lines: tests/fixtures/ingest/capture-python.golden
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "ingest/capture/typed_ranges.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::ingest;
  using tavrel::engine::PyStr;
  if (size > 20000) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  PyStr oldText(input.substr(0, nul));
  PyStr newText(nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1));

  auto [p, oe, ne] = TypedImpl::textDiff(oldText, newText);
  require(p <= oe && p <= ne && oe <= oldText.len() && ne <= newText.len());

  TypedImpl::TypedRanges r = TypedImpl::typedRanges(oldText, newText);
  require(r.ranges.empty() != !r.reason.has_value());
  for (const TypedImpl::Range& range : r.ranges) {
    require(0 <= range.first && range.first < range.second && range.second <= newText.len());
    for (const TypedImpl::TouchedLine& line :
         TypedImpl::touchedLines(newText, range.first, range.second)) {
      require(0 <= line.lo && line.lo < line.hi && line.hi <= line.raw.len());
    }
  }
  PyStr region = TypedImpl::editRegion(oldText, newText);
  require(region.len() <= newText.len() + 3 * static_cast<int64_t>(r.ranges.size()));
  return 0;
}
