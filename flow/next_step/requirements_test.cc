#include "flow/next_step/requirements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel::flow {
namespace {

std::vector<std::string> spanTexts(const std::string& request) {
  std::vector<std::string> out;
  for (const RequirementSpan& span : RequirementSplitter::split(request)) {
    out.push_back(span.text(request).value_or("<none>"));
  }
  return out;
}

TEST(RequirementSplitter, SplitsBulletsSentencesAndFences) {
  struct Case {
    std::string request;
    std::vector<std::string> spans;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {" \n\t\r\n", {}},
      {"---\n...\n!?", {}},
      {"Fix the login page. Then add tests!", {"Fix the login page.", "Then add tests!"}},
      {"- Update the README. Make it short.", {"- Update the README. Make it short."}},
      {"2) Run the linter\n12. Ship it", {"2) Run the linter", "12. Ship it"}},
      {"1234. Something", {"1234.", "Something"}},
      // Number characters beyond 0-9 count: Arabic-Indic digits and a Roman numeral.
      {"\u0661\u0662) first\n\u2163. fourth", {"\u0661\u0662) first", "\u2163. fourth"}},
      {"Set the timeout to 2.5 seconds.", {"Set the timeout to 2.5 seconds."}},
      {"Really?! Yes... ok", {"Really?!", "Yes...", "ok"}},
      {"• bullet one\n\u2013 dash two\n\u2014 em three",
       {"• bullet one", "\u2013 dash two", "\u2014 em three"}},
      {"Run it:\n  ```sh\nmake test\n```\nThen stop.",
       {"Run it:", "```sh\nmake test\n```\n", "Then stop."}},
      {"Open.\n```\nnever closed\n", {"Open.", "```\nnever closed\n"}},
  };
  for (const Case& c : cases) EXPECT_EQ(spanTexts(c.request), c.spans) << c.request;
}

TEST(RequirementSplitter, OffsetsCountBytes) {
  const std::string request = "\u00DCn\u00EFcode first. Then this.";
  std::vector<RequirementSpan> spans = RequirementSplitter::split(request);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0], (RequirementSpan{1, 0, 16}));
  EXPECT_EQ(spans[1], (RequirementSpan{2, 17, 10}));
}

TEST(RequirementSplitter, FortyFifthSentenceFoldsIntoTheFortiethSpan) {
  std::string request;
  for (int i = 1; i <= 45; ++i) request += "Item " + std::to_string(i) + ". ";
  std::vector<RequirementSpan> spans = RequirementSplitter::split(request);
  ASSERT_EQ(spans.size(), 40u);
  EXPECT_EQ(spans[38].text(request), "Item 39.");
  EXPECT_EQ(spans[39].offset, spans[38].offset + spans[38].length);
  EXPECT_EQ(spans[39].offset + spans[39].length, static_cast<int64_t>(request.size()));
  EXPECT_EQ(spans[39].text(request), " Item 40. Item 41. Item 42. Item 43. Item 44. Item 45. ");
  EXPECT_EQ(spans[39].id, 40);
}

TEST(RequirementSpan, TextOfRangesPastOrInsideCharacters) {
  const std::string request = "a\u00E9b";  // 'a', 2-byte é, 'b'
  EXPECT_EQ((RequirementSpan{1, 0, 2}).text(request), "a\uFFFD");
  EXPECT_EQ((RequirementSpan{1, 2, 2}).text(request), "\uFFFDb");
  EXPECT_EQ((RequirementSpan{1, 0, 4}).text(request), request);
  EXPECT_EQ((RequirementSpan{1, 1, 4}).text(request), std::nullopt);
  EXPECT_EQ((RequirementSpan{1, -1, 1}).text(request), std::nullopt);
  EXPECT_EQ((RequirementSpan{1, 0, -1}).text(request), std::nullopt);
  EXPECT_EQ((RequirementSpan{1, INT64_MAX, 1}).text(request), std::nullopt);
  EXPECT_EQ((RequirementSpan{1, 1, INT64_MAX}).text(request), std::nullopt);
}

TEST(RequirementSplitter, PiecesOnTheirOwn) {
  EXPECT_EQ(RequirementSplitter::lineRanges(""), std::vector<ByteRange>{});
  EXPECT_EQ(RequirementSplitter::lineRanges("a\n\nbc"),
            (std::vector<ByteRange>{{0, 2}, {2, 1}, {3, 2}}));
  EXPECT_EQ(RequirementSplitter::trimmedRange(" \t x \r\n", {0, 7}), (ByteRange{3, 1}));
  EXPECT_EQ(RequirementSplitter::trimmedRange("   ", {0, 3}).length, 0);
  EXPECT_FALSE(RequirementSplitter::isBullet("-x"));
  EXPECT_FALSE(RequirementSplitter::isBullet(". x"));
  EXPECT_TRUE(RequirementSplitter::isBullet("999) x"));
}

TEST(FlowByteSpan, FirstIndex) {
  EXPECT_EQ(FlowByteSpan::firstIndex("", "abc"), std::nullopt);
  EXPECT_EQ(FlowByteSpan::firstIndex("abc", "abc"), 0);
  EXPECT_EQ(FlowByteSpan::firstIndex("abcd", "abc"), std::nullopt);
  EXPECT_EQ(FlowByteSpan::firstIndex("b", "abcb"), 1);
  EXPECT_EQ(FlowByteSpan::firstIndex("B", "abc"), std::nullopt);
}

}  // namespace
}  // namespace tavrel::flow
