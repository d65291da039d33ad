// Small UTF-16 helpers shared by the masking and exclusion code (private to this library).
#pragma once

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel::privacy::detail {

// A view of the code units of `s`; valid while `s` is alive and unchanged.
inline std::u16string_view units(const icu::UnicodeString& s) {
  if (s.length() == 0) return {};
  return std::u16string_view(s.getBuffer(), static_cast<size_t>(s.length()));
}

inline icu::UnicodeString ustr(std::u16string_view v) {
  return icu::UnicodeString(v.data(), static_cast<int32_t>(v.size()));
}

inline std::u16string u16(const icu::UnicodeString& s) { return std::u16string(units(s)); }

// The UTF-8 form of a masking step's result: `input` itself when nothing changed and it is
// well-formed, otherwise `output` converted (ill-formed input was read with U+FFFD for each bad
// sequence, and comes out that way whether or not anything was replaced).
std::string utf8Text(std::string_view input, const icu::UnicodeString& output, bool changed);

// Locale-independent full lower-case mapping.
icu::UnicodeString lower(const icu::UnicodeString& s);
std::u16string lower(std::u16string_view s);

// General categories.
bool isLetterOrNumber(UChar32 c);  // L* or N*
bool isNumber(UChar32 c);          // N*
bool isPunctOrSymbol(UChar32 c);   // P* or S*

// Whether `s` holds a code point satisfying `pred`.
template <typename Pred>
bool anyCodePoint(std::u16string_view s, Pred pred) {
  for (size_t i = 0; i < s.size();) {
    UChar32 c = s[i];
    size_t n = 1;
    if (U16_IS_LEAD(s[i]) && i + 1 < s.size() && U16_IS_TRAIL(s[i + 1])) {
      c = U16_GET_SUPPLEMENTARY(s[i], s[i + 1]);
      n = 2;
    }
    if (pred(c)) return true;
    i += n;
  }
  return false;
}

// `s` as bytes: ASCII with capitals lowered, every other unit as 0x80; for quick tests of whether a
// case-insensitive expression could find an ASCII word. `special` tells whether `s` holds a
// character whose case folding yields ASCII letters (sharp s, long s, Kelvin sign, dotted capital
// I, Latin ligatures), in which case such a test must assume the word may be there.
std::string foldASCII(std::u16string_view s, bool& special);
// Whether `s` holds an ASCII digit.
inline bool hasASCIIDigit(std::u16string_view s) {
  for (char16_t c : s) {
    if (c >= u'0' && c <= u'9') return true;
  }
  return false;
}

// The UTF-8 length of UTF-16 text.
size_t utf8Length(std::u16string_view s);

inline bool startsWith(std::u16string_view s, std::u16string_view p) {
  return s.size() >= p.size() && s.substr(0, p.size()) == p;
}
inline bool endsWith(std::u16string_view s, std::u16string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
inline bool contains(std::u16string_view s, std::u16string_view p) {
  return s.find(p) != std::u16string_view::npos;
}
inline bool isASCIIDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool isASCIILetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

}  // namespace tavrel::privacy::detail
