// Terminal panes (see terminal_pane.h).
#include "tools/terminal_pane.h"

#include <unicode/utf8.h>

#include <algorithm>

#include "platform/text.h"

namespace tavrel::tools::TerminalPane {
namespace {

using Names = std::set<std::string, std::less<>>;

bool isRuleChar(char32_t c) {
  switch (c) {
    case 0x2500:
    case 0x2501:
    case 0x2550:
    case 0x254C:
    case 0x254D:
    case 0x2504:
    case 0x2505:
    case 0x2508:
    case 0x2509:
    case 0x2594:
    case 0x2581:
    case 0x25AC:
      return true;
    default:
      return false;
  }
}

bool isBoxChar(char32_t c) {
  switch (c) {
    case 0x256D:
    case 0x256E:
    case 0x2570:
    case 0x256F:
    case 0x250C:
    case 0x2510:
    case 0x2514:
    case 0x2518:
    case 0x251C:
    case 0x2524:
    case 0x252C:
    case 0x2534:
    case 0x253C:
    case 0x2554:
    case 0x2557:
    case 0x255A:
    case 0x255D:
    case 0x2502:
    case 0x2503:
    case 0x2551:
    case 0x254E:
    case 0x254F:
    case 0x258C:
    case 0x2590:
    case 0x007C:
      return true;
    default:
      return false;
  }
}

bool isPromptMarker(char32_t c) {
  return c == 0x276F || c == 0x203A || c == 0x003E || c == 0x279C || c == 0x00BB;
}

bool isHorizontalWhitespace(char32_t c) {
  return platform::inTrimSet(c, platform::TrimSet::whitespaces);
}
bool isDecoration(char32_t c) { return isHorizontalWhitespace(c) || isRuleChar(c) || isBoxChar(c); }
bool isBorder(char32_t c) { return isHorizontalWhitespace(c) || isBoxChar(c); }

// The one scalar of a character made of exactly one scalar; 0 otherwise.
char32_t soleScalar(std::string_view character) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(character.data());
  int32_t i = 0;
  UChar32 c = -1;
  U8_NEXT(bytes, i, static_cast<int32_t>(character.size()), c);
  return c >= 0 && static_cast<size_t>(i) == character.size() ? static_cast<char32_t>(c) : 0;
}

bool isLetter(std::string_view character) {
  return platform::isAlphabetic(platform::firstCodePoint(character));
}
bool isNumber(std::string_view character) {
  return platform::hasNumericType(platform::firstCodePoint(character));
}
bool isWhitespace(std::string_view character) {
  return platform::isWhiteSpace(platform::firstCodePoint(character));
}

bool hasLetterOrNumber(const std::vector<std::string_view>& characters) {
  return std::any_of(characters.begin(), characters.end(),
                     [](std::string_view c) { return isLetter(c) || isNumber(c); });
}

// `s` without the scalars of `inSet` at either end.
template <typename Predicate>
std::string_view trimScalars(std::string_view s, Predicate inSet) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const auto length = static_cast<int32_t>(s.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !inSet(static_cast<char32_t>(c))) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, 0, previous, c);
    if (c < 0 || !inSet(static_cast<char32_t>(c))) break;
    end = previous;
  }
  return s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

bool isLineBreak(std::string_view character) {
  char32_t c = platform::firstCodePoint(character);
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::string prefix(std::string_view s, size_t count) {
  return std::string(platform::graphemePrefix(s, count));
}

}  // namespace

const Names& terminalBundleIDs() {
  static const Names names = {
      "com.apple.Terminal",    "com.googlecode.iterm2", "dev.warp.Warp-Stable",  "io.alacritty",
      "com.mitchellh.ghostty", "net.kovidgoyal.kitty",  "com.github.wez.wezterm"};
  return names;
}

const Names& terminalAppNames() {
  static const Names names = {"terminal", "iterm", "iterm2",    "ghostty",
                              "warp",     "kitty", "alacritty", "wezterm"};
  return names;
}

const Names& agentNameWords() {
  static const Names names = {"claude", "codex", "gemini", "aider", "opencode", "goose", "hermes"};
  return names;
}

const Names& agentAppNames() {
  static const Names names = {"cursor rules", "windsurf rules"};
  return names;
}

const Names& genericNames() {
  static const Names names = {
      "claude",    "claude code", "codex",  "codex cli", "gemini",    "gemini cli", "aider",
      "opencode",  "goose",       "hermes", "agent",     "assistant", "zsh",        "-zsh",
      "bash",      "-bash",       "fish",   "-fish",     "sh",        "csh",        "tcsh",
      "login",     "shell",       "tmux",   "screen",    "zellij",    "nvim",       "vim",
      "nano",      "terminal",    "iterm",  "iterm2",    "ghostty",   "warp",       "kitty",
      "alacritty", "wezterm",     "cursor", "windsurf",  "code"};
  return names;
}

int64_t longestRuleRun(std::string_view line) {
  int64_t longest = 0, run = 0;
  for (std::string_view c : platform::graphemes(line)) {
    run = isRuleChar(soleScalar(c)) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

bool isRule(std::string_view line) {
  return longestRuleRun(line) >= 4 && !hasLetterOrNumber(platform::graphemes(line));
}

bool namesAnAgent(std::string_view name) {
  std::string lower = platform::lowercased(name);
  if (agentAppNames().contains(lower)) return true;
  std::string word;
  auto wordNamesAgent = [&] { return !word.empty() && agentNameWords().contains(word); };
  for (std::string_view c : platform::graphemes(lower)) {
    if (isLetter(c) || isNumber(c)) {
      word += c;
      continue;
    }
    if (wordNamesAgent()) return true;
    word.clear();
  }
  return wordNamesAgent();
}

bool isPath(std::string_view text) {
  if (text.starts_with("~") || text.starts_with("/")) return true;
  return text.find('/') != std::string_view::npos && text.find(' ') == std::string_view::npos;
}

bool isHash(std::string_view text) {
  std::vector<std::string_view> characters = platform::graphemes(text);
  if (characters.size() < 7 || characters.size() > 64) return false;
  bool number = false;
  for (std::string_view c : characters) {
    char32_t s = soleScalar(c);
    bool digit = (s >= '0' && s <= '9') || (s >= 0xFF10 && s <= 0xFF19);
    bool letter = (s >= 'a' && s <= 'f') || (s >= 'A' && s <= 'F') ||
                  (s >= 0xFF21 && s <= 0xFF26) || (s >= 0xFF41 && s <= 0xFF46);
    if (!digit && !letter) return false;
    number = number || digit;
  }
  return number;
}

std::optional<std::string> usableName(std::string_view text) {
  std::string name = platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines);
  std::vector<std::string_view> characters = platform::graphemes(name);
  if (characters.size() < 2 || !hasLetterOrNumber(characters)) return std::nullopt;
  if (isPath(name) || isHash(name) || genericNames().contains(platform::lowercased(name))) {
    return std::nullopt;
  }
  return prefix(name, 80);
}

std::optional<std::string> nameInPaneLabelOf(std::string_view text) {
  std::vector<std::string_view> characters = platform::graphemes(text);
  size_t lineStart = 0;
  auto lineAt = [&](size_t from, size_t to) {
    std::string line;
    for (size_t i = from; i < to; ++i) line += characters[i];
    return line;
  };
  for (size_t i = 0; i <= characters.size(); ++i) {
    if (i < characters.size() && !isLineBreak(characters[i])) continue;
    std::string line = lineAt(lineStart, i);
    lineStart = i + 1;
    if (line.empty() || longestRuleRun(line) < 4) continue;
    if (std::optional<std::string> name = usableName(trimScalars(line, isDecoration))) return name;
  }
  return std::nullopt;
}

std::optional<std::string> promptTail(std::string_view line) {
  std::string_view inner = trimScalars(line, isBorder);
  if (inner.empty()) return std::nullopt;
  std::vector<std::string_view> characters = platform::graphemes(inner);
  if (!isPromptMarker(soleScalar(characters[0]))) return std::nullopt;
  std::string_view rest = inner.substr(characters[0].size());
  if (!rest.empty() && !isWhitespace(characters[1])) return std::nullopt;
  return std::string(trimScalars(rest, isHorizontalWhitespace));
}

std::optional<std::string> draftAtPrompt(size_t prompt, const std::vector<std::string>& lines) {
  if (prompt >= lines.size()) return std::nullopt;
  // 1. The nearest line above that is not blank must be a rule.
  bool ruledAbove = false;
  for (size_t i = prompt; i-- > 0;) {
    std::vector<std::string_view> characters = platform::graphemes(lines[i]);
    if (std::all_of(characters.begin(), characters.end(), isWhitespace)) continue;
    ruledAbove = isRule(lines[i]);
    break;
  }
  if (!ruledAbove) return std::nullopt;
  // 2-3. The prompt's text, then the lines down to the closing rule.
  std::vector<std::string> parts;
  if (std::optional<std::string> tail = promptTail(lines[prompt]); tail && !tail->empty()) {
    parts.push_back(*tail);
  }
  for (size_t i = prompt + 1; i < lines.size(); ++i) {
    if (isRule(lines[i])) {
      std::string joined;
      for (const std::string& part : parts) {
        if (!joined.empty()) joined += ' ';
        joined += part;
      }
      std::string_view draft = trimScalars(joined, isHorizontalWhitespace);
      if (draft.empty()) return std::nullopt;
      return prefix(draft, 300);
    }
    std::string_view part = trimScalars(lines[i], isBorder);
    if (!part.empty()) parts.emplace_back(part);
  }
  // 4. The box is never closed.
  return std::nullopt;
}

std::optional<std::string> unsentInput(std::string_view text) {
  // Lines split at line feeds only, empty lines kept; a CR LF pair is one character and does
  // not split.
  std::vector<std::string> lines(1);
  for (std::string_view c : platform::graphemes(text)) {
    if (c == "\n") {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  for (size_t p = lines.size(); p-- > 0;) {
    if (!promptTail(lines[p])) continue;
    if (std::optional<std::string> draft = draftAtPrompt(p, lines)) return draft;
  }
  return std::nullopt;
}

}  // namespace tavrel::tools::TerminalPane
