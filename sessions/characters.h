// Character rules shared by the session keys, the shingles and the excerpts.
//
// A character here is a user-perceived character (an extended grapheme cluster). A character
// is white space when its first code point has the White_Space property, so "\r\n" and a
// space carrying a combining mark are white space too. Two characters are the same when they
// are canonically equivalent. Everything is pure and thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel::sessions {

// Whether the character `c` (one grapheme cluster) is white space.
bool isWhiteCharacter(std::string_view c);
// Whether every character of `s` is white space (true for the empty text).
bool isBlank(std::string_view s);
// `s` without white-space characters at its start and at its end.
std::string_view trimmedWhite(std::string_view s);
// `s` without white-space characters at its start.
std::string_view trimmedLeadingWhite(std::string_view s);
// `s` without white-space characters at its end. Only the tail of `s` is examined.
std::string_view trimmedTrailingWhite(std::string_view s);
// Whether two characters (or texts) are canonically equivalent; cheap for equal bytes and
// for ASCII.
bool sameText(std::string_view a, std::string_view b);
// The NFC form of `s`, the text itself when it is ASCII. Sets of characters are looked up
// by this form.
std::string lookupForm(std::string_view s);
// Whether `prefix` is, character by character, a prefix of `s` (canonical equivalence).
bool startsWithCharacters(std::string_view s, std::string_view prefix);

}  // namespace tavrel::sessions
