// Citations of captured moments inside Markdown: "[snap:" followed by a moment id and "]".
//
// Entity pages, chronicle summaries and answers cite the moments they rest on this way.
// Blanks around the id are allowed ("[snap: 42 ]" cites 42); the id is a decimal 64-bit
// integer with an optional sign. Anything else between the brackets is not a citation.
//
//   citedSnapshotIDs("Met Ana [snap:4] and Bo [snap: 9][snap:4]")  // {4, 9, 4}
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrel::store {

// The text that opens a citation.
inline constexpr std::string_view kSnapCitationOpen = "[snap:";

// The id written between "[snap:" and "]": the inner text trimmed of whitespace other than
// line breaks (space separators and tab), then read as an optional "+" or "-" followed by
// ASCII digits only, within 64 bits. None for anything else. Pure.
std::optional<int64_t> parseCitationID(std::string_view inner);

// The ids cited in `text`, in order of appearance, repeats kept. Each "[snap:" runs to the
// next "]"; a citation whose inner text is no id is skipped, and the scan ends at a "[snap:"
// with no closing bracket after it. Never fails.
std::vector<int64_t> citedSnapshotIDs(std::string_view text);

}  // namespace tavrel::store
