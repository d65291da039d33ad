// The small text readings that the line readers of the digest share: what counts as a line
// break, the lines of a text, trimming spaces and tabs, prefix tests and word splits.
//
// A line break is any of line feed, vertical tab, form feed, carriage return, next line
// (U+0085), line separator (U+2028) and paragraph separator (U+2029); a carriage return
// before a line feed leaves an empty piece between them, which every reader here drops.
// Everything is pure and works on UTF-8; ill-formed bytes read as U+FFFD.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel::memory {

// Whether `c` is one of the seven line-break characters above.
bool isLineBreakCharacter(char32_t c);

// The pieces of `text` between line breaks, empty pieces dropped (pieces of blanks kept).
std::vector<std::string_view> lineBreakPieces(std::string_view text);

// `text` without ASCII spaces and tabs at either end.
std::string_view trimSpacesAndTabs(std::string_view text);

// The lines of `text`: its line-break pieces, each trimmed of spaces and tabs, blank ones
// skipped.
std::vector<std::string_view> trimmedLines(std::string_view text);

// Whether `text` begins with `prefix` (bytes).
inline bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}
inline bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}
inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Whether every code point of `word` has a Unicode numeric type (an empty word: false).
bool isAllNumbers(std::string_view word);

// `text` split at every code point that is neither alphabetic nor numeric, empty pieces
// dropped ("10:15 am" gives 10, 15, am).
std::vector<std::string> lettersAndNumbersWords(std::string_view text);
// `text` split at every code point that is neither alphabetic nor an apostrophe (U+0027).
std::vector<std::string> lettersAndApostropheWords(std::string_view text);
// `text` split at the space character, empty pieces dropped.
std::vector<std::string_view> spaceWords(std::string_view text);

// The number of alphabetic code points of `text`.
size_t alphabeticScalars(std::string_view text);

}  // namespace tavrel::memory
