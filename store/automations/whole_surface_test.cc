#include "store/automations/whole_surface.h"

#include <gtest/gtest.h>

namespace tavrel::store {
namespace {

TEST(WholeSurface, FindsNamesAsWholeWordsIgnoringCaseAndDiacritics) {
  struct Case {
    const char* surface;
    const char* text;
    bool found;
  };
  for (const Case& c : {
           Case{"   ", "   ", false},
           Case{"", "anything", false},
           Case{"cat", "cat's bowl", true},
           Case{"cat", "(CAT)", true},
           Case{"cat", "my_cat", true},
           Case{"cat", "cats", false},
           Case{"cat", "concat", false},
           Case{"cat", "concat, cat", true},
           Case{"cafe", "Café", true},
           Case{"Zoë", "met zoe today", true},
           Case{"r2", "r23", false},
           Case{" Atlas\n", "Met the Atlas team.", true},
           Case{"Atlas", "Atlases", false},
           Case{"e", "e\u0301", true},  // the accent belongs to the character
           Case{"Ana", "Anaïs and ana", true},
           Case{"Ana", "Anaïs", false},
       }) {
    EXPECT_EQ(containsWholeSurface(c.surface, c.text), c.found)
        << '"' << c.surface << "\" in \"" << c.text << '"';
  }
}

TEST(WholeSurface, WordCharacters) {
  for (const char* yes : {"a", "Ж", "7", "\u0663", "e\u0301", "中"}) {
    EXPECT_TRUE(isWordCharacter(yes)) << yes;
  }
  for (const char* no : {" ", "_", "-", "'", "€", "\n"}) EXPECT_FALSE(isWordCharacter(no)) << no;
}

}  // namespace
}  // namespace tavrel::store
