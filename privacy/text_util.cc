#include "privacy/text_util.h"

#include <unicode/locid.h>

#include "platform/icu_regex.h"
#include "platform/text.h"

namespace tavrel::privacy::detail {

std::string utf8Text(std::string_view input, const icu::UnicodeString& output, bool changed) {
  if (!changed && platform::isWellFormedUTF8(input)) return std::string(input);
  return platform::toUTF8(output);
}

icu::UnicodeString lower(const icu::UnicodeString& s) {
  icu::UnicodeString copy(s);
  copy.toLower(icu::Locale::getRoot());
  return copy;
}

std::u16string lower(std::u16string_view s) { return u16(lower(ustr(s))); }

namespace {
bool inCategories(UChar32 c, uint32_t mask) { return (U_GET_GC_MASK(c) & mask) != 0; }
}  // namespace

bool isLetterOrNumber(UChar32 c) { return inCategories(c, U_GC_L_MASK | U_GC_N_MASK); }
bool isNumber(UChar32 c) { return inCategories(c, U_GC_N_MASK); }
bool isPunctOrSymbol(UChar32 c) { return inCategories(c, U_GC_P_MASK | U_GC_S_MASK); }

namespace {
bool foldsToASCII(char16_t c) {
  return c == 0x00DF || c == 0x1E9E || c == 0x017F || c == 0x212A || c == 0x0130 ||
         (c >= 0xFB00 && c <= 0xFB06);
}
}  // namespace

std::string foldASCII(std::u16string_view s, bool& special) {
  std::string out(s.size(), '\x80');
  special = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c < 0x80) {
      out[i] = static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
    } else if (foldsToASCII(c)) {
      special = true;
    }
  }
  return out;
}

size_t utf8Length(std::u16string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c < 0x80) {
      n += 1;
    } else if (c < 0x800) {
      n += 2;
    } else if (U16_IS_LEAD(c) && i + 1 < s.size() && U16_IS_TRAIL(s[i + 1])) {
      n += 4;
      ++i;
    } else {
      n += 3;  // BMP character, or an unpaired surrogate written as U+FFFD
    }
  }
  return n;
}

}  // namespace tavrel::privacy::detail
