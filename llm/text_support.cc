#include "llm/text_support.h"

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

}  // namespace tavrel::llm::text
