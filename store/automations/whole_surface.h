// Whole-word search of a name inside a text, ignoring case and diacritics.
//
//   containsWholeSurface("cat", "(CAT)")   // true
//   containsWholeSurface("cat", "concat")  // false: a letter touches the front
//   containsWholeSurface("cafe", "Café")   // true
//
// The surface is trimmed of white space and line breaks (nothing left: false). The text is
// searched user-perceived character by character (extended grapheme clusters), each compared
// folded; an occurrence is whole when the character just before it and the one just after it
// (where there are such) are not word characters. A rejected occurrence makes the search go
// on after its end, so an occurrence starting inside it is never considered.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::store {

bool containsWholeSurface(std::string_view surface, std::string_view text);

// `s` as the search compares it: case and diacritics folded, width kept.
std::string surfaceFolded(std::string_view s);

// Whether one character (a grapheme cluster) holds a letter, mark or digit (general
// categories L, M and N). White space, punctuation (the underscore too) and symbols do not.
bool isWordCharacter(std::string_view character);

}  // namespace tavrel::store
