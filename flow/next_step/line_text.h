// One-line texts: the pieces of a text between its line breaks, and the cut of a text to a
// number of user-perceived characters with a closing "…". The next-step answer, the context
// pack and the turn-end step all fold model and window texts into single lines with these.
//
// A line break is any of line feed, vertical tab, form feed, carriage return (a carriage
// return followed by a line feed counts once), U+0085, U+2028 and U+2029.
//
// Pure functions, safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::flow {

// Whether `c` is one of the line-break characters above.
bool isLineBreak(char32_t c);

// The non-empty pieces of `text` between line breaks (and tabs, with `splitAtTabs`), in
// order, as views into `text`. Bad UTF-8 stays inside its piece.
std::vector<std::string_view> lineBreakPieces(std::string_view text, bool splitAtTabs);

// `text` unchanged when it has at most `limit` characters (grapheme clusters); otherwise its
// first `limit` characters followed by "…" (U+2026).
std::string cutToCharacters(std::string_view text, size_t limit);

// `text` with its first character (grapheme cluster) in upper case (root locale) and the rest
// unchanged.
std::string withFirstUpper(std::string_view text);

// `text` without blanks and tabs at either end (ASCII only).
std::string_view trimBlanksAndTabs(std::string_view text);

}  // namespace tavrel::flow
