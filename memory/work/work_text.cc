// Characters of a text and their classes, over the platform's text rules.
#include "memory/work/work_text.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "platform/text.h"

namespace tavrel::memory::WorkText {

std::string Characters::slice(size_t from, size_t to) const {
  std::string out;
  for (size_t i = from; i < to && i < chars.size(); ++i) out += chars[i];
  return out;
}

Characters characters(std::string_view text) {
  Characters out;
  // ASCII text is its own NFC form, and each byte is one character but for CR LF.
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out.chars.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        out.chars.emplace_back("\r\n");
        ++i;
      } else {
        out.chars.emplace_back(1, text[i]);
      }
    }
    return out;
  }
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

std::string punctuationTrimmed(std::string_view word) {
  // Byte offsets of each code point's start, and the end.
  std::vector<size_t> starts;
  std::vector<bool> punct;
  size_t offset = 0;
  while (offset < word.size()) {
    starts.push_back(offset);
    char32_t c = platform::nextCodePoint(word, offset);
    punct.push_back(u_ispunct(static_cast<UChar32>(c)));
  }
  starts.push_back(word.size());
  size_t from = 0, to = punct.size();
  while (from < to && punct[from]) ++from;
  while (to > from && punct[to - 1]) --to;
  return std::string(word.substr(starts[from], starts[to] - starts[from]));
}

}  // namespace tavrel::memory::WorkText
