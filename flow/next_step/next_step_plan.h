// Typed plans: a person sometimes types a plan rather than a question, a numbered or
// bulleted list of things to do. `FlowPlanPrompt` recognises such a text and proposes it as
// items, each with the app it names and, for a few services, a link to open.
//
//   auto plan = FlowPlanPrompt::proposal("1) reply in Slack to Anna 2) push the fix to GitHub");
//   plan->items[1].app;    // "GitHub", with GitHub's home page as its link
//
// Also here: `FlowTurnNext::cap`, the word-friendly cut of a one-line text that plan items
// and turn-end steps share.
//
// Lengths are user-perceived characters. Pure functions, safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel::flow {

namespace FlowTurnNext {

// `text` unchanged up to `limit` characters; otherwise its first `limit` characters, cut
// back before their last space when that space lies past half the limit, then "…".
std::string cap(std::string_view text, size_t limit);

}  // namespace FlowTurnNext

namespace FlowPlanPrompt {

inline constexpr size_t minimumItems = 2;
inline constexpr size_t maximumItems = 12;
inline constexpr size_t itemChars = 180;

struct Item {
  // One line of at most 180 characters (181 with "…").
  std::string text{};
  // The app the item names; empty when none.
  std::string app{};
  std::optional<std::string> url{};
  bool operator==(const Item&) const = default;
};

struct Proposal {
  // Two to twelve items, in the order of the text.
  std::vector<Item> items{};
  // The typed text, trimmed of white space and line breaks.
  std::string raw{};
  bool operator==(const Proposal&) const = default;
};

// The plan in a typed text: at least 12 characters, not ending in "?", at least two items
// (exactly two also need a plan word such as "today" or "надо"); the first twelve items are
// kept. None when the text is no plan.
std::optional<Proposal> proposal(std::string_view typed);
// The item texts: numbered items ("1)", "2.", "3:" after a blank or line start, then
// blanks) when there are two or more, else lines beginning with "-", "•", "*" or "—"; each
// with white space collapsed, trimmed, dropped at 5 characters or fewer, and capped at 180.
std::vector<std::string> split(std::string_view text);
// The app an item names and its link, by the first word of the app table that starts a word
// of the lower-cased text; an empty app and no link when none does.
std::pair<std::string, std::optional<std::string>> appHint(std::string_view item);

}  // namespace FlowPlanPrompt

}  // namespace tavrel::flow
