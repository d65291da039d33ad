#include "store/automations/whole_surface.h"

#include <unicode/uchar.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace tavrel::store {

std::string surfaceFolded(std::string_view s) {
  return platform::folded(s, platform::FoldOptions{true, true, false});
}

bool isWordCharacter(std::string_view character) {
  for (char32_t c : platform::codePoints(character)) {
    const int32_t mask = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    if (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) return true;
  }
  return false;
}

bool containsWholeSurface(std::string_view surface, std::string_view text) {
  const std::string trimmed = platform::trimmed(surface, platform::TrimSet::whitespacesAndNewlines);
  if (trimmed.empty()) return false;
  const std::string needle = surfaceFolded(trimmed);
  if (needle.empty()) return false;
  const std::vector<std::string_view> chars = platform::graphemes(text);
  std::vector<std::string> folded;
  folded.reserve(chars.size());
  for (std::string_view c : chars) folded.push_back(surfaceFolded(c));

  size_t start = 0;
  while (start < chars.size()) {
    // The first occurrence at or after `start`: characters start..end-1 fold to the needle.
    size_t found = chars.size(), end = 0;
    for (size_t i = start; i < chars.size() && found == chars.size(); ++i) {
      std::string run;
      for (size_t j = i; j < chars.size() && run.size() < needle.size(); ++j) {
        run += folded[j];
        if (run == needle) {
          found = i;
          end = j + 1;
          break;
        }
        if (!needle.starts_with(run)) break;
      }
    }
    if (found == chars.size()) return false;
    const bool frontClear = found == 0 || !isWordCharacter(chars[found - 1]);
    const bool backClear = end == chars.size() || !isWordCharacter(chars[end]);
    if (frontClear && backClear) return true;
    start = end;
  }
  return false;
}

}  // namespace tavrel::store
