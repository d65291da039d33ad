#include "store/entities/entity_naming.h"

#include <algorithm>

#include "platform/text.h"

namespace tavrel::store {
namespace {

bool isWhiteSpaceCharacter(std::string_view cluster) {
  return platform::isWhiteSpace(platform::firstCodePoint(cluster));
}

// Splits `s` at characters whose first code point is white space, dropping empty words.
std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::string current;
  for (std::string_view cluster : platform::graphemes(s)) {
    if (isWhiteSpaceCharacter(cluster)) {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current.append(cluster);
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out.push_back(' ');
    out += w;
  }
  return out;
}

// Removes one possessive ending ("'s", else "’s") from a word of at least 3 characters.
std::string withoutPossessive(const std::string& word) {
  std::vector<std::string_view> clusters = platform::graphemes(word);
  if (clusters.size() < 3) return word;
  const std::string_view last = clusters.back();
  const std::string_view beforeLast = clusters[clusters.size() - 2];
  if (last == "s" && (beforeLast == "'" || beforeLast == "\u2019")) {
    return word.substr(0, word.size() - last.size() - beforeLast.size());
  }
  return word;
}

}  // namespace

const std::vector<std::string>& EntityNaming::honorifics() {
  static const std::vector<std::string> kHonorifics = {"mr", "mrs",  "ms",        "miss", "mx",
                                                       "dr", "prof", "professor", "sir",  "madam"};
  return kHonorifics;
}

std::string EntityNaming::normalize(std::string_view name) {
  // 1-2. Compatibility composition, then trimming.
  std::string text =
      platform::trimmed(platform::nfkc(name), platform::TrimSet::whitespacesAndNewlines);
  // 3. Leading at signs and number signs, one character at a time.
  while (true) {
    std::string_view first = platform::graphemePrefix(text, 1);
    if (first != "@" && first != "#") break;
    text.erase(0, first.size());
  }
  // 4. Case, diacritics and width.
  text = platform::folded(text, platform::FoldOptions::all());
  // 5-7. Words with their possessive endings removed, joined again.
  std::vector<std::string> ws = words(text);
  for (auto& w : ws) w = withoutPossessive(w);
  text = joined(ws);
  // 8. Everything but letters, numbers and white space becomes a space.
  std::string cleaned;
  cleaned.reserve(text.size());
  for (std::string_view cluster : platform::graphemes(text)) {
    char32_t c = platform::firstCodePoint(cluster);
    if (platform::isAlphabetic(c) || platform::hasNumericType(c) || platform::isWhiteSpace(c)) {
      cleaned.append(cluster);
    } else {
      cleaned.push_back(' ');
    }
  }
  // 9-11. Words again, honorifics dropped unless they are all there is.
  ws = words(cleaned);
  std::vector<std::string> kept;
  const auto& titles = honorifics();
  for (const auto& w : ws) {
    if (std::find(titles.begin(), titles.end(), w) == titles.end()) kept.push_back(w);
  }
  return joined(kept.empty() ? ws : kept);
}

std::vector<std::string> EntityNaming::normalizedAliases(const std::vector<std::string>& aliases,
                                                         std::string_view canonical) {
  std::vector<std::string> keys;
  auto add = [&](std::string_view name) {
    std::string key = normalize(name);
    if (key.empty() || std::find(keys.begin(), keys.end(), key) != keys.end()) return;
    keys.push_back(std::move(key));
  };
  add(canonical);
  for (const auto& alias : aliases) add(alias);
  return keys;
}

}  // namespace tavrel::store
