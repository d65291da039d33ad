#include "sessions/characters.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "platform/text.h"

namespace tavrel::sessions {

namespace {

bool isASCII(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The code point that ends before `end` and where it starts; U+FFFD for a bad sequence.
UChar32 previousCodePoint(std::string_view s, size_t end, size_t& start) {
  int32_t i = static_cast<int32_t>(end);
  UChar32 c = 0;
  U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, i, c);
  start = static_cast<size_t>(i);
  return c < 0 ? 0xFFFD : c;
}

// Code points that never begin a character: they extend the one before them.
bool extendsCharacter(UChar32 c) {
  switch (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_EXTEND:
    case U_GCB_ZWJ:
    case U_GCB_SPACING_MARK:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool isWhiteCharacter(std::string_view c) {
  return !c.empty() && platform::isWhiteSpace(platform::firstCodePoint(c));
}

bool isBlank(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) {
    if (!platform::isWhiteSpace(static_cast<unsigned char>(s[i]))) return false;
    ++i;
  }
  if (i == s.size()) return true;
  // From the last ASCII white space on, which a mark after it may join.
  for (std::string_view c : platform::graphemes(s.substr(i > 0 ? i - 1 : 0))) {
    if (!isWhiteCharacter(c)) return false;
  }
  return true;
}

std::string_view trimmedWhite(std::string_view s) {
  return trimmedLeadingWhite(trimmedTrailingWhite(s));
}

std::string_view trimmedLeadingWhite(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80 &&
         platform::isWhiteSpace(static_cast<unsigned char>(s[i]))) {
    ++i;
  }
  if (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x80) {
    // A character beyond ASCII: it may be white space, or a mark that joins the space before.
    size_t at = 0;
    for (std::string_view c : platform::graphemes(s)) {
      if (!isWhiteCharacter(c)) break;
      at += c.size();
    }
    return s.substr(at);
  }
  // A mark after the ASCII white space would have made the next byte non-ASCII, so `i` ends
  // a character.
  return s.substr(i);
}

std::string_view trimmedTrailingWhite(std::string_view s) {
  // The tail made of white space and of marks that extend a character is the only part that
  // can be white space; it is cut into characters from the code point before it, which
  // starts a character.
  size_t tail = s.size();
  while (tail > 0) {
    size_t start = 0;
    UChar32 c = previousCodePoint(s, tail, start);
    if (!u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) && !extendsCharacter(c)) break;
    tail = start;
  }
  if (tail == s.size()) return s;
  size_t from = tail;
  if (from > 0) previousCodePoint(s, tail, from);
  size_t keep = from;
  size_t at = from;
  for (std::string_view c : platform::graphemes(s.substr(from))) {
    at += c.size();
    if (!isWhiteCharacter(c)) keep = at;
  }
  return s.substr(0, keep);
}

bool sameText(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isASCII(a) && isASCII(b)) return false;
  return platform::canonicallyEqual(a, b);
}

std::string lookupForm(std::string_view s) {
  if (isASCII(s)) return std::string(s);
  return platform::nfc(s);
}

bool startsWithCharacters(std::string_view s, std::string_view prefix) {
  if (prefix.size() <= s.size() && s.compare(0, prefix.size(), prefix) == 0) {
    // Byte for byte a prefix: the characters agree unless the next code point of `s` joins
    // the last character of `prefix`, or "\r" meets "\n".
    if (prefix.size() == s.size() || prefix.empty()) return true;
    int32_t i = static_cast<int32_t>(prefix.size());
    UChar32 next = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), next);
    if (next == '\n' && prefix.back() == '\r') return false;
    return next < 0 || !extendsCharacter(next);
  }
  if (isASCII(s) && isASCII(prefix)) return false;
  // Beyond ASCII the same characters may be written differently: compare the decomposed
  // forms, and require the cut to fall between two characters of `s`.
  const std::string ds = platform::nfd(s);
  const std::string dp = platform::nfd(prefix);
  if (dp.size() > ds.size() || ds.compare(0, dp.size(), dp) != 0) return false;
  return startsWithCharacters(ds, dp);
}

}  // namespace tavrel::sessions
