// The character model shared by the work list's text readers: a text as its user-perceived
// characters (extended grapheme clusters, each in NFC so canonically equivalent characters
// compare equal), with the letter, number and whitespace tests of a character. Positions in
// these readers count characters, never bytes.
//
// A character's class is its first code point's: "é" written as "e" and a combining accent is
// one letter; a lone combining mark is neither letter nor number.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::memory::WorkText {

// A text split into its characters, each in NFC.
struct Characters {
  std::vector<std::string> chars;

  size_t size() const { return chars.size(); }
  const std::string& operator[](size_t i) const { return chars[i]; }
  // The characters [from, to) joined back into text.
  std::string slice(size_t from, size_t to) const;
};

Characters characters(std::string_view text);

bool isLetter(std::string_view character);
bool isNumber(std::string_view character);
bool isLetterOrNumber(std::string_view character);
bool isWhitespace(std::string_view character);

// `word` without Unicode punctuation (general categories P*) at either end.
std::string punctuationTrimmed(std::string_view word);

}  // namespace tavrel::memory::WorkText
