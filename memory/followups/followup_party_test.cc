#include "memory/followups/followup_party.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrel::memory {
namespace {

using Direction = FollowupParty::Direction;
using store::FollowupKind;
using store::SnapshotSource;

std::optional<std::string> maybe(const char* s) {
  return s ? std::optional<std::string>(s) : std::nullopt;
}

TEST(FollowupParty, Directions) {
  const char* chatWindow =
      "Message from Ann\ncan you send the deck?\n10:42, received from Ann\n"
      "Your message, will do, 10:43, sent to Ann\n"
      "Message, and the invoice?, 10:44, received from Ann\n"
      "Your message, the invoice is late, 10:45, sent to Ann";
  struct Case {
    const char* text;
    FollowupKind kind;
    const char* owner;
    const char* counterpart;
    const char* app;
    const char* window;
    Direction direction;
    const char* person;
    const char* group;
  } cases[] = {
      {"Client: can you send the deck?", FollowupKind::question, nullptr, nullptr, "com.apple.mail",
       nullptr, Direction::theyAsked, "Client", nullptr},
      {"Client: can you send the deck?", FollowupKind::question, "Client", nullptr,
       "com.apple.mail", nullptr, Direction::theyOwe, "Client", nullptr},
      {"Me: I'll send the deck", FollowupKind::commitment, nullptr, "Ann", "com.apple.mail",
       nullptr, Direction::youPromised, "Ann", nullptr},
      {"Me: I'll send the deck", FollowupKind::todo, nullptr, "Ann", "com.apple.mail", nullptr,
       Direction::youWrote, "Ann", nullptr},
      {"Re: budget", FollowupKind::todo, nullptr, nullptr, "com.apple.mail", nullptr,
       Direction::seen, nullptr, nullptr},
      {"Client (PM): hi", FollowupKind::todo, nullptr, nullptr, "com.apple.mail", nullptr,
       Direction::seen, nullptr, nullptr},
      {"Client: can you send the deck?", FollowupKind::question, nullptr, nullptr,
       "com.apple.Notes", nullptr, Direction::seen, nullptr, nullptr},
      {"Your message, Done, sent in Family", FollowupKind::commitment, nullptr, nullptr, nullptr,
       nullptr, Direction::youPromised, nullptr, "Family"},
      {"Photo from Landlord, Look at this, received in Family", FollowupKind::todo, nullptr,
       nullptr, nullptr, nullptr, Direction::theyAsked, "Landlord", "Family"},
      {"Message, pay me back, received from Ann", FollowupKind::todo, "Ann", nullptr, nullptr,
       nullptr, Direction::theyOwe, "Ann", nullptr},
      // A threaded window: the person's agreeing reply makes it a promise.
      {"Message from Ann\ncan you send the deck?\n10:42, received from Ann", FollowupKind::question,
       nullptr, nullptr, "net.whatsapp.WhatsApp", chatWindow, Direction::youPromised, "Ann",
       nullptr},
      {"Message, and the invoice?, 10:44, received from Ann", FollowupKind::question, nullptr,
       nullptr, "net.whatsapp.WhatsApp", chatWindow, Direction::theyAsked, "Ann", nullptr},
      {"can you send the deck?", FollowupKind::question, nullptr, nullptr, "net.whatsapp.WhatsApp",
       chatWindow, Direction::youPromised, "Ann", nullptr},
      {"Buy milk", FollowupKind::todo, nullptr, nullptr, "com.apple.Notes", nullptr,
       Direction::seen, nullptr, nullptr},
      {"Buy milk", FollowupKind::todo, nullptr, "Maybe Client.", "com.apple.Notes", nullptr,
       Direction::forPerson, "Client", nullptr},
      {"Buy milk", FollowupKind::commitment, nullptr, nullptr, nullptr, nullptr,
       Direction::youPromised, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const FollowupParty party =
        FollowupParty::of(c.text, c.kind, maybe(c.owner), maybe(c.counterpart), maybe(c.app),
                          std::nullopt, std::nullopt, SnapshotSource::ax, maybe(c.window));
    EXPECT_EQ(FollowupParty::rawValue(party.direction), FollowupParty::rawValue(c.direction))
        << c.text;
    EXPECT_EQ(party.person, maybe(c.person)) << c.text;
    EXPECT_EQ(party.group, maybe(c.group)) << c.text;
    EXPECT_EQ(party.appBundleID, maybe(c.app));
    if (!c.app) {
      EXPECT_EQ(party.source.rawValue(), "page");
    }
  }
}

TEST(FollowupParty, OwnersAndSenders) {
  EXPECT_FALSE(FollowupParty::isTheirs(std::nullopt));
  EXPECT_FALSE(FollowupParty::isTheirs(std::string(" Me ")));
  EXPECT_FALSE(FollowupParty::isTheirs(std::string("AGENT")));
  EXPECT_FALSE(FollowupParty::isTheirs(std::string("  ")));
  EXPECT_TRUE(FollowupParty::isTheirs(std::string("Client")));

  EXPECT_EQ(FollowupParty::senderPrefix("\n\nMary-Jane O'Neil: hi\nBob: x"),
            std::make_optional(std::make_pair(std::string("Mary-Jane O'Neil"), false)));
  EXPECT_EQ(FollowupParty::senderPrefix("Я: сделаю"),
            std::make_optional(std::make_pair(std::string("Я"), true)));
  for (const char* text :
       {"Re: budget", "Subject: budget", "Client:budget", "The Client From The North Office: hi",
        "Client (PM): hi", "Client:", "no colon here", ": hi", "TL;DR: x"}) {
    EXPECT_EQ(FollowupParty::senderPrefix(text), std::nullopt) << text;
  }
  EXPECT_EQ(FollowupParty::directionFromRawValue("forPerson"), Direction::forPerson);
  EXPECT_EQ(FollowupParty::directionFromRawValue("for_person"), std::nullopt);
}

}  // namespace
}  // namespace tavrel::memory
