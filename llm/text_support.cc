#include "llm/text_support.h"

#include <cstdint>
#include <cstring>

#include "platform/text.h"
#include "platform/uuid.h"

namespace tavrel::llm::text {
namespace {

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Distinct ASCII texts are never equivalent.
  if (isAscii(a) && isAscii(b)) return false;
  return platform::canonicallyEqual(a, b);
}

size_t graphemeCount(std::string_view s) {
  if (isAscii(s)) {
    // Every ASCII character is a cluster of its own, except CR LF, which is one.
    size_t n = s.size();
    for (size_t i = 1; i < s.size(); ++i)
      if (s[i] == '\n' && s[i - 1] == '\r') --n;
    return n;
  }
  return platform::graphemeCount(s);
}

std::string graphemePrefix(std::string_view s, size_t n) {
  return std::string(platform::graphemePrefix(s, n));
}

std::string trimWhitespaceAndNewlines(std::string_view s) {
  return platform::trimmed(s, platform::TrimSet::whitespacesAndNewlines);
}

std::string trimWhitespace(std::string_view s) {
  return platform::trimmed(s, platform::TrimSet::whitespaces);
}

std::string randomUUID() { return platform::makeUUID(); }

namespace {

// The length of the well-formed sequence at the start of `s` (1 to 4), or 0 when it is
// ill-formed; `maximal` receives the length of the maximal ill-formed prefix then (at
// least 1), so that it is replaced by one U+FFFD.
size_t sequenceLength(std::string_view s, size_t& maximal) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(0);
  maximal = 1;
  if (c < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t i = 1; i < need; ++i) {
    if (i >= s.size()) return 0;
    unsigned char b = byte(i);
    bool ok = i == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return 0;
    maximal = i + 1;
  }
  return need;
}

size_t asciiPrefix(std::string_view s) {
  size_t i = 0;
  // Eight bytes at a time while none has its high bit set.
  while (i + 8 <= s.size()) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

}  // namespace

bool isValidUTF8(std::string_view bytes) {
  size_t i = asciiPrefix(bytes);
  while (i < bytes.size()) {
    size_t maximal;
    size_t n = sequenceLength(bytes.substr(i), maximal);
    if (n == 0) return false;
    i += n;
    i += asciiPrefix(bytes.substr(i));
  }
  return true;
}

std::string decodeUTF8Lossy(std::string_view bytes) {
  if (isValidUTF8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  size_t i = 0;
  while (i < bytes.size()) {
    size_t maximal;
    size_t n = sequenceLength(bytes.substr(i), maximal);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += maximal;
    } else {
      out.append(bytes.data() + i, n);
      i += n;
    }
  }
  return out;
}

}  // namespace tavrel::llm::text
