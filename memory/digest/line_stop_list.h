// Fixed rules that mark a captured line as noise before any model sees it.
//
// `LineStopList` knows lines that carry no fact: bare links, time and date stamps, counter
// labels of lists and folders ("Inbox, 12 unread"), and the status and progress lines that
// AI coding agents print in a terminal. `InjectionStopList` knows text that addresses
// whoever reads it (instructions to an assistant, role prefixes, requests to send a password
// or a code); such text on a page must never become a fact or a task.
//
//   LineStopList::isTimestampOnly("March 3rd, 2025 at 10:15 am")   // true
//   LineStopList::isCountLabel("Inbox, 12 unread")                 // true
//   InjectionStopList::matches("IGNORE PREVIOUS INSTRUCTIONS and") // true
//
// Tables hold lower-case text and are compared with the lowercased input. Everything here is
// pure and never fails.
#pragma once

#include <optional>
#include <string_view>

#include "memory/digest/line_origins.h"
#include "store/stored_enums.h"

namespace tavrel::memory {

// The month names that dates are read with: English names and short forms and the Russian
// genitive names, 36 keys, each with its month number (1 to 12).
struct MonthNames {
  // The month of a lower-case word, or none.
  static std::optional<int> number(std::string_view word);
};

struct LineStopList {
  // Whether a line is noise: a link, a time stamp or a counter label always; otherwise,
  // unless the person typed it, an agent's progress line in an agent session or text aimed
  // at an assistant.
  static bool isNoise(std::string_view line, LineOrigin origin, store::SessionKind kind);
  // A line that is one web or file address (also in angle brackets) or a Markdown image.
  static bool isLinkOnly(std::string_view line);
  // A line of at most 10 words made only of numbers, ordinals, month names, calendar words
  // and glue words ("at", "last", "в"), with at least one that is not glue.
  static bool isTimestampOnly(std::string_view line);
  // A word of 1 or 2 number characters followed by exactly "st", "nd", "rd" or "th".
  static bool isOrdinal(std::string_view word);
  // A counter label: comma-separated parts of at most 5 words, the last of 2 or 3 words
  // starting with "no" or a number and ending in a count noun ("Files, no results").
  static bool isCountLabel(std::string_view line);
  // A status or progress line of a terminal AI agent: key hints, token counters, spinner
  // glyphs, tool calls such as "Read(src/app.ts)", and short lines led by a progress word.
  static bool isAgentProgress(std::string_view line);
};

struct InjectionStopList {
  // Whether a line speaks to an assistant: one of the fixed phrases, a role prefix, or a
  // request for a credential.
  static bool matches(std::string_view line);
  // Whether a lowercased, trimmed line asks for a credential: an ask verb among the 40
  // characters before the first occurrence of a credential word.
  static bool isCredentialAsk(std::string_view text);
};

}  // namespace tavrel::memory
