#include "memory/work/work_card.h"

#include <gtest/gtest.h>

namespace tavrel::memory {
namespace {

namespace WC = WorkCard;
using store::WorkCardCite;

WC::Source source(int64_t snapshot, std::string text = "text") {
  return {WorkCardCite::moment(snapshot), "Slack", 1'741'082'000'000, std::move(text)};
}

const WC::Verify kAlways = [](const std::string&, const std::vector<WC::Source>&) { return true; };

TEST(WorkCardTest, Checks) {
  std::vector<WC::Source> four = {source(1), source(2), source(3), source(4)};
  std::string longText(241, 'a');
  struct Case {
    const char* name;
    WC::Output output;
    std::variant<WC::Kept, WC::Refusal> want;
  };
  const Case cases[] = {
      {"cites in first order",
       {"Deck", "Send the deck.", {2, 2, 1}},
       WC::Kept{"Deck", "Send the deck.", {four[1], four[0]}}},
      {"a cite past the used sources", {"Deck", "Send it.", {5}}, WC::Refusal::uncited},
      {"no cites", {"Deck", "Send it.", {}}, WC::Refusal::uncited},
      {"long text, good title", {"Deck", longText, {1}}, WC::Kept{"Deck", "", {four[0]}}},
      {"long text, long title", {std::string(65, 't'), longText, {1}}, WC::Refusal::tooLong},
      {"three sentences, no title", {"", "One. Two. Three.", {1}}, WC::Refusal::tooManySentences},
      {"placeholder title dropped",
       {"Mail [PHONE]", "Call back.", {1}},
       WC::Kept{std::nullopt, "Call back.", {four[0]}}},
      {"both empty", {" \n", "  ", {1}}, WC::Refusal::empty},
      {"empty text without title", {"[EMAIL]", " ", {1}}, WC::Refusal::empty},
  };
  for (const Case& c : cases) EXPECT_EQ(WC::check(c.output, four, kAlways), c.want) << c.name;

  int titleChecks = 0;
  WC::Verify textOnly = [&](const std::string& s, const std::vector<WC::Source>&) {
    if (s == "Mail [PHONE]") ++titleChecks;
    return s != "Unsupported claim.";
  };
  EXPECT_EQ(WC::check({"Mail [PHONE]", "Unsupported claim.", {1}}, four, textOnly),
            (std::variant<WC::Kept, WC::Refusal>(WC::Refusal::unsupported)));
  EXPECT_EQ(titleChecks, 0);  // a title with a placeholder is never shown to the check
}

TEST(WorkCardTest, SentencesLanguageAndTitles) {
  EXPECT_EQ(WC::sentences("One. Two."), 2);
  EXPECT_EQ(WC::sentences("He said \u201CStop. Now.\u201D and left."), 1);
  EXPECT_EQ(WC::sentences(""), 1);
  EXPECT_EQ(WC::sentences("Upgrade to 3.5 today"), 1);
  EXPECT_EQ(WC::sentences("Really?! Yes\u2026 \u00ABOk.\u00BB"), 2);
  EXPECT_EQ(WC::language("12345"), "en");
  EXPECT_EQ(WC::language("abcdefgжзи"), "ru");
  EXPECT_EQ(WC::language("abcdefghжзи"), "en");
  EXPECT_EQ(WC::cleanTitle("\u201CSend the deck.\u201D\n"), "Send the deck");
  EXPECT_EQ(WC::cleanTitle("\"\""), "\"\"");
  EXPECT_EQ(WC::cleanTitle("\"a\""), "a");
  EXPECT_EQ(WC::cleanTitle("Line one\nline two..."), "Line one line two");
}

TEST(WorkCardTest, MaterialAndFingerprint) {
  WC::Input input;
  input.itemID = 7;
  input.title = "Send the deck";
  input.who = "Anna";
  input.kind = store::WorkOriginKind::asked;
  input.sources = {source(1, std::string(800, 'x')), source(2, "can you send the deck?")};
  EXPECT_EQ(WC::material(input, "UTC"),
            "Task: Send the deck\nFrom: Anna (they asked you)\nDue: no date\nSources:\n"
            "[1] Slack, Tue 4 Mar, 09:53 \u2014 " +
                std::string(750, 'x') +
                "\u2026\n"
                "[2] Slack, Tue 4 Mar, 09:53 \u2014 can you send the deck?");
  std::string rev = WC::evidenceRev(input, WC::policyVersion);
  EXPECT_EQ(rev.size(), 16u);
  WC::Input more = input;
  more.project = "Kestrel";
  more.who = "Bob";
  for (int i = 3; i <= 6; ++i) more.sources.push_back(source(i));
  more.sources[2] = source(3);
  more.sources[3] = source(4);
  WC::Input four = input;
  four.sources.push_back(source(3));
  four.sources.push_back(source(4));
  EXPECT_EQ(WC::evidenceRev(more, WC::policyVersion), WC::evidenceRev(four, WC::policyVersion));
  four.dueAt = 5;
  EXPECT_NE(WC::evidenceRev(four, WC::policyVersion), WC::evidenceRev(more, WC::policyVersion));
}

}  // namespace
}  // namespace tavrel::memory
