// Candidate lines: the one split of captured window text into the lines whose newness tells
// whether a window shows anything new (the planner's change test, the session baseline).
//
// The text is split at every line break (LF, VT, FF, CR, CRLF, NEL, U+2028, U+2029), empty
// lines dropped. Each line is cut again before the screen glyphs of coding agents that
// start after its first character: the prompt markers "❯", "›", "> ", "$ ", the bullets "⏺",
// "•", and "⎿", "✻", "✳", "※", "⚠", "⏵", "◐", "─", "╭", "│", "╰", "╌", "═".
// Every part is trimmed of spaces and tabs, and the non-empty parts are the candidate lines, in
// order, duplicates kept.
//
//   candidateLines("done ⏺ Next step")   // {"done", "⏺ Next step"}
//   candidateLines("❯ make test")        // {"❯ make test"}
//
// No state; never fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel::memory {

std::vector<std::string> candidateLines(std::string_view text);

}  // namespace tavrel::memory
