#include "memory/followups/followup_sentences.h"

#include <vector>

#include "memory/digest/line_stop_list.h"
#include "memory/digest/text_lines.h"
#include "platform/text.h"

namespace tavrel::memory::FollowupAdmission {

namespace {

template <size_t N>
bool oneOf(const std::array<char32_t, N>& set, char32_t c) {
  for (char32_t member : set) {
    if (member == c) return true;
  }
  return false;
}

// The part of `text` before the first `separator` (all of it without one).
std::string_view before(std::string_view text, std::string_view separator) {
  const size_t at = text.find(separator);
  return at == std::string_view::npos ? text : text.substr(0, at);
}

}  // namespace

const std::array<char32_t, 8> terminal = {U'.', U'!',  U'?', U'\u201D',
                                          U'"', U'\'', U')', U'\u2026'};
const std::array<char32_t, 4> sentenceEnds = {U'.', U'!', U'?', U'\u2026'};

std::optional<ChatRow> chatRow(std::string_view text) { return ChatRow::read(text); }

std::optional<std::string> partyName(std::string_view text) { return ChatRow::partyName(text); }

std::string title(std::string_view text) { return ChatRow::title(text); }

std::optional<size_t> lastSentenceEnd(std::string_view text) {
  const std::vector<std::string_view> characters = platform::graphemes(text);
  std::optional<size_t> last;
  for (size_t i = kMinSentenceEnd; i < characters.size(); ++i) {
    if (!oneOf(sentenceEnds, platform::firstCodePoint(characters[i]))) continue;
    if (i + 1 == characters.size() || characters[i + 1] == " " || characters[i + 1] == "\n") {
      last = i + 1;
    }
  }
  return last;
}

std::string wholeSentences(std::string_view text) {
  const std::string t = platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines);
  const std::vector<std::string_view> characters = platform::graphemes(t);
  if (characters.size() <= kMaxWholeText) return t;
  if (oneOf(terminal, platform::firstCodePoint(characters.back()))) return t;
  if (const std::optional<size_t> end = lastSentenceEnd(t)) {
    return std::string(platform::graphemePrefix(t, *end));
  }
  return t;
}

bool isFolderHeader(std::string_view line, const store::SnapshotRecord& snapshot) {
  if (snapshot.windowTitle) {
    const std::string header =
        platform::trimmed(before(before(*snapshot.windowTitle, " \u2013 "), " \u2014 "),
                          platform::TrimSet::whitespaces);
    if (!header.empty() && platform::canonicallyEqual(header, line)) return true;
  }
  std::vector<std::string> lines;
  for (std::string_view piece : lineBreakPieces(snapshot.text)) {
    std::string trimmedLine = platform::trimmed(piece, platform::TrimSet::whitespaces);
    if (!trimmedLine.empty()) lines.push_back(std::move(trimmedLine));
  }
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (platform::canonicallyEqual(lines[i], line) && LineStopList::isCountLabel(lines[i + 1])) {
      return true;
    }
  }
  return false;
}

}  // namespace tavrel::memory::FollowupAdmission
