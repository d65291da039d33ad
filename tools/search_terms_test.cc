#include "tools/search_terms.h"

#include <gtest/gtest.h>

namespace tavrel::tools {
namespace {

TEST(SearchTerms, WordsWithoutOperatorsOrSingleCharacters) {
  using Words = std::vector<std::string>;
  struct Case {
    const char* query;
    Words words;
  };
  const Case cases[] = {
      {"\"deploy\" (fix) OR a *b* NEAR x", {"deploy", "fix"}},
      {"or near", {}},
      {"Not aNd", {}},
      {"  budget\u3000review\n budget ", {"budget", "review", "budget"}},
      {"'caf\u00e9' \"\u00e9\u00e9\" \"\"", {"caf\u00e9", "\u00e9\u00e9"}},
      {"e\u0301x", {"e\u0301x"}},
      {"e\u0301", {}},  // one character
      {"it's (a)b", {"it's", "a)b"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SearchTerms::parse(c.query), c.words) << c.query;
}

}  // namespace
}  // namespace tavrel::tools
