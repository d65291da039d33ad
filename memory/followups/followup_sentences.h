// The shape of a follow-up's text and of the window it came from: chat rows and the title
// a follow-up is shown under, where a long text's last whole sentence ends, and whether a
// line is the folder or section header of its window rather than a line of its own.
//
//   FollowupAdmission::chatRow("Message, Can you send the deck?, 10:42, received from Ann")
//   // body "Can you send the deck?", person "Ann"
//   FollowupAdmission::title("  first line \n\n second line ")      // "first line second line"
//   FollowupAdmission::wholeSentences(longText)   // cut after its last sentence end
//
// Lengths and positions count user-perceived characters. Pure; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "memory/digest/chat_rows.h"
#include "store/records/snapshot_records.h"

namespace tavrel::memory::FollowupAdmission {

// The characters that end a statement: . ! ? ” " ' ) …
extern const std::array<char32_t, 8> terminal;
// The characters that end a sentence: . ! ? …
extern const std::array<char32_t, 4> sentenceEnds;
// Sentence ends before this character are not counted.
inline constexpr size_t kMinSentenceEnd = 40;
// Texts up to this many characters are whole as they stand.
inline constexpr size_t kMaxWholeText = 159;

// The chat row `text` holds (a messenger line ending in ", received from " a person,
// ", sent to " a person, ", received in " or ", sent in " a group), or none.
std::optional<ChatRow> chatRow(std::string_view text);
// A party's name from the text after a row tail or a "from" opener.
std::optional<std::string> partyName(std::string_view text);
// The one-line title of a follow-up: the chat row's body when it is one, else the text;
// lines trimmed, empty ones dropped, joined with one space.
std::string title(std::string_view text);

// The character position just after the last sentence end at or past character 40 that is
// the text's last character or is followed by a space or a line feed; none without one.
std::optional<size_t> lastSentenceEnd(std::string_view text);
// `text` trimmed, cut back to its last whole sentence when it is longer than 159 characters
// and does not end a statement.
std::string wholeSentences(std::string_view text);
// Whether `line` is a header of the snapshot's window: its title before " – " and " — ", or
// a line of its text followed by a count label ("Inbox" above "12 unread").
bool isFolderHeader(std::string_view line, const store::SnapshotRecord& snapshot);

}  // namespace tavrel::memory::FollowupAdmission
