// Characters of a text and their classes, over the platform's text rules.
#include "memory/work/work_text.h"

#include "platform/text.h"

namespace tavrel::memory::WorkText {

std::string Characters::slice(size_t from, size_t to) const {
  std::string out;
  for (size_t i = from; i < to && i < chars.size(); ++i) out += chars[i];
  return out;
}

Characters characters(std::string_view text) {
  Characters out;
  std::string whole = platform::nfc(text);
  auto clusters = platform::graphemes(whole);
  out.chars.reserve(clusters.size());
  for (std::string_view cluster : clusters) out.chars.emplace_back(cluster);
  return out;
}

bool isLetter(std::string_view character) {
  return !character.empty() && platform::isAlphabetic(platform::firstCodePoint(character));
}

bool isNumber(std::string_view character) {
  return !character.empty() && platform::hasNumericType(platform::firstCodePoint(character));
}

bool isLetterOrNumber(std::string_view character) {
  if (character.empty()) return false;
  char32_t c = platform::firstCodePoint(character);
  return platform::isAlphabetic(c) || platform::hasNumericType(c);
}

bool isWhitespace(std::string_view character) {
  return !character.empty() && platform::isWhiteSpace(platform::firstCodePoint(character));
}

}  // namespace tavrel::memory::WorkText
