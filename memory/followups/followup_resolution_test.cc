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
