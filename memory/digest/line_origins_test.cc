#include "memory/digest/line_origins.h"

#include <gtest/gtest.h>

#include "memory/digest/chat_rows.h"

namespace tavrel::memory {
namespace {

store::SnapshotRecord window(std::string app, std::optional<std::string> url = {},
                             std::optional<std::string> focused = {}) {
  return store::SnapshotRecord::make({.id = 1,
                                      .appBundleID = std::move(app),
                                      .url = std::move(url),
                                      .text = "",
                                      .focusedValue = std::move(focused)});
}

TEST(OriginTracker, ScreenSessionSpeakersInAndOutOfChats) {
  const LineContext context{store::SessionKind::screen, {"  Mira Lind "}};
  OriginTracker chat(window("com.tinyspeck.slackmacgap"), context);
  EXPECT_EQ(chat.origin("MIRA LIND: shipped it"), LineOrigin::person);
  EXPECT_EQ(chat.origin("you: on my way"), LineOrigin::person);
  EXPECT_EQ(chat.origin("Я: скоро буду"), LineOrigin::person);
  EXPECT_EQ(chat.origin("Oskar: shipped it"), LineOrigin::counterpart);
  EXPECT_EQ(chat.speakerLabels().back(), "mira lind:");

  OriginTracker page(window("com.apple.Safari", "https://example.com"), context);
  EXPECT_EQ(page.origin("Mira Lind: shipped it"), LineOrigin::app);
  EXPECT_EQ(page.origin("Oskar: shipped it"), LineOrigin::app);

  OriginTracker webChat(window("com.apple.Safari", "https://APP.SLACK.COM/client/T1"), context);
  EXPECT_EQ(webChat.origin("Oskar: hi"), LineOrigin::counterpart);
  // The domain alone does not make a chat.
  store::SnapshotRecord byDomain = window("com.apple.Safari");
  byDomain.domain = "app.slack.com";
  EXPECT_FALSE(OriginTracker::isChat(byDomain));
}

TEST(OriginTracker, TypedTextOfEightCharactersIsThePersons) {
  const LineContext context{};
  OriginTracker editor(window("com.apple.Notes", {}, "draft: call the bank tomorrow"), context);
  EXPECT_EQ(editor.origin("call the bank"), LineOrigin::person);
  EXPECT_EQ(editor.origin("call th"), LineOrigin::app);  // 7 characters
  OriginTracker chat(window("com.apple.MobileSMS", {}, "see you at noon"), context);
  EXPECT_EQ(chat.origin("see you at noon"), LineOrigin::person);
  EXPECT_EQ(chat.origin("noon"), LineOrigin::counterpart);
}

TEST(OriginTracker, AgentTranscript) {
  OriginTracker t(window("com.apple.Terminal"), LineContext{store::SessionKind::agent, {}});
  EXPECT_EQ(t.origin("plain output before any mark"), LineOrigin::agent);
  EXPECT_EQ(t.origin("❯ fix the parser"), LineOrigin::person);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(t.origin("more of the prompt"), LineOrigin::person) << i;
  EXPECT_EQ(t.origin("ninth line is output"), LineOrigin::app);
  EXPECT_EQ(t.origin("still output"), LineOrigin::app);
  EXPECT_EQ(t.origin("⏺ I will look at the parser"), LineOrigin::agent);
  EXPECT_EQ(t.origin("12  int main() {"), LineOrigin::app);  // numbered code
  EXPECT_EQ(t.current(), LineOrigin::agent);                 // unchanged by code
  EXPECT_EQ(t.origin("and then the tests"), LineOrigin::agent);
  EXPECT_EQ(t.origin("⎿ Read 3 files"), LineOrigin::app);
  EXPECT_EQ(t.origin("$ make"), LineOrigin::person);
}

TEST(OriginTracker, NumberedCode) {
  struct Case {
    const char* line;
    bool numbered;
  } cases[] = {
      {"12  x = 1", true},      {"1\tfoo()", true},       {"12345 abc", true},
      {"123456 abc", false},    {"2024", false},          {"12 ab", false},  // 5 chars, not > 2+3
      {"12 abc", true},         {"a12 abc", false},       {"", false},
      {"٣ arabic digit", true}, {"12:30 meeting", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OriginTracker::isNumberedCode(c.line), c.numbered) << c.line;
}

TEST(ChatRowTracker, PlacesRowsAndTheirSides) {
  ChatRowTracker t;
  EXPECT_EQ(t.place("Inbox"), std::nullopt);
  EXPECT_EQ(t.place("Your message, on my way"), std::optional<bool>(true));
  EXPECT_EQ(t.place("10:42, sent to Mira"), std::optional<bool>(true));
  EXPECT_EQ(t.place("after the tail"), std::nullopt);
  EXPECT_EQ(t.place("PHOTO FROM Mira, look"), std::optional<bool>(false));
  EXPECT_EQ(t.place("message from Oskar, new row"), std::optional<bool>(false));
  EXPECT_EQ(t.place("Message, one line row, received from Oskar"), std::optional<bool>(false));
  EXPECT_EQ(t.outgoing(), std::nullopt);  // an opener with a tail is a row of one line

  ChatRowTracker endless;
  EXPECT_TRUE(endless.place("message from Oskar, start").has_value());
  for (int i = 2; i <= 79; ++i) ASSERT_TRUE(endless.place("more").has_value()) << i;
  EXPECT_EQ(endless.place("line 80"), std::optional<bool>(false));
  EXPECT_EQ(endless.place("line 81"), std::nullopt);
}

constexpr const char* kWindow =
    "Chats\n"
    "Message from Mira, can you send the deck?\n"
    "it is for Friday\n"
    "10:42, received from Mira\n"
    "Your message, will do!, 10:45, sent to Mira\n"
    "Message from Mira, thanks, received from Mira\n";

TEST(ChatRowTracker, MessagesRepliesAndBlocks) {
  const auto rows = ChatRowTracker::messages(kWindow);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].first,
            "Message from Mira, can you send the deck?\nit is for Friday\n10:42, received from "
            "Mira");
  EXPECT_FALSE(rows[0].second);
  EXPECT_TRUE(rows[1].second);

  const auto reply = ChatRowTracker::reply("it is for Friday", kWindow);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->first, "Your message, will do!, 10:45, sent to Mira");
  EXPECT_TRUE(reply->second);
  EXPECT_EQ(ChatRowTracker::reply("Message from Mira, thanks", kWindow), std::nullopt);  // last
  EXPECT_EQ(ChatRowTracker::reply("nowhere", kWindow), std::nullopt);

  EXPECT_EQ(ChatRowTracker::messageBlock("it is for Friday\nsecond line", kWindow), rows[0].first);
  EXPECT_EQ(ChatRowTracker::messageBlock("Message from Mira, can you", kWindow), rows[0].first);
  EXPECT_EQ(ChatRowTracker::messageBlock("Chats", kWindow), std::nullopt);
  EXPECT_EQ(ChatRowTracker::messageBlock("", kWindow), std::nullopt);
  // A row without a tail at the end of the text is still the block.
  EXPECT_EQ(ChatRowTracker::messageBlock("half", "Message from A, x\nhalf\nrow"),
            "Message from A, x\nhalf\nrow");

  EXPECT_TRUE(ChatRowTracker::recognizes("header\n   voice message from Mira, x"));
  EXPECT_FALSE(ChatRowTracker::recognizes("header\nmessages"));
  EXPECT_EQ(ChatRowTracker::firstLine("\n  \nsecond"), std::nullopt);
  EXPECT_EQ(ChatRowTracker::firstLine("\n  first \nsecond"), "first");
}

TEST(ChatRowTracker, WrappedWindows) {
  EXPECT_TRUE(ChatRowTracker::isWrapped("desktop.WhatsApp", std::nullopt, std::nullopt));
  EXPECT_TRUE(ChatRowTracker::isWrapped("com.apple.Safari", "https://WEB.WHATSAPP.COM/", {}));
  EXPECT_TRUE(ChatRowTracker::isWrapped("com.apple.Safari", std::nullopt, "web.whatsapp.com"));
  EXPECT_FALSE(ChatRowTracker::isWrapped("com.apple.Safari", "https://example.com",
                                         "web.whatsapp.com"));  // the URL decides
}

TEST(ChatRowTracker, Agreements) {
  struct Case {
    const char* text;
    bool agrees;
  } cases[] = {
      {"Will do!", true},
      {"sounds good", false},
      {"ok ok ok ok ok ok", false},
      {"ok thanks", true},
      {"thanks", false},
      {"Got it, on it", true},
      {"Хорошо, спасибо", true},
      {"ok, see you at five", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ChatRowTracker::isAgreement(c.text), c.agrees) << c.text;
  EXPECT_EQ(ChatRowTracker::acknowledgmentWords("I'll do it — got it!"),
            (std::vector<std::string>{"i'll", "do", "it", "gotit"}));
}

TEST(ChatRow, ReadsRows) {
  struct Case {
    const char* text;
    std::optional<ChatRow> row;
  } cases[] = {
      {"Message, Can you send the deck?, 10:42, received from ~ Landlord.",
       ChatRow{"Can you send the deck?", false, false, "Landlord", std::nullopt}},
      {"Your message, On my way, 09:15, sent to Landlord",
       ChatRow{"On my way", false, true, "Landlord", std::nullopt}},
      {"Photo from Landlord, Look at this, received in Family",
       ChatRow{"Look at this", true, false, "Landlord", "Family"}},
      {"Your message, Done, sent in Family", ChatRow{"Done", true, true, std::nullopt, "Family"}},
      {"Message, hi, received from A, more, sent in Group",
       ChatRow{"hi, received from A, more", true, true, std::nullopt, "Group"}},
      {"Message, see you 10:42 AM, received from Mira",
       ChatRow{"see you 10:42 AM", false, false, "Mira", std::nullopt}},
      {"Message, see you, 10:42 AM, received from Mira",
       ChatRow{"see you, 10:42 AM", false, false, "Mira", std::nullopt}},
      {"Inbox\nMessage from Landlord, hi there, received in Family",
       ChatRow{"hi there", true, false, "Landlord", "Family"}},
      {"Message, , received from Mira", std::nullopt},
      {"no tail here", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ChatRow::read(c.text), c.row) << c.text;
  EXPECT_EQ(ChatRow::partyName("Maybe Landlord, +1 555"), "Landlord");
  EXPECT_EQ(ChatRow::partyName("~ Landlord..."), "Landlord");
  EXPECT_EQ(ChatRow::partyName(" , ,, "), std::nullopt);
  EXPECT_EQ(ChatRow::title("  first line \n\n second line "), "first line second line");
  EXPECT_EQ(ChatRow::title("Message, call\nthe bank, received from Mira"), "call the bank");
}

}  // namespace
}  // namespace tavrel::memory
