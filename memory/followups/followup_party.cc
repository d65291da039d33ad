#include "memory/followups/followup_party.h"

#include <array>

#include "memory/digest/chat_rows.h"
#include "memory/digest/text_lines.h"
#include "memory/followups/followup_sentences.h"
#include "platform/text.h"

namespace tavrel::memory {

namespace {

using Direction = FollowupParty::Direction;

constexpr std::array<std::string_view, 6> kDirectionWires = {"theyAsked", "youPromised", "youWrote",
                                                             "theyOwe",   "forPerson",   "seen"};
constexpr size_t kMaxSenderChars = 40;
constexpr size_t kMaxSenderWords = 4;

Direction ownLine(store::FollowupKind kind) {
  return kind == store::FollowupKind::commitment ? Direction::youPromised : Direction::youWrote;
}

bool isSenderCharacter(char32_t c) {
  return platform::isAlphabetic(c) || c == U' ' || c == U'-' || c == U'\'' || c == U'.';
}

}  // namespace

std::string_view FollowupParty::rawValue(Direction direction) {
  return kDirectionWires[static_cast<size_t>(direction)];
}

std::optional<Direction> FollowupParty::directionFromRawValue(std::string_view wire) {
  for (size_t i = 0; i < kDirectionWires.size(); ++i) {
    if (kDirectionWires[i] == wire) return static_cast<Direction>(i);
  }
  return std::nullopt;
}

const std::unordered_set<std::string_view>& FollowupParty::selfNames() {
  static const std::unordered_set<std::string_view> set = {"you", "me", "вы", "я"};
  return set;
}

const std::unordered_set<std::string_view>& FollowupParty::notNames() {
  static const std::unordered_set<std::string_view> set = {
      "todo",     "to do", "note",   "notes", "re",        "fwd",      "fw",     "subject",
      "from",     "to",    "cc",     "bcc",   "ps",        "p.s",      "update", "reminder",
      "deadline", "due",   "http",   "https", "important", "question", "answer", "tldr",
      "tl;dr",    "edit",  "edited", "q",     "a"};
  return set;
}

bool FollowupParty::isTheirs(const std::optional<std::string>& owner) {
  if (!owner) return false;
  const std::string o =
      platform::lowercased(platform::trimmed(*owner, platform::TrimSet::whitespaces));
  return !o.empty() && o != "me" && o != "unknown" && o != "agent";
}

std::optional<std::pair<std::string, bool>> FollowupParty::senderPrefix(std::string_view text) {
  const std::vector<std::string_view> pieces = lineBreakPieces(text);
  const std::string_view first = pieces.empty() ? text : pieces.front();
  const size_t colon = first.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string name =
      platform::trimmed(first.substr(0, colon), platform::TrimSet::whitespaces);
  const std::string_view rest = first.substr(colon + 1);
  if (rest.empty() || rest.front() != ' ') return std::nullopt;
  const size_t length = platform::graphemeCount(name);
  const size_t words = spaceWords(name).size();
  if (length < 1 || length > kMaxSenderChars || words < 1 || words > kMaxSenderWords)
    return std::nullopt;
  for (std::string_view character : platform::graphemes(name)) {
    if (!isSenderCharacter(platform::firstCodePoint(character))) return std::nullopt;
  }
  const std::string lower = platform::lowercased(name);
  if (notNames().count(lower) > 0) return std::nullopt;
  return std::make_pair(name, selfNames().count(lower) > 0);
}

FollowupParty FollowupParty::of(
    std::string_view text, store::FollowupKind kind, const std::optional<std::string>& owner,
    const std::optional<std::string>& counterpart, const std::optional<std::string>& appBundleID,
    const std::optional<std::string>& url, const std::optional<std::string>& domain,
    store::SnapshotSource snapshotSource, const std::optional<std::string>& windowText) {
  FollowupParty party;
  party.source = appBundleID ? FollowupSource::of(*appBundleID, url, domain, snapshotSource)
                             : FollowupSource(FollowupSource::page);
  party.appBundleID = appBundleID;
  party.domain = domain;
  const bool theirs = isTheirs(owner);
  const std::optional<std::string> named =
      counterpart ? FollowupAdmission::partyName(*counterpart) : std::nullopt;

  const bool threaded = appBundleID && windowText &&
                        ChatRowTracker::isWrapped(*appBundleID, url, domain) &&
                        ChatRowTracker::recognizes(*windowText);
  const std::optional<std::string> block =
      threaded ? ChatRowTracker::messageBlock(text, *windowText) : std::nullopt;

  std::optional<ChatRow> row = FollowupAdmission::chatRow(text);
  if (!row && block) row = FollowupAdmission::chatRow(*block);

  if (row) {
    party.person = row->person ? row->person : named;
    party.group = row->group;
    if (row->outgoing) {
      party.direction = ownLine(kind);
    } else if (theirs) {
      party.direction = Direction::theyOwe;
    } else {
      party.direction = Direction::theyAsked;
      if (threaded) {
        const auto reply = ChatRowTracker::reply(text, *windowText);
        if (reply && reply->second) {
          const std::optional<ChatRow> replyRow = FollowupAdmission::chatRow(reply->first);
          const std::string body = replyRow ? replyRow->body : reply->first;
          if (ChatRowTracker::isAgreement(body)) party.direction = Direction::youPromised;
        }
      }
    }
    return party;
  }

  if (party.source == FollowupSource::conversation) {
    if (const auto sender = senderPrefix(text)) {
      if (sender->second) {
        party.direction = ownLine(kind);
        party.person = named;
      } else {
        party.person = sender->first;
        party.direction = theirs ? Direction::theyOwe : Direction::theyAsked;
      }
      return party;
    }
  }

  party.person = named;
  if (theirs) {
    party.direction = Direction::theyOwe;
  } else if (kind == store::FollowupKind::commitment) {
    party.direction = Direction::youPromised;
  } else {
    party.direction = named ? Direction::forPerson : Direction::seen;
  }
  return party;
}

}  // namespace tavrel::memory
