// The checks, fingerprint and shared text functions of task cards.
#include "memory/work/work_card.h"

#include <algorithm>
#include <set>

#include <unicode/uchar.h>

#include "memory/work/work_text.h"
#include "platform/local_time.h"
#include "platform/sha.h"
#include "platform/text.h"

namespace tavrel::memory::WorkCard {

namespace {

constexpr std::string_view kUnitSeparator = "\x1F";

// Whether `s` holds "[" + three or more of A-Z and "_" + "]", as a masker's placeholder.
bool holdsMaskPlaceholder(std::string_view s) {
  for (size_t open = s.find('['); open != std::string_view::npos; open = s.find('[', open + 1)) {
    size_t k = open + 1;
    while (k < s.size() && ((s[k] >= 'A' && s[k] <= 'Z') || s[k] == '_')) ++k;
    if (k - open - 1 >= 3 && k < s.size() && s[k] == ']') return true;
  }
  return false;
}

bool isSentenceMark(const std::string& c) {
  return c == "." || c == "!" || c == "?" || c == "\u2026";
}

}  // namespace

std::vector<Source> Input::used() const {
  size_t n = std::min(sources.size(), static_cast<size_t>(Limits::sourcesPerCard));
  return std::vector<Source>(sources.begin(), sources.begin() + static_cast<std::ptrdiff_t>(n));
}

const llm::JSONValue& schema() {
  using llm::JSONValue;
  static const JSONValue value = JSONValue::object(
      {{"type", "object"},
       {"properties",
        JSONValue::object(
            {{"title", JSONValue::object({{"type", "string"}})},
             {"text", JSONValue::object({{"type", "string"}})},
             {"cites", JSONValue::object({{"type", "array"},
                                          {"items", JSONValue::object({{"type", "integer"}})}})}})},
       {"required", JSONValue(JSONValue::Array{"title", "text", "cites"})},
       {"additionalProperties", false}});
  return value;
}

std::variant<Kept, Refusal> check(const Output& output, const std::vector<Source>& sources,
                                  const Verify& verify) {
  std::string text = platform::trimmed(output.text, platform::TrimSet::whitespacesAndNewlines);
  std::string title = cleanTitle(output.title);
  if (text.empty() && title.empty()) return Refusal::empty;

  std::vector<int64_t> cites;
  for (int64_t c : output.cites) {
    if (std::find(cites.begin(), cites.end(), c) == cites.end()) cites.push_back(c);
  }
  if (cites.empty()) return Refusal::uncited;
  std::vector<Source> cited;
  for (int64_t c : cites) {
    if (c < 1 || c > static_cast<int64_t>(sources.size())) return Refusal::uncited;
    cited.push_back(sources[static_cast<size_t>(c - 1)]);
  }

  std::optional<Refusal> textVerdict;
  if (text.empty()) {
    textVerdict = Refusal::empty;
  } else if (static_cast<int64_t>(platform::graphemeCount(text)) > Limits::maxCharacters) {
    textVerdict = Refusal::tooLong;
  } else if (sentences(text) > Limits::maxSentences) {
    textVerdict = Refusal::tooManySentences;
  } else if (!verify(text, cited)) {
    textVerdict = Refusal::unsupported;
  }

  std::optional<std::string> keptTitle;
  if (!title.empty() &&
      static_cast<int64_t>(platform::graphemeCount(title)) <= Limits::titleCharacters &&
      !holdsMaskPlaceholder(title) && verify(title, cited)) {
    keptTitle = title;
  }
  if (textVerdict) {
    // A bad text is left out when the title stands on its own; without one the card fails.
    if (!keptTitle) return *textVerdict;
    text.clear();
  }
  return Kept{keptTitle, text, cited};
}

std::string stamp(int64_t ms, std::string_view zoneID) {
  return platform::formatLocalTime(ms, "EEE d MMM, HH:mm", zoneID);
}

std::string material(const Input& input, std::string_view zoneID) {
  auto phrase = [](store::WorkOriginKind kind) -> std::string_view {
    switch (kind) {
      case store::WorkOriginKind::asked:
        return "they asked you";
      case store::WorkOriginKind::promised:
        return "you promised them";
      case store::WorkOriginKind::assigned:
        return "assigned to you";
      case store::WorkOriginKind::prep:
        return "you are preparing for a meeting";
    }
    return "";
  };
  std::vector<std::string> lines = {"Task: " + input.title};
  if (input.me && !input.me->empty()) lines.push_back("You are writing to: " + *input.me);
  if (input.working) {
    lines.push_back("How: you were working on it");
  } else if (input.who && !input.who->empty()) {
    std::string line = "From: " + *input.who;
    if (input.kind) line += " (" + std::string(phrase(*input.kind)) + ")";
    lines.push_back(std::move(line));
  } else if (input.kind) {
    lines.push_back("How: " + std::string(phrase(*input.kind)));
  }
  if (input.project && !input.project->empty()) lines.push_back("Project: " + *input.project);
  lines.push_back("Due: " + (input.dueAt ? stamp(*input.dueAt, zoneID) : std::string("no date")));
  lines.push_back("Sources:");
  std::vector<Source> used = input.used();
  size_t share = used.empty() ? 0 : static_cast<size_t>(Limits::evidenceChars) / used.size();
  for (size_t i = 0; i < used.size(); ++i) {
    const Source& s = used[i];
    std::string where = s.app ? *s.app + ", " + stamp(s.at, zoneID) : stamp(s.at, zoneID);
    std::string text(platform::graphemePrefix(s.text, share));
    if (text.size() < s.text.size()) text += "\u2026";
    lines.push_back("[" + std::to_string(i + 1) + "] " + where + " \u2014 " + text);
  }
  return platform::join(lines, "\n");
}

std::string evidenceRev(const Input& input, std::string_view policy) {
  std::vector<std::string> parts = {std::string(policy), input.title,
                                    input.dueAt ? std::to_string(*input.dueAt) : "-"};
  if (input.me) parts.push_back("me:" + *input.me);
  for (const Source& s : input.used()) {
    parts.push_back(s.cite.isOrigin() ? "o" : "m" + std::to_string(*s.cite.snapshotID));
    parts.push_back(std::to_string(s.at));
    parts.push_back(s.text);
  }
  platform::SHA256Digest digest = platform::sha256(platform::join(parts, kUnitSeparator));
  return platform::lowerHex(std::span<const uint8_t>(digest.data(), 8));
}

int64_t sentences(std::string_view text) {
  WorkText::Characters chars = WorkText::characters(text);
  bool inside = false;
  int64_t ends = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    const std::string& c = chars[i];
    if (c == "\u00AB" || c == "\u201C") {
      inside = true;
    } else if (c == "\u00BB" || c == "\u201D") {
      inside = false;
    } else if (c == "\"") {
      inside = !inside;
    } else if (!inside && isSentenceMark(c)) {
      if (i + 1 == chars.size()) {
        ++ends;
      } else {
        const std::string& next = chars[i + 1];
        if (WorkText::isWhitespace(next) || next == "\"" || next == "\u00BB" || next == "\u201D") {
          ++ends;
        }
      }
    }
  }
  return std::max<int64_t>(ends, 1);
}

std::string language(std::string_view text) {
  int64_t letters = 0, cyrillic = 0;
  for (char32_t c : platform::codePoints(text)) {
    int32_t mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    if ((mask & (U_GC_L_MASK | U_GC_M_MASK)) == 0) continue;
    ++letters;
    if (c >= 0x0400 && c <= 0x04FF) ++cyrillic;
  }
  if (letters == 0) return "en";
  return static_cast<double>(cyrillic) / static_cast<double>(letters) >= 0.3 ? "ru" : "en";
}

std::string cleanTitle(std::string_view title) {
  // 1. One line: the pieces between line breaks joined with single spaces.
  std::vector<std::string> pieces;
  std::string piece;
  size_t offset = 0;
  while (offset < title.size()) {
    size_t at = offset;
    char32_t c = platform::nextCodePoint(title, offset);
    if (platform::inTrimSet(c, platform::TrimSet::newlines)) {
      pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece.append(title, at, offset - at);
    }
  }
  pieces.push_back(std::move(piece));
  std::string t =
      platform::trimmed(platform::join(pieces, " "), platform::TrimSet::whitespacesAndNewlines);
  // 2. One pair of enclosing quotes per kind, in order.
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"\"", "\""}, {"\u00AB", "\u00BB"}, {"\u201C", "\u201D"}};
  for (const auto& [open, close] : pairs) {
    if (platform::graphemeCount(t) >= 3 && t.size() >= open.size() + close.size() &&
        t.compare(0, open.size(), open) == 0 &&
        t.compare(t.size() - close.size(), close.size(), close) == 0) {
      t = t.substr(open.size(), t.size() - open.size() - close.size());
    }
  }
  // 3. No trailing full stops.
  while (!t.empty() && t.back() == '.') t.pop_back();
  return platform::trimmed(t, platform::TrimSet::whitespaces);
}

}  // namespace tavrel::memory::WorkCard
