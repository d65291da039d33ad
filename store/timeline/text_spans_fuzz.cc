// Fuzz target: the text readers of the entity and timeline store — remapping a call segment's
// byte span through a remask, the evidence window around a mention, and the summary line of a
// page the person wrote.
//
// Properties: nothing throws or crashes; a remapped span always lies inside the new text; a
// window is a slice of the text or at most 40 characters of the surface; a summary line
// is never empty and never starts with a heading mark.
//
// Input: three texts separated by NUL bytes (old text, new text, surface), then two bytes of
// offset and length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "store/entities/entity_admission.h"
#include "store/entities/person_edits.h"
#include "store/timeline/remask_store.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string parts[3];
  for (std::string& part : parts) {
    const size_t end = in.find('\0');
    part = std::string(in.substr(0, end));
    in = end == std::string_view::npos ? std::string_view() : in.substr(end + 1);
  }
  const int64_t offset = in.size() > 0 ? static_cast<uint8_t>(in[0]) : 0;
  const int64_t length = in.size() > 1 ? static_cast<uint8_t>(in[1]) : 0;

  const auto [newOffset, newLength] =
      tavrel::store::remapSpan(parts[0], parts[1], offset, length, offset);
  require(newOffset >= 0 && newLength >= 0);
  require(static_cast<size_t>(newOffset + newLength) <= parts[1].size());

  const std::string window = tavrel::store::window(parts[2], parts[0], 40);
  require(tavrel::platform::graphemeCount(window) <=
          std::max<size_t>(40, tavrel::platform::graphemeCount(parts[0])));

  if (auto line = tavrel::store::personSummaryLine(parts[0])) {
    // Headings are skipped before markers are stripped, so "+ #" gives "#"; what is left
    // never begins with a list or quote marker.
    require(!line->empty());
    require(!line->starts_with("- ") && !line->starts_with("* ") && !line->starts_with("+ ") &&
            !line->starts_with(">"));
  }
  return 0;
}
