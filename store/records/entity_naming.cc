#include "store/records/entity_naming.h"

#include <algorithm>

#include "platform/icu_regex.h"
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

namespace tavrel::store {
namespace {

bool contains(const std::vector<std::string>& set, const std::string& word) {
  return std::find(set.begin(), set.end(), word) != set.end();
}

// The junk shapes of a lower-cased name, tried in order after the word sets.
bool hasJunkShape(const std::string& lower) {
  static const char* const kIssueKey = R"(^[a-z]{1,3}-\d{1,5}$)";
  static const char* const kReviewNumber = R"(^(pr|mr|issue|ticket)\s?#?-?\d{1,6}$)";
  static const char* const kHashNumber = R"(^#\d{1,6}$)";
  static const char* const kFileName =
      R"(^[\w.\-]+\.(swift|ts|tsx|js|jsx|md|json|py|sh|rb|go|rs|plist|yaml|yml|toml|txt|png|jpg|jpeg|gif|mp4|mov|pdf|csv|sql|html|css|xml|lock|env)$)";
  static const char* const kModelName =
      R"(^(gpt|gemini|claude|llama|mistral|mixtral|pell|sonnet|opus|haiku)[-\s.]?[a-z\-]*\d[\w.\-]*$)";
  static const char* const kNumberLike = R"(^[+\d\s()\-.,:/%$€£₽]+$)";

  const icu::UnicodeString text = platform::toUTF16(lower);
  auto matches = [&](const char* pattern) {
    auto re = platform::Regex::cached(pattern);
    return re && re->search(text);
  };
  if (matches(kIssueKey) || matches(kReviewNumber) || matches(kHashNumber)) return true;
  // A file path: a slash, no space, and not a web address.
  if (lower.find('/') != std::string::npos && lower.find(' ') == std::string::npos &&
      lower.rfind("http", 0) != 0) {
    return true;
  }
  return matches(kFileName) || matches(kModelName) || matches(kNumberLike);
}

}  // namespace

const std::vector<std::string>& EntityNaming::pronouns() {
  static const std::vector<std::string> kPronouns = {"i",
                                                     "me",
                                                     "my",
                                                     "mine",
                                                     "myself",
                                                     "you",
                                                     "your",
                                                     "yours",
                                                     "he",
                                                     "him",
                                                     "his",
                                                     "she",
                                                     "her",
                                                     "hers",
                                                     "they",
                                                     "them",
                                                     "their",
                                                     "we",
                                                     "us",
                                                     "our",
                                                     "ours",
                                                     "it",
                                                     "this",
                                                     "that",
                                                     "who",
                                                     "user",
                                                     "the user",
                                                     "a user",
                                                     "bro",
                                                     "dude",
                                                     "man",
                                                     "guy",
                                                     "friend",
                                                     "someone",
                                                     "somebody",
                                                     "agent",
                                                     "the agent",
                                                     "assistant",
                                                     "the assistant",
                                                     "draft",
                                                     "author",
                                                     "sender",
                                                     "recipient",
                                                     "я",
                                                     "мне",
                                                     "меня",
                                                     "мой",
                                                     "моя",
                                                     "мои",
                                                     "моё",
                                                     "ты",
                                                     "тебя",
                                                     "тебе",
                                                     "твой",
                                                     "твоя",
                                                     "вы",
                                                     "вас",
                                                     "вам",
                                                     "ваш",
                                                     "он",
                                                     "его",
                                                     "ему",
                                                     "она",
                                                     "её",
                                                     "ей",
                                                     "они",
                                                     "их",
                                                     "им",
                                                     "мы",
                                                     "нас",
                                                     "нам",
                                                     "наш",
                                                     "оно",
                                                     "это",
                                                     "кто",
                                                     "бро",
                                                     "чувак",
                                                     "друг",
                                                     "юзер",
                                                     "пользователь",
                                                     "агент",
                                                     "ассистент",
                                                     "человек",
                                                     "коллега"};
  return kPronouns;
}

const std::vector<std::string>& EntityNaming::junkWords() {
  static const std::vector<std::string> kJunkWords = {
      "ls",     "cd",     "cat",     "grep",  "sed",  "awk",   "rm",     "cp",  "mv",
      "mkdir",  "echo",   "curl",    "wget",  "sudo", "brew",  "npm",    "npx", "node",
      "pip",    "python", "python3", "swift", "git",  "gh",    "docker", "ssh", "main",
      "master", "dev",    "prod",    "build", "test", "tests", "run",    "ok",  "todo",
      "fixme",  "readme", "true",    "false", "null", "none",  "yes",    "no"};
  return kJunkWords;
}

std::vector<std::string> EntityNaming::tokens(std::string_view name) {
  std::vector<std::string> out;
  const std::string key = normalize(name);
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find(' ', start);
    if (end == std::string::npos) end = key.size();
    if (end > start) out.push_back(key.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool EntityNaming::isEmailAddress(std::string_view text) {
  const std::string t = platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines);
  if (t.empty()) return false;
  for (std::string_view cluster : platform::graphemes(t)) {
    if (isWhiteSpaceCharacter(cluster)) return false;
  }
  const size_t at = t.find('@');
  if (at == std::string::npos || t.find('@', at + 1) != std::string::npos) return false;
  if (at == 0) return false;
  const std::string_view domain = std::string_view(t).substr(at + 1);
  const size_t dot = domain.rfind('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < domain.size();
}

bool EntityNaming::isJunk(std::string_view name) {
  const std::string t = platform::trimmed(name, platform::TrimSet::whitespacesAndNewlines);
  const std::string key = normalize(t);
  if (platform::graphemeCount(key) < 3) return true;
  if (contains(pronouns(), key) || contains(junkWords(), key)) return true;
  if (isEmailAddress(t)) return false;
  return hasJunkShape(platform::lowercased(t));
}

}  // namespace tavrel::store
