// Terminal panes: session names and unsent input read from the text of terminal and agent
// windows.
//
// Windows of terminal emulators and of AI coding agents often carry shell or program names as
// titles, and their text is full of rules, box drawing and prompts. `TerminalPane` holds the
// fixed tables and the pure text tests with which result rows annotate such windows:
//
// - a session name, from the window title or, failing that, from a label the agent draws
//   inside a ruled line of its screen (`usableName`, `name(inPaneLabelOf:)`);
// - unsent input: what the user typed into the agent's input box and has not sent, found
//   between the rules that frame the box (`unsentInput`).
//
//   TerminalPane::usableName("  zsh ")                   // none: a generic name
//   TerminalPane::nameInPaneLabelOf("──── deploy-fix ────")  // "deploy-fix"
//   TerminalPane::unsentInput("────\n❯ fix the tests\n  and rerun\n────")
//                                                        // "fix the tests and rerun"
//
// A character is a user-perceived character; a letter, a number or whitespace is a character
// whose first scalar is Alphabetic, has a numeric type or is White_Space. Horizontal
// whitespace is the tab and every space separator (Zs). Name tables are lower-case and are
// compared with lower-cased input; bundle identifiers are compared exactly. Nothing here reads
// storage or fails, and the tables are built once and shared read-only.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::tools::TerminalPane {

// The bundle identifiers of the terminal emulators.
const std::set<std::string, std::less<>>& terminalBundleIDs();
// The display names of the terminal emulators, lower-case.
const std::set<std::string, std::less<>>& terminalAppNames();
// Words that name a coding agent.
const std::set<std::string, std::less<>>& agentNameWords();
// App names that name a coding agent as a whole.
const std::set<std::string, std::less<>>& agentAppNames();
// Names that say nothing about a session (shells, agents, editors, terminals).
const std::set<std::string, std::less<>>& genericNames();

// The length of the longest run of consecutive rule characters (─ ━ ═ ╌ ╍ ┄ ┅ ┈ ┉ ▔ ▁ ▬).
int64_t longestRuleRun(std::string_view line);
// A drawn rule: a run of at least 4 rule characters and no letter or number.
bool isRule(std::string_view line);
// The name is one of `agentAppNames`, or one of its words (split at every character that is
// neither a letter nor a number) is one of `agentNameWords`.
bool namesAnAgent(std::string_view name);
// Begins with "~" or "/", or holds a "/" and no space.
bool isPath(std::string_view text);
// 7 to 64 hexadecimal digits (fullwidth forms included), at least one of them a number.
bool isHash(std::string_view text);
// The text, trimmed of white space and line breaks and cut to 80 characters, when it can name
// a session: at least 2 characters, a letter or number, not a path, a hash or a generic name.
std::optional<std::string> usableName(std::string_view text);
// The first usable name on a line of the pane's text that holds a run of at least 4 rule
// characters, once rules, box drawing and horizontal whitespace are trimmed from its ends.
std::optional<std::string> nameInPaneLabelOf(std::string_view text);
// The draft at the lowest prompt line (❯ › > ➜ », after box borders, followed by nothing or
// whitespace) that sits in a box: a rule as the nearest non-blank line above and a rule
// closing it below. The prompt's text and the non-empty lines up to the closing rule, joined
// with single spaces, at most 300 characters; none when no prompt gives a draft.
std::optional<std::string> unsentInput(std::string_view text);
// The text after the prompt marker of a prompt line, trimmed of horizontal whitespace
// (possibly empty); none when the line is not a prompt line.
std::optional<std::string> promptTail(std::string_view line);
// The boxed draft around the prompt line `lines[prompt]`, as `unsentInput` reads it.
std::optional<std::string> draftAtPrompt(size_t prompt, const std::vector<std::string>& lines);

}  // namespace tavrel::tools::TerminalPane
