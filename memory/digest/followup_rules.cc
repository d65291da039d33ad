#include "memory/digest/followup_rules.h"

#include "platform/text.h"

namespace tavrel::memory {

std::optional<size_t> FollowupRules::lastSentenceEnd(std::string_view text) const {
  std::optional<size_t> found;
  size_t offset = 0;
  size_t index = 0;
  std::vector<std::string_view> clusters = platform::graphemes(text);
  for (size_t i = 0; i < clusters.size(); ++i, ++index) {
    std::string_view c = clusters[i];
    offset += c.size();
    if (index < 40) continue;
    if (c != "." && c != "!" && c != "?" && c != "\u2026") continue;
    bool endsSentence =
        i + 1 == clusters.size() || clusters[i + 1] == " " || clusters[i + 1] == "\n";
    if (endsSentence) found = offset;
  }
  return found;
}

std::optional<std::string> BasicFollowupRules::refusal(const FollowupCandidate& candidate) const {
  if (platform::trimmed(candidate.text, platform::TrimSet::whitespacesAndNewlines).empty()) {
    return std::string("empty");
  }
  return std::nullopt;
}

bool BasicFollowupRules::containsPhrase(std::string_view text, std::string_view phrase) const {
  std::string hay = platform::lowercased(text);
  std::string needle = platform::lowercased(phrase);
  if (needle.empty()) return false;
  auto isWordByte = [](std::string_view s, size_t at, bool before) {
    if (before ? at == 0 : at >= s.size()) return false;
    size_t start = at;
    if (before) {
      start = at - 1;
      while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    }
    size_t pos = start;
    char32_t c = platform::nextCodePoint(s, pos);
    return platform::isAlphabetic(c) || platform::hasNumericType(c);
  };
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) {
    if (!isWordByte(hay, at, true) && !isWordByte(hay, at + needle.size(), false)) return true;
  }
  return false;
}

std::string BasicFollowupRules::windowDescription(std::string_view windowClass) const {
  if (windowClass == "conversation") return "a chat or email with other people";
  return std::string(windowClass);
}

}  // namespace tavrel::memory
