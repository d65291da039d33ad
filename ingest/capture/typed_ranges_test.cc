#include "ingest/capture/typed_ranges.h"

#include <gtest/gtest.h>

namespace tavrel::ingest {
namespace {

using engine::PyStr;
using TypedImpl::Range;

TEST(TypedRangesTest, RangesAndReasons) {
  struct Case {
    std::optional<std::string> oldText;
    std::string newText;
    std::vector<Range> ranges;
    std::optional<std::string> reason;
    std::string region;
  };
  const std::vector<Case> cases = {
      {"", "hello world", {{0, 11}}, {}, "hello world"},
      {std::nullopt, "hello world", {{0, 11}}, {}, "hello world"},
      {"I like cats", "I like dogs", {{7, 11}}, {}, "dogs"},
      {"cat", "cats", {{0, 4}}, {}, "cats"},
      {"abc def", "abc", {}, "deleted", ""},
      {"abc", "abc   ", {}, "deleted", ""},
      {"The quick brown fox jumps", "Entirely different words here now", {}, "replaced", ""},
      {std::string(4001, 'x') + " a b c d",
       std::string(4001, 'y') + " a b c d",
       {},
       "replaced",
       ""},
      {"one two three four five six seven",
       "one two three four five six seven eight nine",
       {{33, 44}},
       {},
       "eight nine"},
      {"first line\nsecond",
       "first line\nsecond\n\n   third  \n\t fourth",
       {{17, 38}},
       {},
       "third\nfourth"},
  };
  for (const Case& c : cases) {
    std::optional<PyStr> oldText;
    if (c.oldText) oldText = PyStr(*c.oldText);
    TypedImpl::TypedRanges r = TypedImpl::typedRanges(oldText, PyStr(c.newText));
    EXPECT_EQ(r.ranges, c.ranges) << c.newText;
    EXPECT_EQ(r.reason, c.reason) << c.newText;
    EXPECT_EQ(TypedImpl::editRegion(oldText, PyStr(c.newText)).string(), c.region) << c.newText;
  }
}

TEST(TypedRangesTest, LinesAndLabels) {
  const PyStr text("  alpha \n\nbeta gamma\n   ");
  std::vector<TypedImpl::TouchedLine> lines = TypedImpl::touchedLines(text, 3, 15);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (TypedImpl::TouchedLine{PyStr("alpha"), 3, 8, PyStr("  alpha ")}));
  EXPECT_EQ(lines[1], (TypedImpl::TouchedLine{PyStr("beta gamma"), 0, 5, PyStr("beta gamma")}));
  EXPECT_TRUE(TypedImpl::touchedLines(text, 20, 24).empty());
  EXPECT_TRUE(TypedImpl::searchLabel().search("Search mail"));
  EXPECT_TRUE(TypedImpl::searchLabel().search("\xd0\x9f\xd0\xbe\xd0\xb8\xd1\x81\xd0\xba"));
  EXPECT_FALSE(TypedImpl::searchLabel().search("Subject"));
}

}  // namespace
}  // namespace tavrel::ingest
