// Fuzz target: the vocabulary's heard list and the cutting of transcript spans.
//
// Properties: reading a stored heard list never fails; its normal form holds at most 8
// trimmed, non-empty strings, no two equal after lower-casing, and is a fixed point (its
// strings give the same text again). A span cut from the input by the offsets in its first
// bytes is either none or well-formed text that cuts back to itself.
//
// Seeds: tests/fixtures/store/calls/*.json
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "store/calls/dictation.h"
#include "store/records/call_records.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string normal = store::encodeHeard(store::decodeHeard(text));
  const std::vector<std::string> strings = store::decodeHeard(normal);
  require(strings.size() <= 8);
  std::set<std::string> lowered;
  for (const std::string& s : strings) {
    require(!s.empty());
    require(platform::trimmed(s, platform::TrimSet::whitespacesAndNewlines) == s);
    require(lowered.insert(platform::lowercased(s)).second);
  }
  require(store::encodeHeard(strings) == normal);

  if (size >= 2) {
    const int64_t offset = data[0] % 64;
    const int64_t length = data[1] % 64;
    const std::string_view rest = text.substr(2);
    if (std::optional<std::string> cut = store::CallTurn::slice(rest, offset, length)) {
      require(static_cast<int64_t>(cut->size()) == length);
      require(store::CallTurn::slice(*cut, 0, length) == cut);
    }
  }
  return 0;
}
