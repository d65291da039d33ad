// Who wrote a captured line: the person, an AI coding agent, the other side of a chat, or
// the window itself.
//
// `OriginTracker` reads one snapshot's lines in text order and gives each its `LineOrigin`.
// In a screen session the answer comes from the line alone: text the person is typing (the
// focused value) is theirs, any other line of a window that is no chat is the app's, and in
// a chat window a line that starts with one of the person's own speaker labels ("You:",
// "Me:", or one of their names and a colon) is theirs while everything else is the other
// side's. In an agent session the tracker follows the terminal transcript: the agent's
// bullet starts the agent speaking, a prompt mark starts the person typing (a prompt runs
// on for at most eight continuation lines, after which the lines are output), frame glyphs
// and numbered code lines are the app's, and any other line continues the running speaker.
//
//   OriginTracker t(snapshot, LineContext{SessionKind::agent, {}});
//   t.origin("❯ fix the parser");   // person
//   t.origin("⏺ I will look at it");  // agent
//
// A tracker is a value, one per snapshot, used from one thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/enum_texts.h"
#include "store/records/snapshot_records.h"
#include "store/stored_enums.h"

namespace tavrel::memory {

// Who a line came from; the wire names are the case names.
enum class LineOrigin { person, agent, counterpart, app };
TAVREL_ENUM_TEXTS(LineOrigin, "person", "agent", "counterpart", "app");

// What the line readers know of the session.
struct LineContext {
  store::SessionKind sessionKind = store::SessionKind::screen;
  // The names the person goes by (the self entity's name and aliases); may be empty.
  std::vector<std::string> selfNames{};
};

class OriginTracker {
 public:
  // The messaging apps whose windows are chats (bundle identifiers).
  static const std::array<std::string_view, 10> chatApps;
  // Lower-case parts of the web addresses of chat pages, matched as substrings of the
  // lowercased URL.
  static const std::array<std::string_view, 10> chatWebAddresses;

  OriginTracker(const store::SnapshotRecord& snapshot, const LineContext& context);

  // The origin of the next non-blank line of the snapshot (trimmed, as captured). Call it
  // once per line, in text order: in an agent session it moves the running speaker.
  LineOrigin origin(std::string_view line);

  // Whether the snapshot's window is a chat: a messaging app, or a URL of a chat page (the
  // domain is not consulted).
  static bool isChat(const store::SnapshotRecord& snapshot);
  // Whether `line` is a line of numbered code: 1 to 5 numeric code points, then a tab or a
  // space, and more characters after them than the number's length plus three.
  static bool isNumberedCode(std::string_view line);

  bool agentSession() const { return agentSession_; }
  bool chatWindow() const { return chatWindow_; }
  const std::vector<std::string>& speakerLabels() const { return speakerLabels_; }
  LineOrigin current() const { return current_; }
  int linesSincePrompt() const { return linesSincePrompt_; }

 private:
  bool agentSession_;
  bool chatWindow_;
  std::vector<std::string> speakerLabels_;
  std::optional<std::string> typedText_;
  LineOrigin current_;
  int linesSincePrompt_ = 0;
};

}  // namespace tavrel::memory
