#include "flow/next_step/line_text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/text.h"

namespace tavrel::flow {

bool isLineBreak(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::vector<std::string_view> lineBreakPieces(std::string_view text, bool splitAtTabs) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  size_t offset = 0;
  while (offset < text.size()) {
    size_t at = offset;
    char32_t c = platform::nextCodePoint(text, offset);
    if (isLineBreak(c) || (splitAtTabs && c == U'\t')) {
      if (at > start) pieces.push_back(text.substr(start, at - start));
      start = offset;
    }
  }
  if (text.size() > start) pieces.push_back(text.substr(start));
  return pieces;
}

std::string cutToCharacters(std::string_view text, size_t limit) {
  std::string_view prefix = platform::graphemePrefix(text, limit);
  if (prefix.size() == text.size()) return std::string(text);
  std::string out(prefix);
  out += "\u2026";
  return out;
}

std::string withFirstUpper(std::string_view text) {
  std::string_view first = platform::graphemePrefix(text, 1);
  std::string upper;
  icu::UnicodeString::fromUTF8(icu::StringPiece(first.data(), static_cast<int32_t>(first.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(upper);
  return upper + std::string(text.substr(first.size()));
}

std::string_view trimBlanksAndTabs(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

}  // namespace tavrel::flow
