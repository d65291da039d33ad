// FactKey::make walks the lowercased text scalar by scalar. A scalar is kept when it has the
// Alphabetic property or any Numeric_Type (digits, superscripts, fractions, Roman numerals);
// everything else, combining marks without the Alphabetic property included, is a separator.
// A run of separators after a kept scalar becomes one U+0020; separators before the first
// kept scalar add nothing. No normalisation form is applied, so a precomposed "é" is a
// letter while "e" followed by a combining acute splits there.
//
// After each scalar the key is measured in grapheme clusters; once it holds 120 the walk
// stops (even in the middle of what would have become a longer cluster). Finally blanks
// (category Zs) and tabs are trimmed from both ends, which in practice removes the separator
// that may have closed the key.
#include "store/records/fact_key.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "platform/text.h"

namespace tavrel::store {

namespace {

// The same walk over ASCII text, where every character is a cluster of its own (CR LF never
// reaches the key), the letters are a-z after lowercasing and the numbers 0-9.
std::string asciiKey(std::string_view text) {
  std::string key;
  key.reserve(std::min(text.size(), size_t{FactKey::kMaxCharacters}));
  bool afterSeparator = true;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      key.push_back(c);
      afterSeparator = false;
    } else if (!afterSeparator) {
      key.push_back(' ');
      afterSeparator = true;
    }
    if (key.size() >= FactKey::kMaxCharacters) break;
  }
  if (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

}  // namespace

std::string FactKey::make(std::string_view text) {
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) return asciiKey(text);
  // Lowercasing reads ill-formed UTF-8 as U+FFFD, so the walk below sees only valid text.
  const std::string lowered = platform::lowercased(text);
  const auto* bytes = reinterpret_cast<const uint8_t*>(lowered.data());
  const int32_t length = static_cast<int32_t>(lowered.size());

  std::string key;
  bool afterSeparator = true;
  size_t scalars = 0;  // scalars in `key`; a cluster holds at least one
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    const auto scalar = static_cast<char32_t>(c);
    if (platform::isAlphabetic(scalar) || platform::hasNumericType(scalar)) {
      char encoded[U8_MAX_LENGTH];
      int32_t n = 0;
      U8_APPEND_UNSAFE(encoded, n, c);
      key.append(encoded, static_cast<size_t>(n));
      ++scalars;
      afterSeparator = false;
    } else if (!afterSeparator) {
      key.push_back(' ');
      ++scalars;
      afterSeparator = true;
    }
    if (scalars >= kMaxCharacters && platform::graphemeCount(key) >= kMaxCharacters) break;
  }
  return platform::trimmed(key, platform::TrimSet::whitespaces);
}

}  // namespace tavrel::store
