#include "flow/session/titles.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "platform/text.h"

namespace tavrel::flow {

namespace {

bool isLetterOrDigit(char32_t c) {
  const int8_t type = u_charType(static_cast<UChar32>(c));
  switch (type) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

// A token beginning with "-", or wrapped in "*" and at least two characters long.
bool isDashOrStarToken(std::string_view s) {
  if (s.empty()) return false;
  if (s.front() == '-') return true;
  return s.size() >= 2 && s.front() == '*' && s.back() == '*';
}

bool isMachineToken(std::string_view s) {
  return FlowTitle::isOneToken(s) && (FlowTitle::isSlugShaped(s) || isDashOrStarToken(s));
}

}  // namespace

int titlePrecedence(std::optional<FlowTitleSource> source) {
  return source ? static_cast<int>(*source) : 0;
}

namespace FlowTitle {

const std::array<char32_t, 48> spinnerGlyphs{
    U'\u2733', U'\u2736', U'\u273B', U'\u273D', U'\u2722', U'\u2723', U'\u2724', U'\u2725',
    U'\u2726', U'\u2727', U'\u2217', U'\u00B7', U'\u2022', U'\u25CF', U'\u25CB', U'\u25E6',
    U'\u25D0', U'\u25D1', U'\u25D2', U'\u25D3', U'\u25F4', U'\u25F5', U'\u25F6', U'\u25F7',
    U'\u25DC', U'\u25DD', U'\u25DE', U'\u25DF', U'\u25E0', U'\u25E1', U'\u280B', U'\u2819',
    U'\u2839', U'\u2838', U'\u283C', U'\u2834', U'\u2826', U'\u2827', U'\u2807', U'\u280F',
    U'\u28FE', U'\u28FD', U'\u28FB', U'\u28BF', U'\u287F', U'\u28DF', U'\u28EF', U'\u28F7'};

bool isSpinnerGlyph(char32_t c) {
  return std::find(spinnerGlyphs.begin(), spinnerGlyphs.end(), c) != spinnerGlyphs.end();
}

std::string clean(std::string_view title) {
  size_t i = 0;
  while (i < title.size()) {
    size_t next = i;
    const char32_t c = platform::nextCodePoint(title, next);
    if (!isSpinnerGlyph(c) && !platform::isWhiteSpace(c)) break;
    i = next;
  }
  return platform::trimmed(title.substr(i), platform::TrimSet::whitespacesAndNewlines);
}

bool same(std::string_view a, std::string_view b) {
  const std::string ca = clean(a);
  const std::string cb = clean(b);
  if (ca.empty() || cb.empty()) return false;
  return platform::equalIgnoringCase(ca, cb);
}

bool isOneToken(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size();) {
    if (platform::isWhiteSpace(platform::nextCodePoint(s, i))) return false;
  }
  return true;
}

bool isSlugShaped(std::string_view s) {
  const size_t separator = s.find_first_of("-_");
  if (separator == std::string_view::npos) return false;
  const std::string_view before = s.substr(0, separator);
  const std::string_view after = s.substr(separator + 1);
  if (before.empty() || after.empty()) return false;
  for (std::string_view part : {before, after}) {
    for (size_t i = 0; i < part.size();) {
      const char32_t c = platform::nextCodePoint(part, i);
      if (!isLetterOrDigit(c) || u_isUUppercase(static_cast<UChar32>(c))) return false;
    }
  }
  return true;
}

bool isMachineName(std::string_view title) {
  const std::string c = clean(title);
  if (c.empty()) return true;
  if (isMachineToken(c)) return true;
  for (std::string_view name : agentNames) {
    if (platform::equalIgnoringCase(c, name)) return true;
    const std::string prefix = std::string(name) + " in ";
    if (c.size() > prefix.size() &&
        platform::equalIgnoringCase(std::string_view(c).substr(0, prefix.size()), prefix)) {
      const std::string rest = platform::trimmed(std::string_view(c).substr(prefix.size()),
                                                 platform::TrimSet::whitespacesAndNewlines);
      if (isMachineToken(rest)) return true;
    }
  }
  return false;
}

bool replaces(std::string_view current, std::optional<FlowTitleSource> currentSource,
              std::string_view candidate, FlowTitleSource candidateSource) {
  if (clean(candidate).empty()) return false;
  if (same(current, candidate)) return false;
  if (currentSource == FlowTitleSource::user) return false;
  if (isMachineName(candidate) && !clean(current).empty()) return false;
  return titlePrecedence(candidateSource) >= titlePrecedence(currentSource);
}

}  // namespace FlowTitle

namespace FlowHash {

uint64_t fnv1a64(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string shortHash(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  uint64_t hash = fnv1a64(text);
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i) {
    out[static_cast<size_t>(i)] = kDigits[hash & 0xF];
    hash >>= 4;
  }
  return out;
}

}  // namespace FlowHash

}  // namespace tavrel::flow
