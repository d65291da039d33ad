// Who a follow-up is between: in which direction the obligation runs (somebody asked the
// person, the person promised, the person wrote it, somebody else owes it, it is for a named
// person, or it was only seen), who the other person is, which group conversation it stood
// in, and which window class, app and domain it came from.
//
//   FollowupParty::of("Client: can you send the deck?", FollowupKind::question, std::nullopt,
//                     std::nullopt, "com.apple.mail", std::nullopt, std::nullopt,
//                     SnapshotSource::ax, std::nullopt)
//   // direction theyAsked, person "Client", source conversation
//
// Chat rows are read as the admission reads them; in a messenger window that shows rows,
// the message around the line and the person's reply after it are read too. Pure; nothing
// here fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "memory/followups/followup_source.h"
#include "store/stored_enums.h"

namespace tavrel::memory {

struct FollowupParty {
  enum class Direction { theyAsked, youPromised, youWrote, theyOwe, forPerson, seen };

  Direction direction = Direction::seen;
  std::optional<std::string> person;
  std::optional<std::string> group;
  FollowupSource source = FollowupSource::page;
  std::optional<std::string> appBundleID;
  std::optional<std::string> domain;

  bool operator==(const FollowupParty&) const = default;

  static std::string_view rawValue(Direction direction);
  static std::optional<Direction> directionFromRawValue(std::string_view wire);

  static FollowupParty of(
      std::string_view text, store::FollowupKind kind, const std::optional<std::string>& owner,
      const std::optional<std::string>& counterpart, const std::optional<std::string>& appBundleID,
      const std::optional<std::string>& url, const std::optional<std::string>& domain,
      store::SnapshotSource snapshotSource, const std::optional<std::string>& windowText);

  // Whether the owner is somebody other than the person (not empty, "me", "unknown" or
  // "agent", in any case and with blanks around it).
  static bool isTheirs(const std::optional<std::string>& owner);
  // A sender written before the text ("Client: can you ..."): the name, and whether it
  // names the person ("me", "you", "я", "вы").
  static std::optional<std::pair<std::string, bool>> senderPrefix(std::string_view text);

  static const std::unordered_set<std::string_view>& selfNames();
  static const std::unordered_set<std::string_view>& notNames();
};

}  // namespace tavrel::memory
