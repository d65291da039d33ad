#include "memory/digest/session_baseline.h"

#include <array>

#include "memory/digest/text_lines.h"
#include "platform/text.h"
#include "store/memory/digest_queue.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::memory {

namespace {

// The glyphs before which a screen line is cut: prompt marks, the agent's bullets, and the
// frame, status and box glyphs of terminal agents.
constexpr std::array<std::string_view, 19> kCutMarks = {"❯", "›", "> ", "$ ", "⏺", "•", "⎿",
                                                        "✻", "✳", "※",  "⚠",  "⏵", "◐", "─",
                                                        "╭", "│", "╰",  "╌",  "═"};

void addCutParts(std::string_view line, std::vector<std::string>& out) {
  while (!line.empty()) {
    // The earliest mark that starts after the first character.
    const size_t from = platform::graphemePrefix(line, 1).size();
    size_t cut = std::string_view::npos;
    for (std::string_view mark : kCutMarks) {
      const size_t at = line.find(mark, from);
      if (at < cut) cut = at;
    }
    const std::string_view part = trimSpacesAndTabs(line.substr(0, cut));
    if (!part.empty()) out.emplace_back(part);
    if (cut == std::string_view::npos) return;
    line.remove_prefix(cut);
  }
}

}  // namespace

std::vector<std::string> SessionBaseline::candidateLines(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : lineBreakPieces(text)) addCutParts(line, out);
  return out;
}

std::unordered_set<std::string> SessionBaseline::lines(const store::SessionRecord& session,
                                                       store::TavrelStore& store) {
  const int64_t id = session.id.value_or(0);
  std::vector<store::SessionRecord> earlier =
      store::sessionsAwaitingDigestOfKey(store, session.key, session.startedAt, id);
  if (std::optional<store::SessionRecord> digested =
          store::latestDigestedSessionOfKey(store, session.key, session.startedAt, id)) {
    earlier.push_back(std::move(*digested));
  }
  std::unordered_set<std::string> out;
  for (const store::SessionRecord& other : earlier) {
    if (!other.id) continue;
    for (const store::SnapshotRecord& snapshot : store::snapshotsInSession(store, *other.id)) {
      for (std::string& line : candidateLines(snapshot.text)) out.insert(std::move(line));
    }
  }
  return out;
}

}  // namespace tavrel::memory
