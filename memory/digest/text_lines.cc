#include "memory/digest/text_lines.h"

#include "platform/text.h"

namespace tavrel::memory {

namespace {

template <typename Predicate>
std::vector<std::string> wordsBetween(std::string_view text, Predicate isSeparator) {
  std::vector<std::string> out;
  std::string current;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = at;
    const char32_t c = platform::nextCodePoint(text, at);
    if (isSeparator(c)) {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else if (c == 0xFFFD) {
      current += "\xEF\xBF\xBD";
    } else {
      current.append(text.substr(start, at - start));
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

}  // namespace

bool isLineBreakCharacter(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::vector<std::string_view> lineBreakPieces(std::string_view text) {
  std::vector<std::string_view> out;
  size_t pieceStart = 0;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = at;
    const char32_t c = platform::nextCodePoint(text, at);
    if (isLineBreakCharacter(c)) {
      if (start > pieceStart) out.push_back(text.substr(pieceStart, start - pieceStart));
      pieceStart = at;
    }
  }
  if (text.size() > pieceStart) out.push_back(text.substr(pieceStart));
  return out;
}

std::string_view trimSpacesAndTabs(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && (text[first] == ' ' || text[first] == '\t')) ++first;
  size_t last = text.size();
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  return text.substr(first, last - first);
}

std::vector<std::string_view> trimmedLines(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::string_view piece : lineBreakPieces(text)) {
    std::string_view line = trimSpacesAndTabs(piece);
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

bool isAllNumbers(std::string_view word) {
  if (word.empty()) return false;
  size_t at = 0;
  while (at < word.size()) {
    if (!platform::hasNumericType(platform::nextCodePoint(word, at))) return false;
  }
  return true;
}

std::vector<std::string> lettersAndNumbersWords(std::string_view text) {
  return wordsBetween(
      text, [](char32_t c) { return !platform::isAlphabetic(c) && !platform::hasNumericType(c); });
}

std::vector<std::string> lettersAndApostropheWords(std::string_view text) {
  return wordsBetween(text, [](char32_t c) { return !platform::isAlphabetic(c) && c != U'\''; });
}

std::vector<std::string_view> spaceWords(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

size_t alphabeticScalars(std::string_view text) {
  size_t count = 0;
  size_t at = 0;
  while (at < text.size()) {
    if (platform::isAlphabetic(platform::nextCodePoint(text, at))) ++count;
  }
  return count;
}

}  // namespace tavrel::memory
