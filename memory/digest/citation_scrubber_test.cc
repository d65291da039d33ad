#include "memory/digest/citation_scrubber.h"

#include <gtest/gtest.h>

namespace tavrel::memory {
namespace {

using CitationScrubber::Marker;

TEST(CitationScrubber, Scrub) {
  const CitationScrubber::Allowed snaps7{{Marker::snapshot, {7}}};
  struct Case {
    std::string_view text;
    CitationScrubber::Allowed allowed;
    std::string_view want;
    int64_t stripped;
  };
  const Case cases[] = {
      {"Met Bob [snap:7] and Ann [snap:8].", snaps7, "Met Bob [snap:7] and Ann.", 1},
      {"[snap:8] Hello", snaps7, " Hello", 1},
      {"x [snap:1] [snap:2] y", snaps7, "x y", 2},
      {"A [snap:9] B", snaps7, "A B", 1},
      {"See [session:99] then", snaps7, "See [session:99] then", 0},
      {"a [ snap : 7 ] b [ snap : 8 ] c", snaps7, "a [ snap : 7 ] b c", 1},
      {"a\t[snap:\t7\t] b", snaps7, "a\t[snap:\t7\t] b", 0},
      {"e [snap:] f [snap:abc] g [snap:1.5] h", snaps7, "e f g h", 3},
      {"[Snap:1] kept", snaps7, "[Snap:1] kept", 0},
      {"plus [snap:+7] minus [snap:-7]", {{Marker::snapshot, {-7}}}, "plus minus [snap:-7]", 1},
      {"huge [snap:9223372036854775808]", snaps7, "huge", 1},
      {"open [snap:8 and no close", snaps7, "open [snap:8 and no close", 0},
      {"[see [snap:9] here] x [snap:9]", snaps7, "[see [snap:9] here] x", 1},
      {"[link](http://x) [snap:7]", snaps7, "[link](http://x) [snap:7]", 0},
      {"line\n[snap:8] next", snaps7, "line\n next", 1},
      {"s [session:4] c [chronicle:2]",
       {{Marker::session, {4}}, {Marker::chronicle, {}}},
       "s [session:4] c",
       1},
      {"many [snap:1] [snap:2]", {}, "many [snap:1] [snap:2]", 0},
      {"", snaps7, "", 0},
      {"[:7] [snap:] [] [nothing]", snaps7, "[:7] [] [nothing]", 1},
  };
  for (const Case& c : cases) {
    CitationScrubber::Result r = CitationScrubber::scrub(c.text, c.allowed);
    EXPECT_EQ(r.text, c.want) << c.text;
    EXPECT_EQ(r.stripped, c.stripped) << c.text;
  }
}

TEST(CitationScrubber, Ids) {
  EXPECT_EQ(CitationScrubber::ids(Marker::session, "a [session:4] b [session: 2 ] c [session:4]"),
            (std::vector<int64_t>{4, 2}));
  EXPECT_EQ(CitationScrubber::ids(Marker::snapshot, "[ snap : 7 ] [snap:x] [snap:-3]"),
            (std::vector<int64_t>{-3}));
  EXPECT_EQ(CitationScrubber::ids(Marker::session, "[session:4\n] [session:5"),
            (std::vector<int64_t>{}));
  EXPECT_EQ(CitationScrubber::ids(Marker::chronicle, "[chronicle:1][chronicle:+2]"),
            (std::vector<int64_t>{1, 2}));
}

TEST(CitationScrubber, CitedID) {
  EXPECT_EQ(CitationScrubber::citedID("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(CitationScrubber::citedID("+0"), 0);
  for (std::string_view bad : {"", "+", "-", "+-1", "1 2", " 1", "0x1", "１"}) {
    EXPECT_EQ(CitationScrubber::citedID(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace tavrel::memory
