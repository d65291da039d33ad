#include "sessions/session_keys.h"

#include <unicode/utf8.h>

#include <algorithm>

#include "platform/app_identity.h"
#include "platform/text.h"
#include "platform/url_components.h"
#include "privacy/url_redaction.h"
#include "sessions/characters.h"

namespace tavrel::sessions {

namespace {

using Characters = std::vector<std::string_view>;

// A set of texts looked up by their NFC form.
std::unordered_set<std::string> textSet(std::initializer_list<const char*> texts) {
  std::unordered_set<std::string> out;
  for (const char* t : texts) out.insert(lookupForm(t));
  return out;
}

bool contains(const std::unordered_set<std::string>& set, std::string_view text) {
  return set.count(lookupForm(text)) > 0;
}

// The text that the characters [from, to) of `chars` cover.
std::string_view characterSpan(const Characters& chars, size_t from, size_t to) {
  if (from >= to) return {};
  const char* begin = chars[from].data();
  const char* end = chars[to - 1].data() + chars[to - 1].size();
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

// The position of the last occurrence of `needle` in chars[from, to), compared character by
// character; npos when there is none.
size_t lastOccurrence(const Characters& chars, size_t from, size_t to, const Characters& needle) {
  if (needle.empty() || to < from || to - from < needle.size()) return std::string::npos;
  for (size_t i = to - needle.size() + 1; i-- > from;) {
    bool match = true;
    for (size_t j = 0; j < needle.size() && match; ++j) match = sameText(chars[i + j], needle[j]);
    if (match) return i;
  }
  return std::string::npos;
}

// The separators of a list, each cut into its characters (the texts live in the list).
std::vector<Characters> characterLists(const std::vector<std::string>& texts) {
  std::vector<Characters> out;
  for (const auto& t : texts) out.push_back(platform::graphemes(t));
  return out;
}

// `s` without spaces (space separators and tab) at either end. Spaces are single code points
// that always begin a character.
std::string_view trimSpaces(std::string_view s) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const auto length = static_cast<int32_t>(s.size());
  auto isSpace = [](UChar32 c) {
    return c >= 0 && platform::inTrimSet(static_cast<char32_t>(c), platform::TrimSet::whitespaces);
  };
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (!isSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes, begin, previous, c);
    if (!isSpace(c)) break;
    end = previous;
  }
  return s.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

}  // namespace

// ---- TitleIdentity

namespace TitleIdentity {

const std::unordered_set<std::string>& appSuffixes() {
  static const auto* set = new std::unordered_set<std::string>(textSet({"google chrome",
                                                                        "chrome",
                                                                        "chromium",
                                                                        "safari",
                                                                        "firefox",
                                                                        "mozilla firefox",
                                                                        "microsoft edge",
                                                                        "edge",
                                                                        "arc",
                                                                        "brave",
                                                                        "opera",
                                                                        "vivaldi",
                                                                        "slack",
                                                                        "discord",
                                                                        "notion",
                                                                        "obsidian",
                                                                        "visual studio code",
                                                                        "code",
                                                                        "zoom",
                                                                        "finder",
                                                                        "preview",
                                                                        "textedit",
                                                                        "xcode",
                                                                        "terminal",
                                                                        "iterm2"}));
  return *set;
}

const std::unordered_set<std::string>& leadingMarkers() {
  static const auto* set = new std::unordered_set<std::string>(
      textSet({"\u2022", "\u25CF", "\u25E6", "\u00B7", "*", "\u2023", "\u25AA"}));
  return *set;
}

const std::vector<std::string>& separators() {
  static const auto* list =
      new std::vector<std::string>{" - ", " \u2013 ", " \u2014 ", " \u2022 ", " \u00B7 ", " | "};
  return *list;
}

std::string collapseWhitespace(std::string_view title) {
  std::string out;
  bool pendingSpace = false;
  for (std::string_view c : platform::graphemes(title)) {
    if (isWhiteCharacter(c)) {
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    out.append(c);
  }
  return out;
}

namespace {

bool isNumberCharacter(std::string_view c) {
  return platform::hasNumericType(platform::firstCodePoint(c));
}

bool isBadgePunctuation(std::string_view c) { return c == "+" || c == "," || c == "."; }

// The title cut before its app suffix, when one qualifies (see normalize).
std::optional<std::string> withoutAppSuffix(std::string_view title) {
  static const auto* seps = new std::vector<Characters>(characterLists(separators()));
  const Characters chars = platform::graphemes(title);
  size_t bestStart = std::string::npos;
  std::string_view bestBefore;
  for (const Characters& sep : *seps) {
    size_t at = lastOccurrence(chars, 0, chars.size(), sep);
    if (at == std::string::npos) continue;
    std::string_view after = trimmedWhite(characterSpan(chars, at + sep.size(), chars.size()));
    std::string_view before = trimmedWhite(characterSpan(chars, 0, at));
    if (before.empty() || !contains(appSuffixes(), after)) continue;
    if (bestStart == std::string::npos || at > bestStart) {
      bestStart = at;
      bestBefore = before;
    }
  }
  if (bestStart == std::string::npos) return std::nullopt;
  return std::string(bestBefore);
}

}  // namespace

std::optional<std::string> stripLeadingBadge(std::string_view title) {
  const Characters chars = platform::graphemes(title);
  if (chars.empty()) return std::nullopt;
  auto rest = [&](size_t from) -> std::optional<std::string> {
    std::string_view r = trimmedLeadingWhite(characterSpan(chars, from, chars.size()));
    if (r.empty()) return std::nullopt;
    return std::string(r);
  };
  if (contains(leadingMarkers(), chars[0])) return rest(1);
  std::string_view closer;
  if (chars[0] == "(") closer = ")";
  if (chars[0] == "[") closer = "]";
  if (closer.empty()) return std::nullopt;
  int numbers = 0;
  for (size_t i = 1; i < chars.size(); ++i) {
    if (isNumberCharacter(chars[i])) {
      ++numbers;
    } else if (!isBadgePunctuation(chars[i])) {
      if (chars[i] != closer || numbers == 0) return std::nullopt;
      return rest(i + 1);
    }
  }
  return std::nullopt;
}

std::optional<std::string> stripTrailingBadge(std::string_view title) {
  const Characters chars = platform::graphemes(title);
  if (chars.empty() || chars.back() != ")") return std::nullopt;
  int numbers = 0;
  for (size_t i = chars.size() - 1; i-- > 0;) {
    if (isNumberCharacter(chars[i])) {
      ++numbers;
    } else if (!isBadgePunctuation(chars[i])) {
      if (chars[i] != "(" || numbers == 0) return std::nullopt;
      std::string_view before = trimmedWhite(characterSpan(chars, 0, i));
      if (before.empty()) return std::nullopt;
      return std::string(before);
    }
  }
  return std::nullopt;
}

std::string normalize(std::string_view title) {
  std::string t = collapseWhitespace(platform::lowercased(title));
  // Every step that applies makes the title shorter, so the rounds end.
  while (true) {
    const std::string before = t;
    if (auto s = stripLeadingBadge(t)) t = std::move(*s);
    if (auto s = stripTrailingBadge(t)) t = std::move(*s);
    if (auto s = withoutAppSuffix(t)) t = std::move(*s);
    if (t == before) return t;
  }
}

}  // namespace TitleIdentity

// ---- URLIdentity

namespace URLIdentity {

std::optional<std::string> normalize(std::string_view url) {
  const std::string trimmed = platform::trimmed(url, platform::TrimSet::whitespacesAndNewlines);
  if (trimmed.empty()) return std::nullopt;
  const std::string stripped = privacy::URLNormalizer::stripTracking(trimmed);
  auto fallback = [&] { return platform::lowercased(stripped); };
  auto parts = platform::URLComponents::parse(stripped, platform::URLReading::strict);
  if (!parts || !parts->scheme()) return fallback();
  const std::string scheme = platform::lowercased(*parts->scheme());
  if (scheme != "http" && scheme != "https") return fallback();
  std::optional<std::string> rawHost = parts->host();
  if (!rawHost) return fallback();
  std::string host = platform::lowercased(*rawHost);
  if (host.empty()) return fallback();
  if (host.rfind("www.", 0) == 0) host.erase(0, 4);
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty()) return fallback();
  std::string path = parts->path();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") path.clear();
  std::string identity = host + path;
  if (const auto& query = parts->percentEncodedQuery()) {
    std::optional<std::string> decoded = platform::percentDecodedUTF8(*query);
    if (decoded && !decoded->empty()) identity += "?" + *decoded;
  }
  return identity;
}

}  // namespace URLIdentity

// ---- SessionKey

namespace SessionKey {

const std::unordered_set<std::string>& spinnerGlyphs() {
  static const auto* set = new std::unordered_set<std::string>(textSet({
      "\u280B", "\u2819", "\u2839", "\u2838", "\u283C", "\u2834", "\u2826", "\u2827", "\u2807",
      "\u280F",                                                                        // dots
      "\u28FE", "\u28FD", "\u28FB", "\u28BF", "\u287F", "\u28DF", "\u28EF", "\u28F7",  // blocks
      "\u25D0", "\u25D3", "\u25D1", "\u25D2",                                          // circles
      "\u273B", "\u273D", "\u2736", "\u2733", "\u2722",                                // stars
  }));
  return *set;
}

const std::unordered_set<std::string>& statusLineApps() {
  static const auto* set = new std::unordered_set<std::string>(textSet(
      {"com.apple.Terminal", "com.googlecode.iterm2", "com.mitchellh.ghostty",
       "dev.warp.Warp-Stable", "net.kovidgoyal.kitty", "io.alacritty", "com.github.wez.wezterm",
       "com.microsoft.VSCode", "com.todesktop.230313mzl4w4u92", "com.exafunction.windsurf"}));
  return *set;
}

const std::vector<std::string>& processSeparators() {
  static const auto* list =
      new std::vector<std::string>{" \u2014 ", " \u25C2 ", " \u2013 ", " -- "};
  return *list;
}

const std::unordered_set<std::string>& idleTitles() {
  static const auto* set = new std::unordered_set<std::string>(
      textSet({"claude code", "claude", "codex", "zsh", "-zsh", "bash", "-bash", "fish", "-fish",
               "sh", "ghostty", "terminal", "iterm2", "\U0001F47B"}));
  return *set;
}

namespace {
bool isSpinner(std::string_view c) { return contains(spinnerGlyphs(), c); }
}  // namespace

std::string normalisedTitle(std::string_view title) {
  static const auto* seps = new std::vector<Characters>(characterLists(processSeparators()));
  const Characters chars = platform::graphemes(title);
  size_t from = 0;
  size_t to = chars.size();
  auto strippable = [](std::string_view c) { return isSpinner(c) || isWhiteCharacter(c); };
  while (from < to && strippable(chars[from])) ++from;
  while (to > from && strippable(chars[to - 1])) --to;
  std::string_view result = characterSpan(chars, from, to);
  for (const Characters& sep : *seps) {
    size_t at = lastOccurrence(chars, from, to, sep);
    if (at == std::string::npos) continue;
    const size_t afterFrom = at + sep.size();
    bool oneWord = afterFrom < to;
    for (size_t i = afterFrom; i < to && oneWord; ++i) oneWord = !isWhiteCharacter(chars[i]);
    std::string_view before = trimSpaces(characterSpan(chars, from, at));
    if (oneWord && !before.empty()) {
      result = before;
      break;
    }
  }
  if (trimSpaces(result).empty()) return std::string(title);
  return std::string(result);
}

std::string normalisedTitle(std::string_view title, const std::optional<std::string>& appBundleID) {
  if (appBundleID && !isStatusLineApp(*appBundleID)) return std::string(title);
  return normalisedTitle(title);
}

bool isStatusLineApp(std::string_view appBundleID) {
  return contains(statusLineApps(), appBundleID);
}

bool isIdleTitle(std::string_view title) {
  std::string_view t = trimSpaces(title);
  if (t.empty()) return true;
  const std::string lower = platform::lowercased(t);
  if (contains(idleTitles(), lower)) return true;
  std::string_view first = platform::graphemePrefix(lower, 1);
  if (first == "~" || first == "/") return true;
  return lower.find('@') != std::string::npos && lower.find(' ') == std::string::npos;
}

}  // namespace SessionKey

// ---- IdentityKey

namespace IdentityKey {

std::string make(std::string_view appBundleID, const std::optional<std::string>& url,
                 const std::optional<std::string>& windowTitle,
                 const std::optional<std::string>& documentPath) {
  std::string key(appBundleID);
  key += '|';
  if (documentPath && !documentPath->empty()) return key + *documentPath;
  if (url) {
    if (auto identity = URLIdentity::normalize(*url)) return key + *identity;
  }
  if (windowTitle) key += TitleIdentity::normalize(*windowTitle);
  return key;
}

}  // namespace IdentityKey

// ---- SessionKind

namespace SessionKind {

const std::unordered_set<std::string>& agentApps() {
  static const auto* set = new std::unordered_set<std::string>{
      "com.openai.codex", std::string(platform::kAppBundleIdentifier) + ".import.assistantMemory"};
  return *set;
}

const std::vector<std::string>& agentTitleWords() {
  static const auto* list = new std::vector<std::string>{"claude", "codex",    "gemini", "hermes",
                                                         "aider",  "opencode", "goose"};
  return *list;
}

const std::vector<std::string>& agentTextMarkers() {
  static const auto* list =
      new std::vector<std::string>{"esc to interrupt", "\u23FA ", "OpenAI Codex"};
  return *list;
}

store::SessionKind classify(std::string_view appBundleID,
                            const std::optional<std::string>& windowTitle, std::string_view text) {
  if (contains(agentApps(), appBundleID)) return store::SessionKind::agent;
  if (!SessionKey::isStatusLineApp(appBundleID)) return store::SessionKind::screen;
  if (windowTitle) {
    std::string_view t = trimSpaces(*windowTitle);
    const Characters chars = platform::graphemes(t);
    if (!chars.empty() &&
        (SessionKey::isSpinner(chars.front()) || SessionKey::isSpinner(chars.back()))) {
      return store::SessionKind::agent;
    }
    const std::string lower = platform::lowercased(SessionKey::normalisedTitle(t));
    for (const auto& word : agentTitleWords()) {
      if (lower.find(word) != std::string::npos) return store::SessionKind::agent;
    }
  }
  for (const auto& marker : agentTextMarkers()) {
    if (text.find(marker) != std::string_view::npos) return store::SessionKind::agent;
  }
  return store::SessionKind::screen;
}

}  // namespace SessionKind

std::string trimmedSpaces(std::string_view s) { return std::string(trimmedWhite(s)); }

}  // namespace tavrel::sessions
