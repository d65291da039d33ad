// Messenger transcripts whose accessibility text announces every message as a row.
//
// A row is a first line that opens with a fixed phrase ("your message, " for the person's
// own messages, "message from " + sender, "photo from " + sender, and so on; compared in
// lower case), the message lines, and a last line carrying a tail such as ", sent to " or
// ", received from ". `ChatRowTracker` walks such a transcript line by line and says, for
// each line, whether it lies in a row and whose row it is; its static operations cut a
// window text into messages, find the message around a line, the reply after it, and
// whether a reply only agrees ("ok", "will do!").
//
// `ChatRow` reads one row's text: the message body without its opening and tail, whether
// the person sent it, whether it was a group chat, and the names of the other person and the
// group.
//
//   ChatRow::read("Message, Can you send the deck?, 10:42, received from ~ Landlord.")
//   // body "Can you send the deck?", person "Landlord", not outgoing, no group
//
// Everything here is pure; a tracker is a value used from one thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel::memory {

class ChatRowTracker {
 public:
  // Row openers, lower case, in the order they are tried.
  static const std::array<std::string_view, 12> rowOpeners;
  // Row tails, lower case.
  static const std::array<std::string_view, 4> rowTails;
  // The bundle identifiers of the WhatsApp desktop app.
  static const std::array<std::string_view, 2> apps;
  // The host of WhatsApp's web client.
  static constexpr std::string_view webHost = "web.whatsapp.com";
  // Words of a reply that agree, and every word a bare acknowledgment may hold.
  static const std::array<std::string_view, 26> agreements;
  static const std::array<std::string_view, 46> acknowledgments;
  // A row is closed after this many lines, its opener included.
  static constexpr int kMaxRowLines = 80;

  // Places the next line (in text order): none outside every row, else whether the row is
  // the person's own. An opener starts a new row; a line holding a tail ends its row.
  std::optional<bool> place(std::string_view line);

  std::optional<bool> outgoing() const { return outgoing_; }
  int rowLines() const { return rowLines_; }

  // Whether the lowercased line starts with a row opener.
  static bool opens(std::string_view line);
  // Whether some line of `text` opens a row.
  static bool recognizes(std::string_view text);
  // Whether a window shows WhatsApp's transcript: its app, else the lowercased URL (else the
  // domain, else nothing) holding the web client's host.
  static bool isWrapped(std::string_view bundleID, const std::optional<std::string>& url,
                        const std::optional<std::string>& domain);
  // The messages of a window text in order: the lines of each row joined with "\n", with
  // whether the person sent it.
  static std::vector<std::pair<std::string, bool>> messages(std::string_view text);
  // The first non-empty piece of `text` between line breaks, trimmed of spaces and tabs;
  // none when that piece is blank or there is none.
  static std::optional<std::string> firstLine(std::string_view text);
  // The message after the first message one of whose lines starts with the first line of
  // `line`; none when there is no such message or it is the last.
  static std::optional<std::pair<std::string, bool>> reply(std::string_view line,
                                                           std::string_view windowText);
  // The whole row (opener to tail, lines joined with "\n") holding the first line of
  // `line`, the first such row of the window text; none when the line lies in no row.
  static std::optional<std::string> messageBlock(std::string_view line,
                                                 std::string_view windowText);
  // Whether a reply only agrees: 1 to 5 acknowledgment words, at least one of them an
  // agreement ("ok thanks" agrees, "thanks" alone does not).
  static bool isAgreement(std::string_view text);
  // The words of a reply: lowercased, "will do", "got it" and "on it" joined into one word
  // each, split at everything that is neither a letter nor an apostrophe.
  static std::vector<std::string> acknowledgmentWords(std::string_view text);

 private:
  std::optional<bool> outgoing_{};
  int rowLines_ = 0;
};

// One chat row's text read apart.
struct ChatRow {
  // The message text, trimmed, never empty.
  std::string body{};
  // The tail was ", received in " or ", sent in ".
  bool isGroup = false;
  // The person sent the message.
  bool outgoing = false;
  // The other person: addressee or sender of a one-to-one row, the sender in a group row.
  std::optional<std::string> person{};
  // The group's name (group rows only).
  std::optional<std::string> group{};

  bool operator==(const ChatRow&) const = default;

  // The row `text` holds, or none when it ends in no row tail or leaves an empty body.
  static std::optional<ChatRow> read(std::string_view text);
  // A party's name from the text after a tail or a "from" opener: its first piece before a
  // comma or line break, trimmed, without a leading "Maybe " or "~" and trailing dots.
  static std::optional<std::string> partyName(std::string_view text);
  // The one-line title of a text: the row's body when it reads as a row, else the text; its
  // lines trimmed of white space, empty ones dropped, joined with one space.
  static std::string title(std::string_view text);
};

}  // namespace tavrel::memory
