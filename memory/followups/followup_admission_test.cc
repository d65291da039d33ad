#include "memory/followups/followup_admission.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/local_time.h"
#include "store/memory/memory_test_support.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::memory {
namespace {

namespace FA = FollowupAdmission;
using FA::Refusal;
using store::SessionKind;

// Tuesday 2026-03-10 15:00 UTC.
constexpr int64_t kCreated = 1'773'154'800'000;

FA::Context seen(std::string text, std::optional<FollowupSource> source = std::nullopt) {
  FA::Context c;
  c.text = std::move(text);
  c.source = source;
  c.witnessed = true;
  c.createdAt = kCreated;
  return c;
}

template <typename Change>
FA::Context with(FA::Context c, Change change) {
  change(c);
  return c;
}

TEST(FollowupAdmission, RefusalsInDecisionOrder) {
  struct Case {
    const char* name;
    FA::Context context;
    std::optional<Refusal> refusal;
  } cases[] = {
      {"blank beats everything",
       with(seen(" \n\t ", FollowupSource::taskList), [](auto& c) { c.owner = "agent"; }),
       Refusal::empty},
      {"agent owner beats the window",
       with(seen("Send the deck", FollowupSource::taskList), [](auto& c) { c.owner = " AGENT "; }),
       Refusal::agentStep},
      {"window class beats witnessing",
       with(seen("Send the deck", FollowupSource::taskList), [](auto& c) { c.witnessed = false; }),
       Refusal::listApp},
      {"unwitnessed", with(seen("Send the deck"), [](auto& c) { c.witnessed = false; }),
       Refusal::unwitnessed},
      {"assistant", seen("Send the deck", FollowupSource::assistant), Refusal::agentWindow},
      {"developer", seen("Send the deck", FollowupSource::developer), Refusal::developerTool},
      {"tavrel", seen("Send the deck", FollowupSource::tavrel), Refusal::tavrelWindow},
      {"system", seen("Send the deck", FollowupSource::system), Refusal::systemWindow},
      {"media", seen("Send the deck", FollowupSource::media), Refusal::media},
      {"task list", seen("Send the deck", FollowupSource::taskList), Refusal::listApp},
      {"calendar", seen("Send the deck", FollowupSource::calendar), Refusal::calendarApp},
      {"not in a message beats the fragment test",
       with(seen("Send the numbers to", FollowupSource::conversation),
            [](auto& c) { c.inMessage = false; }),
       Refusal::notAMessage},
      {"not in the note",
       with(seen("Send the deck", FollowupSource::notes), [](auto& c) { c.inNote = false; }),
       Refusal::notInNote},
      {"past entry beats journal",
       with(seen("Today will be a good day", FollowupSource::notes),
            [](auto& c) { c.pastEntry = true; }),
       Refusal::pastEntry},
      {"journal", seen("Today will be a good day", FollowupSource::notes), Refusal::journal},
      {"journal outside notes is no refusal",
       seen("Today will be a good day", FollowupSource::conversation), std::nullopt},
      {"outgoing acknowledgment", seen("Your message, got it, will do, 09:15, sent to Landlord"),
       Refusal::nothingToDo},
      {"incoming acknowledgment goes on", seen("Message, ok sure thanks, received from Landlord"),
       std::nullopt},
      {"time stamp", seen("March 3rd, 2025 at 10:15 am"), Refusal::nothingToDo},
      {"count label", seen("Inbox, 12 unread"), Refusal::listRow},
      {"fragment", seen("Send the numbers to"), Refusal::fragment},
      {"list view", with(seen("Send the deck"), [](auto& c) { c.evidenceIsListView = true; }),
       Refusal::listRow},
      {"list row", seen("Pay rent, 3 of 12"), Refusal::listRow},
      {"group row without a deadline", seen("Message from Ann, send the slides, received in Team"),
       Refusal::listRow},
      {"group row with a deadline",
       seen("Message from Ann, send the slides by tomorrow, received in Team"), std::nullopt},
      {"one-to-one row", seen("Message from Ann, send the slides, received from Ann"),
       std::nullopt},
      {"narration", seen("Running the migration now"), Refusal::narration},
      {"agent narration in a screen session", seen("I'll send the deck"), std::nullopt},
      {"agent narration in an agent session",
       with(seen("I'll send the deck"), [](auto& c) { c.sessionKind = SessionKind::agent; }),
       Refusal::narration},
      {"state description", seen("The page shows three invoices"), Refusal::stateDescription},
      {"tool report", seen("Check the memory_select output"), Refusal::toolReport},
      {"generic", seen("Do it"), Refusal::nothingToDo},
      {"no window class", seen("Send the report tomorrow"), std::nullopt},
      {"page without a deadline", seen("Send the report tomorrow", FollowupSource::page),
       Refusal::noDeadline},
      {"page with a deadline", seen("Send the report by tomorrow", FollowupSource::page),
       std::nullopt},
      {"page with a hint",
       with(seen("Send the report", FollowupSource::page), [](auto& c) { c.dueHint = "friday"; }),
       std::nullopt},
      {"page with a past deadline", seen("Send the report by 2026-03-01", FollowupSource::page),
       Refusal::noDeadline},
      {"conversation", seen("Send the report", FollowupSource::conversation), std::nullopt},
  };
  for (const auto& c : cases) {
    const FA::Verdict verdict = FA::decide(c.context);
    EXPECT_EQ(verdict.refusal, c.refusal)
        << c.name << ": got " << (verdict.refusal ? FA::rawValue(*verdict.refusal) : "admitted");
    EXPECT_NE(verdict.refusal, Refusal::typedOver);
  }
}

TEST(FollowupAdmission, WireNames) {
  ASSERT_EQ(FA::allRefusals.size(), 22u);
  EXPECT_EQ(FA::rawValue(Refusal::notAMessage), "not_a_message");
  EXPECT_EQ(FA::rawValue(Refusal::noDeadline), "no_deadline");
  for (Refusal r : FA::allRefusals) EXPECT_EQ(FA::refusalFromRawValue(FA::rawValue(r)), r);
  EXPECT_EQ(FA::refusalFromRawValue("notAMessage"), std::nullopt);
  // Each window class that admits nothing names a refusal.
  for (FollowupSource source : FollowupSource::allCases()) {
    if (source.refusesTasks()) {
      EXPECT_TRUE(FA::refusalFromRawValue(source.admission().reason)) << source.rawValue();
    }
  }
}

store::SnapshotRecord window(std::string bundle, std::string text) {
  store::SnapshotRecord s;
  s.id = 7;
  s.appBundleID = std::move(bundle);
  s.text = std::move(text);
  s.capturedAt = kCreated;
  s.lastSeenAt = kCreated;
  return s;
}

TEST(FollowupAdmission, ContextsFromSnapshots) {
  const platform::ZoneCalendar utc("UTC");
  auto build = [&](const std::string& text, const store::SnapshotRecord& snap) {
    return FA::context(text, std::nullopt, snap, SessionKind::screen, std::nullopt, kCreated,
                       std::nullopt, &utc);
  };
  // Witnessed by the whole quote in any case, or by its first 24 characters.
  const auto mail =
      window("com.apple.mail", "Hi!\nPLEASE SEND THE SIGNED CONTRACT back by Friday, thanks");
  EXPECT_TRUE(build("please send the signed contract", mail).witnessed);
  EXPECT_TRUE(build("Please send the signed contract to Ann today", mail).witnessed);
  EXPECT_FALSE(build("Call the bank", mail).witnessed);
  EXPECT_EQ(build("Call the bank", mail).source, FollowupSource::conversation);
  EXPECT_EQ(build("Call the bank", mail).inMessage, std::nullopt);

  // A messenger window that shows rows: in a message, in the field being typed, or outside.
  auto chat = window("net.whatsapp.WhatsApp",
                     "Chats\nMessage from Ann\nsend the deck\n10:42, received from Ann");
  EXPECT_EQ(build("send the deck", chat).inMessage, true);
  EXPECT_EQ(build("Chats", chat).inMessage, false);
  chat.focusedValue = "I will call the bank";
  EXPECT_EQ(build("call the bank", chat).inMessage, true);

  // Notes: a line under a past date heading is a past entry; a list view; a folder header.
  const auto notes = window("com.apple.Notes", "March 3\nCall the bank\nMarch 10\nBuy milk");
  EXPECT_EQ(build("Call the bank", notes).pastEntry, true);
  EXPECT_EQ(build("Buy milk", notes).pastEntry, false);
  EXPECT_EQ(FA::decide(build("Call the bank", notes)).refusal, Refusal::pastEntry);
  auto header = window("com.apple.Notes", "Work\n3 notes\nCall the bank");
  header.windowTitle = "Work \u2014 Notes";
  EXPECT_EQ(build("Work", header).inNote, false);
  EXPECT_EQ(build("Call the bank", header).inNote, std::nullopt);
  header.focusedValue = "Call the bank tomorrow\nBuy milk";
  EXPECT_EQ(build("Call the bank tomorrow", header).inNote, true);
  EXPECT_EQ(build("Sell the car", header).inNote, false);
  EXPECT_TRUE(build("x", window("com.apple.finder", "x")).evidenceIsListView);

  // Without a snapshot only the text rules apply.
  const FA::Context bare = FA::context("Call the bank", "me", std::nullopt, SessionKind::agent,
                                       std::nullopt, kCreated, std::nullopt);
  EXPECT_FALSE(bare.witnessed);
  EXPECT_EQ(bare.source, std::nullopt);
  EXPECT_FALSE(bare.evidenceIsListView);
}

TEST(FollowupAdmission, AdmitsStoredTexts) {
  store::memtest::FileStore file;
  auto snapshotIn = [&](const char* bundle, const char* text) {
    return store::insertSnapshot(
        *file,
        store::SnapshotRecord::make(
            {.capturedAt = kCreated, .appBundleID = bundle, .appName = "App", .text = text}));
  };
  const int64_t terminal = snapshotIn("com.apple.Terminal", "send the deck to Ann");
  const int64_t mail = snapshotIn("com.apple.mail", "whatever the window shows");
  EXPECT_FALSE(FA::admits("Send the deck to Ann", std::nullopt, terminal, *file));
  EXPECT_TRUE(FA::admits("Send the deck to Ann", std::nullopt, mail, *file));
  EXPECT_FALSE(FA::admits("Send the deck to", std::nullopt, mail, *file));
  // No such snapshot: the text alone decides, witnessed.
  EXPECT_TRUE(FA::admits("Send the deck to Ann", std::nullopt, 999'999, *file));
  EXPECT_FALSE(FA::admits("Send the deck to Ann", "agent", 999'999, *file));
}

}  // namespace
}  // namespace tavrel::memory
