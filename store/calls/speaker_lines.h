// The lines of an AI coding agent's terminal pane, or of a text its hooks deliver, and the
// tests that tell the agent interface's furniture, step titles, tool output, menus and
// questions apart by their glyphs and phrases.
//
// A character is a user-perceived character (an extended grapheme cluster): a carriage
// return before a line feed forms one character with it, so such a pair does not end a line.
// "Trimmed" removes horizontal whitespace (spaces, tabs, Unicode space separators). Offsets
// and lengths are UTF-8 bytes. Everything here is a pure function over fixed tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::store::SpeakerModel {

struct Line {
  int64_t index = 0;
  // UTF-8 byte offset of the line in the whole text, and its byte length without the feed.
  int64_t offset = 0;
  int64_t length = 0;
  // The line trimmed; a leading box side "│" removed and the rest trimmed again.
  std::string text{};
  bool isBlank = true;
  // The text after the prompt glyph of an agent's prompt line.
  std::optional<std::string> promptText{};
  // The answer bullet that begins `text`, and the text after it (else `text` itself).
  std::optional<std::string> bullet{};
  std::string bulletText{};

  bool operator==(const Line&) const = default;
};

struct Ask {
  std::string_view phrase;
  // Counts only when an addressee or a quoted object follows.
  bool needsObject = false;
};

std::vector<Line> split(std::string_view text);
std::optional<std::string> promptText(std::string_view text, std::string_view raw, bool gemini);

bool isRuler(std::string_view text);
bool isSpinner(std::string_view text);
bool isEmptyOrPlaceholder(const Line& line);
bool isMarkerFurniture(const Line& line);
bool isToolCallShape(std::string_view s);
bool isStepTitle(const Line& line);
bool isSoftFurniture(const Line& line);
bool isTimerLine(std::string_view text);
bool isNumberedCode(std::string_view text);
bool startsWithMenuNumber(std::string_view text);
bool endsInQuestionMark(std::string_view text);
// Case-blind: one of the question phrases at the start of a sentence.
bool isAsk(std::string_view text);

// The busy phrases of a working agent's status line ("esc to interrupt", ...).
const std::vector<std::string_view>& busyPhrases();

}  // namespace tavrel::store::SpeakerModel
