// Lane titles and the flow's short hash.
//
// A lane's title comes from the agent's provider, the agent session, a window title or the
// user (`FlowTitleSource`, in rising precedence). Terminal titles carry spinner glyphs while
// an agent works, and agents name their sessions with machine names ("brave-otter",
// "Claude Code in brave-otter", "-zsh"); `FlowTitle` cleans titles, compares them, spots
// machine names and decides whether an offered title may replace the current one:
//
//   FlowTitle::clean("⠋ ✳ Fix login")                 // "Fix login"
//   FlowTitle::same("⠙ fix LOGIN", "Fix login")         // true
//   FlowTitle::isMachineName("Claude Code in brave-otter")  // true
//   FlowTitle::replaces("", std::nullopt, "brave-otter", FlowTitleSource::provider)  // true
//
// `FlowHash::shortHash` is 64-bit FNV-1a over UTF-8 bytes as 16 lowercase hexadecimal digits,
// the flow's key and fingerprint hash ("" gives "cbf29ce484222325").
//
// All functions are pure and thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/enum_texts.h"

namespace tavrel::flow {

// Where a lane's title came from; the order is the precedence of `FlowTitle::replaces`.
enum class FlowTitleSource { provider, session, window, user };
TAVREL_ENUM_TEXTS(FlowTitleSource, "provider", "session", "window", "user");

// 0 for provider (and for an absent source), 1 session, 2 window, 3 user.
int titlePrecedence(std::optional<FlowTitleSource> source);

namespace FlowTitle {

// The 48 spinner glyphs agents put before their titles while they work.
extern const std::array<char32_t, 48> spinnerGlyphs;
bool isSpinnerGlyph(char32_t c);
// The coding agents whose names count as machine names, in this order.
inline constexpr std::array<std::string_view, 4> agentNames{"Claude Code", "Codex", "Cursor",
                                                            "Gemini CLI"};

// `title` without the spinner glyphs and white space before its first other character, then
// trimmed of white space and line breaks. Spinner glyphs later in the title stay.
std::string clean(std::string_view title);
// Both titles clean to non-empty texts that are equal ignoring case.
bool same(std::string_view a, std::string_view b);
// Not empty and holds no white space.
bool isOneToken(std::string_view s);
// No upper-case character; a "-" or "_" whose part before and part after (up to the end)
// are non-empty runs of letters and digits: "fix-login" is slug-shaped, "fix-login-page" and
// "Fix-login" are not.
bool isSlugShaped(std::string_view s);
// Whether the title is only a machine's name: empty once cleaned; one slug-shaped token, a
// token beginning with "-" or a token wrapped in "*"; an agent's name alone; or an agent's
// name followed by " in " and such a token.
bool isMachineName(std::string_view title);
// Whether `candidate` (from `candidateSource`) may replace `current` (from `currentSource`):
// never an empty candidate, the same title, a user's title, or a machine name over a
// non-empty title; otherwise when the candidate's precedence is at least the current one's.
bool replaces(std::string_view current, std::optional<FlowTitleSource> currentSource,
              std::string_view candidate, FlowTitleSource candidateSource);

}  // namespace FlowTitle

namespace FlowHash {

// 64-bit FNV-1a (offset basis 0xcbf29ce484222325, prime 0x100000001b3) over the bytes of
// `text`, as 16 lowercase hexadecimal digits.
std::string shortHash(std::string_view text);
uint64_t fnv1a64(std::string_view text);

}  // namespace FlowHash

}  // namespace tavrel::flow
