#include "memory/followups/followup_resolution.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrel::memory {
namespace {

namespace FR = FollowupResolution;
using store::FollowupKind;

store::FollowupSweepRow followup(std::string text, FollowupKind kind = FollowupKind::todo) {
  store::FollowupSweepRow row;
  row.id = 1;
  row.kind = kind;
  row.text = std::move(text);
  return row;
}

store::SnapshotRecord screen(std::optional<int64_t> id, std::string text) {
  store::SnapshotRecord s;
  s.id = id;
  s.appBundleID = "com.apple.mail";
  s.text = std::move(text);
  s.capturedAt = 5000;
  return s;
}

TEST(FollowupResolution, HandwrittenAnswers) {
  struct Case {
    const char* screen;
    bool answered;
  } cases[] = {
      {"Agenda\nWhen is the offsite \u270D\uFE0F \u2014 next Friday", true},
      {"When is the offsite \u270D\uFE0F - next Friday\r\nmore", true},
      {"When is the offsite \u270D\uFE0F \u2014 TBD!", false},
      {"When is the offsite \u270D\uFE0F \u2014 (pending)", false},
      {"When is the offsite \u270D\uFE0F \u2014", false},
      {"When is the offsite \u2014 next Friday", false},
      {"When is the offsite \u270D \u2014 next Friday", false},
      {"Where is the lunch \u270D\uFE0F \u2014 downstairs", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FR::hasHandwrittenAnswer("When is the offsite?", c.screen), c.answered) << c.screen;
  }
  // The asked part ends at the line's first dash.
  EXPECT_FALSE(FR::hasHandwrittenAnswer("Sign-off for launch?",
                                        "Sign-off for launch? \u270D\uFE0F \u2014 yes"));

  const auto own = screen(4, "When is the offsite \u270D\uFE0F \u2014 next Friday");
  FR::Cache cache;
  const auto verdict =
      FR::resolution(followup("When is the offsite?", FollowupKind::question), own, {}, cache);
  ASSERT_TRUE(verdict.has_value());
  EXPECT_EQ(verdict->reason, FR::Reason::answered);
  EXPECT_EQ(verdict->evidenceSnapshotID, 4);
  EXPECT_EQ(verdict->marker, std::nullopt);
  EXPECT_FALSE(
      FR::resolution(followup("When is the offsite?", FollowupKind::todo), own, {}, cache));
  EXPECT_FALSE(FR::resolution(followup("When is the offsite?", FollowupKind::question),
                              screen(std::nullopt, own.text), {}, cache));
}

TEST(FollowupResolution, MarksAndWordEnds) {
  struct Case {
    const char* text;
    std::vector<std::string> phrases;
  } cases[] = {
      {"Nevermindful of that", {"nevermind"}},
      {"I got items for you", {}},
      {"It was unreceived", {}},
      {"Parcel RECEIVED, thanks", {"received"}},
      {"No action required. Never mind.", {"no action required", "never mind"}},
      {"I haven't received the permit", {}},
      {"Not sure yet - received the permit", {"received"}},
      {"Ладно, забей", {"забей"}},
      {"Ладно, забе\u0438\u0306", {"забей"}},
      {"уже сделано и уже сделал", {"уже сделано", "уже сделал"}},
      {"no need anymores", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> phrases;
    const FR::Marks m = FR::marks(c.text);
    for (const FR::Hit& hit : m.hits) phrases.push_back(hit.phrase);
    EXPECT_EQ(phrases, c.phrases) << c.text;
    EXPECT_EQ(m.lower.empty(), m.hits.empty());
  }
  EXPECT_EQ(FR::compiledMarkers().size(), 43u);
  EXPECT_EQ(FR::anchor("забей"), "забе");
  EXPECT_EQ(FR::anchor("already taken care of"), "already ta");
  EXPECT_EQ(FR::anchor("got it"), "got it");
  EXPECT_EQ(FR::anchor(""), "");
  EXPECT_EQ(FR::normalizePlaceholder(" (Pending)! "), "pending");
  EXPECT_EQ(FR::distinctiveTerms("Renew the parking permit within 3 days, please"),
            (std::vector<std::string>{"renew", "parking", "permit"}));
  EXPECT_TRUE(FR::questionMatches("When is the offsite?", "the offsite, when"));
  EXPECT_FALSE(FR::questionMatches("When is it?", "When"));
  EXPECT_EQ(FR::clauseStart(20, "We could not - received it"), 14u);
  EXPECT_EQ(FR::clauseStart(20, "-received it at once, fine"), 0u);
}

TEST(FollowupResolution, LaterScreens) {
  const auto row = followup("Renew the parking permit");
  const std::string far(300, 'x');
  struct Case {
    const char* name;
    std::vector<store::SnapshotRecord> later;
    std::optional<int64_t> snapshot;
    std::optional<std::string> marker;
    std::optional<std::string> term;
  } cases[] = {
      {"near",
       {screen(10, "Permit office: already handled, see you")},
       10,
       "already handled",
       "permit"},
      {"too far",
       {screen(11, "Parking " + far + " already handled")},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"within 240",
       {screen(12, "Parking " + std::string(231, 'x') + " already handled")},
       12,
       "already handled",
       "parking"},
      {"one past 240",
       {screen(17, "Parking " + std::string(232, 'x') + " already handled")},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"first screen wins over marker order",
       {screen(13, "renew: got it"), screen(14, "renew: no action required")},
       13,
       "got it",
       "renew"},
      {"no id skipped",
       {screen(std::nullopt, "renew: got it"), screen(15, "nothing here")},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"not yet",
       {screen(16, "The permit? Haven't received it")},
       std::nullopt,
       std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    FR::Cache cache;
    const auto verdict = FR::resolution(row, std::nullopt, c.later, cache);
    EXPECT_EQ(verdict.has_value(), c.snapshot.has_value()) << c.name;
    if (verdict && c.snapshot) {
      EXPECT_EQ(verdict->evidenceSnapshotID, *c.snapshot) << c.name;
      EXPECT_EQ(verdict->marker, c.marker) << c.name;
      EXPECT_EQ(verdict->term, c.term) << c.name;
    }
  }
  // The cache holds each screen with an id once, empty marks included.
  FR::Cache cache;
  const std::vector<store::SnapshotRecord> later = {screen(std::nullopt, "renew: got it"),
                                                    screen(20, "quiet")};
  EXPECT_FALSE(FR::resolution(row, std::nullopt, later, cache));
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.at(20), FR::Marks{});
  cache[21] = FR::marks("parking: already done");
  EXPECT_EQ(FR::resolution(row, std::nullopt, {screen(21, "text no longer read")}, cache)->reason,
            FR::Reason::retracted);
  // Only stop words and short words: no terms, no verdict.
  EXPECT_FALSE(FR::resolution(followup("Do it for them"), std::nullopt,
                              {screen(22, "do it: got it")}, cache));
}

// The sweep's shared index of later screens gives, for every row, anchor and span, what the
// screen-by-screen search gives over the screens in that span.
TEST(FollowupResolution, LaterScreensAgreeWithTheScreenByScreenSearch) {
  const std::string far(300, '.');
  std::vector<store::SnapshotRecord> window;
  auto add = [&](std::optional<int64_t> id, std::string text, int64_t at) {
    store::SnapshotRecord s = screen(id, std::move(text));
    s.capturedAt = at;
    window.push_back(std::move(s));
  };
  add(40, "I have not received the contract yet", 1000);
  add(41, "received the contracts, thanks", 2000);
  add(42, "Parking " + far + " no action required", 3000);
  add(std::nullopt, "parking: already done", 3500);
  add(43, "Re: invoice\r\nNever mind the invoice, thanks", 4000);
  add(44,
      "\u0421\u0447\u0451\u0442? \u0423\u0436\u0435 \u0441\u0434\u0435\u043b\u0430\u043d\u043e, "
      "\u0441\u0447\u0451\u0442 \u043e\u0442\u043f\u0440\u0430\u0432\u043b\u0435\u043d",
      5000);
  add(45, "Cafe\u0301 menu: already handled", 6000);
  add(46, "We got it. The parking permit is renewed.", 7000);
  add(47, "Email memo \u2014 already taken care of; invoice too", 8000);
  add(48, "quiet screen about parking", 9000);

  std::vector<store::FollowupSweepRow> rows;
  for (const char* text :
       {"Renew the parking permit", "Pay the invoice",
        "\u041e\u043f\u043b\u0430\u0442\u0438\u0442\u044c \u0441\u0447\u0451\u0442",
        "Sign the contract", "Update the caf\u00e9 menu", "Send the email memo", "Call Bob",
        "Do it"}) {
    rows.push_back(followup(text));
    rows.back().id = static_cast<int64_t>(rows.size());
  }
  std::vector<std::string> texts;
  for (const auto& row : rows) texts.push_back(row.text);
  // One index over every row, one over a single row: the others are searched all the same.
  const FR::LaterScreens all(window, texts);
  const FR::LaterScreens one(window, {texts[0]});
  for (const auto& row : rows) {
    for (int64_t anchor : {0, 1500, 3000, 6500, 9000}) {
      for (int64_t span : {int64_t{86'400'000}, int64_t{2500}}) {
        std::vector<const store::SnapshotRecord*> later;
        for (const auto& s : window)
          if (s.capturedAt > anchor && s.capturedAt - anchor <= span) later.push_back(&s);
        FR::Cache cache;
        const auto expected = FR::resolutionOver(row, std::nullopt, later, cache);
        const std::string where =
            row.text + " @" + std::to_string(anchor) + "+" + std::to_string(span);
        EXPECT_EQ(all.resolution(row, std::nullopt, anchor, span), expected) << where;
        EXPECT_EQ(one.resolution(row, std::nullopt, anchor, span), expected) << where;
      }
    }
  }
  // Some of these settle, so the agreement above is not only on "nothing".
  EXPECT_TRUE(all.resolution(rows[0], std::nullopt, 0, 86'400'000));
  EXPECT_TRUE(all.resolution(rows[1], std::nullopt, 0, 86'400'000));
  EXPECT_TRUE(all.resolution(rows[4], std::nullopt, 0, 86'400'000));
  EXPECT_TRUE(all.resolution(rows[3], std::nullopt, 0, 86'400'000));
  // A question answered by hand on its own screen, as before.
  auto question = followup("When is the offsite?", FollowupKind::question);
  const auto own = screen(4, "When is the offsite \u270D\uFE0F \u2014 next Friday");
  FR::Cache cache;
  EXPECT_EQ(all.resolution(question, own, 0, 86'400'000),
            FR::resolutionOver(question, own, {}, cache));
}

TEST(FollowupResolution, EvidenceAndWhy) {
  auto own = screen(3, "x");
  own.url = "https://mail.example/thread/1";
  auto closing = screen(1234, "Уже сделал: permit");
  closing.url = own.url;
  closing.capturedAt = 9000;
  const FR::Verdict verdict{FR::Reason::fulfilled, 1234, closing, std::string("уже сделал"),
                            std::string("permit")};
  const store::WorkEvidenceDraft same = FR::evidence(verdict, 77, own, 10'000);
  EXPECT_EQ(same.workItemID, 77);
  EXPECT_EQ(same.evidenceClass, store::WorkEvidenceClass::laterMessage);
  EXPECT_EQ(same.evidenceRef, "resolution:fulfilled:1234");
  EXPECT_EQ(same.evidenceAt, 9000);
  EXPECT_EQ(same.snapshotID, 1234);
  EXPECT_EQ(same.rule, "fulfilled");
  EXPECT_EQ(same.why, "\"Уже сделал\" is in the same thread, next to \"permit\".");
  EXPECT_EQ(same.at, 10'000);
  own.url = "https://mail.example/thread/2";
  EXPECT_EQ(FR::evidence(verdict, 77, own, 10'000).evidenceClass,
            store::WorkEvidenceClass::laterMessageElsewhere);
  EXPECT_EQ(FR::evidence(verdict, 77, std::nullopt, 10'000).why,
            "\"Уже сделал\" is in another window, next to \"permit\".");
  // Without both URLs the window titles decide.
  own.url.reset();
  own.windowTitle = closing.windowTitle = "Thread";
  closing.url.reset();
  EXPECT_TRUE(FR::isOwnThread(
      FR::Verdict{FR::Reason::fulfilled, 1234, closing, std::nullopt, std::nullopt}, own));
  closing.url = "https://mail.example/thread/1";
  EXPECT_TRUE(FR::isOwnThread(
      FR::Verdict{FR::Reason::fulfilled, 1234, closing, std::nullopt, std::nullopt}, own));
  closing.windowTitle = "Other";
  EXPECT_FALSE(FR::isOwnThread(
      FR::Verdict{FR::Reason::fulfilled, 1234, closing, std::nullopt, std::nullopt}, own));
  const FR::Verdict answered{FR::Reason::answered, 3, own, std::nullopt, std::nullopt};
  EXPECT_EQ(FR::why(answered, true),
            "A handwritten answer is in the same thread, beside the question.");
}

}  // namespace
}  // namespace tavrel::memory
