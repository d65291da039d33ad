#include "memory/followups/followup_text_tests.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/local_time.h"

namespace tavrel::memory {
namespace {

TEST(FollowupTextTests, StrippingBullets) {
  struct Case {
    const char* text;
    const char* stripped;
  } cases[] = {
      {"\u2022 \u2610 1. call the bank", "call the bank"},
      {"  - * \u2713 pay rent ", "pay rent"},
      {"1.5 hours", "1.5 hours"},
      {"123. x", "123. x"},
      {"12) call", "call"},
      {"3.", "3."},
      {"3.call", "3.call"},
      {"1. 2. twice", "2. twice"},
      {"\u2022", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FollowupAdmission::strippingBullet(c.text), c.stripped);
}

TEST(FollowupTextTests, Fragments) {
  const std::string long159 = "Call " + std::string(149, 'x') + " back";
  struct Case {
    std::string text;
    bool fragment;
  } cases[] = {
      {"", true},
      {" \u2022 ", true},
      {", and then", true},
      {"(3 items) left", true},
      {"(see above) call Ann", false},
      {"Agenda:", true},
      {"Send the numbers to", true},
      {"Send the numbers to.", false},
      {"Send the numbers \u2019to\u2019", false},
      {"Send Ann the numbers", false},
      {long159, false},
      {long159 + "x", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FollowupAdmission::isFragment(c.text), c.fragment) << c.text;
}

TEST(FollowupTextTests, ListRows) {
  struct Case {
    const char* text;
    bool position;
    bool row;
  } cases[] = {
      {"Pay rent, 3 of 12", true, true},           {"Pay rent, 3 of twelve", false, false},
      {"Pay rent, 3 of 12 items", false, false},   {"Pay rent, +3 of -12", true, true},
      {"first\nPay rent,  7 OF 9", false, true},   {"Pay rent, completed task, Home", false, true},
      {"Lunch?, received in Family", false, true}, {"Lunch?, received from Ann", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FollowupAdmission::hasTrailingPosition(c.text), c.position) << c.text;
    EXPECT_EQ(FollowupAdmission::looksLikeListRow(c.text), c.row) << c.text;
  }
}

TEST(FollowupTextTests, Deadlines) {
  // Tuesday 2026-03-10 15:00 UTC.
  const int64_t created =
      static_cast<int64_t>(*platform::parseTimeText("2026-03-10 15:00", "yyyy-MM-dd HH:mm", "UTC"));
  struct Case {
    const char* text;
    std::optional<std::string> hint;
    bool deadline;
  } cases[] = {
      {"send the report tomorrow", std::nullopt, false},
      {"send the report by tomorrow", std::nullopt, true},
      {"send the report by tomorrow", std::string("  "), true},
      {"send the report", std::string("friday"), true},
      {"send the report", std::string("last friday"), false},
      {"the invoice is due", std::nullopt, false},
      {"due 2026-03-01", std::nullopt, false},
      {"cut-off is march 20", std::nullopt, true},
      {"no later than friday", std::nullopt, true},
      {"Must reply in 2 days", std::nullopt, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FollowupAdmission::hasDeadline(c.text, c.hint, created), c.deadline) << c.text;
  }
}

TEST(FollowupTextTests, NarrationStateAndReports) {
  EXPECT_TRUE(FollowupAdmission::isNarration("Running the test suite", false));
  EXPECT_TRUE(FollowupAdmission::isNarration("- I couldn\u2019t open the file", false));
  EXPECT_TRUE(FollowupAdmission::isNarration("Network down, try again", false));
  EXPECT_FALSE(FollowupAdmission::isNarration("I'll send the deck", false));
  EXPECT_TRUE(FollowupAdmission::isNarration("I'll send the deck", true));

  struct Case {
    const char* text;
    bool state;
  } states[] = {
      {"The page shows three invoices", true},
      {"The report from finance shows a gap", true},
      {"The invoice shows a due date", false},
      {"The invoice from the vendor shows friday", false},
      {"The one two three four five six shows", false},
      {"The one two three four five shows", true},
      {"Send the page", false},
      {"", false},
  };
  for (const Case& c : states)
    EXPECT_EQ(FollowupAdmission::isStateDescription(c.text), c.state) << c.text;

  for (const char* id : {"follow_up", "a_b_c"})
    EXPECT_TRUE(FollowupAdmission::isSnakeIdentifier(id));
  for (const char* id : {"_private", "a__b", "snake_case2", "Snake_case", "plain", "a_", ""})
    EXPECT_FALSE(FollowupAdmission::isSnakeIdentifier(id)) << id;
  EXPECT_TRUE(FollowupAdmission::isToolReport("Called memory_select. and got 3 rows"));
  EXPECT_TRUE(FollowupAdmission::isToolReport("missing (user_id)"));
  EXPECT_TRUE(FollowupAdmission::isToolReport("set\u00A0max_rows"));
  EXPECT_FALSE(FollowupAdmission::isToolReport("set user-id"));
  EXPECT_FALSE(FollowupAdmission::isToolReport("path/to_file"));

  EXPECT_TRUE(FollowupAdmission::isGeneric("Do it"));
  EXPECT_TRUE(FollowupAdmission::isGeneric("\u2022 "));
  EXPECT_TRUE(FollowupAdmission::isGeneric("Let's get it done!"));
  EXPECT_FALSE(FollowupAdmission::isGeneric("Do it today"));
}

}  // namespace
}  // namespace tavrel::memory
