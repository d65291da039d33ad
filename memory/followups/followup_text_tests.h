// The text tests that keep the wrong shapes of text from becoming follow-ups: fragments,
// rows of lists, a tool's or an agent's narration of its own steps, descriptions of what
// something shows, reports about code identifiers, texts of empty words only, and the
// deadline test for windows that admit only follow-ups with a deadline.
//
//   FollowupAdmission::isFragment("Send the numbers to")                 // true
//   FollowupAdmission::looksLikeListRow("Pay rent, completed task, Home")  // true
//   FollowupAdmission::hasDeadline("send the report by tomorrow", std::nullopt, now)  // true
//   FollowupAdmission::isToolReport("memory_select. returned 3 rows")   // true
//
// Lengths count user-perceived characters; lower-casing is the locale-free default mapping.
// The word lists are fixed vocabulary, built once. Pure; nothing here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/zone_calendar.h"

namespace tavrel::memory::FollowupAdmission {

// Texts this long or longer that end without a terminal character are fragments.
inline constexpr size_t kMinFragmentChars = 160;

// The calendar deadlines are read in: UTC.
const platform::ZoneCalendar& calendar();

// The text trimmed, without leading bullets and one numbered-list marker ("12) ", "3. ").
std::string strippingBullet(std::string_view text);
bool isFragment(std::string_view text);
// Whether some line ends in ", N of M".
bool hasTrailingPosition(std::string_view text);
bool looksLikeListRow(std::string_view text);
// Whether the hint dates the follow-up at or after `createdAt`, or the text does and also
// carries a deadline word or phrase ("by", "due", "no later than", ...).
bool hasDeadline(std::string_view text, const std::optional<std::string>& hint, int64_t createdAt);
bool isNarration(std::string_view text, bool inAgentSession);
bool isStateDescription(std::string_view text);
// One token of lower-case ASCII words joined by single underscores ("follow_up").
bool isSnakeIdentifier(std::string_view token);
bool isToolReport(std::string_view text);
// Whether every word is one that carries no task (a text without words included).
bool isGeneric(std::string_view text);

}  // namespace tavrel::memory::FollowupAdmission
