#include "memory/candidate_lines.h"

#include <gtest/gtest.h>

namespace tavrel::memory {
namespace {

TEST(CandidateLinesTest, SplitsAtLineBreaksAndBeforeScreenGlyphs) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string text;
    Lines lines;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"only blanks and breaks", " \t\n\r\n  \n\t", {}},
      {"plain lines trimmed", "  one\t\ntwo  ", {"one", "two"}},
      {"CRLF is one break", "a\r\nb\r\rc", {"a", "b", "c"}},
      {"every break",
       "a\x0B"
       "b\x0C"
       "c\xC2\x85"
       "d\xE2\x80\xA8"
       "e\xE2\x80\xA9"
       "f",
       {"a", "b", "c", "d", "e", "f"}},
      {"leading prompt marker stays", "\xE2\x9D\xAF make test", {"\xE2\x9D\xAF make test"}},
      {"bullet after a word cuts",
       "done \xE2\x8F\xBA Next step",
       {"done", "\xE2\x8F\xBA Next step"}},
      {"several cuts",
       "a \xE2\x94\x82 b \xE2\x94\x82 c",
       {"a", "\xE2\x94\x82 b", "\xE2\x94\x82 c"}},
      {"'> ' cuts, '>x' does not", "x > y and a>b", {"x", "> y and a>b"}},
      {"'$ ' cuts", "shell $ ls -la", {"shell", "$ ls -la"}},
      {"a bare '$' at the end does not", "costs 5$", {"costs 5$"}},
      {"duplicates kept", "same\nsame", {"same", "same"}},
      {"a glyph alone after a cut", "text \xE2\x9D\xAF", {"text", "\xE2\x9D\xAF"}},
      {"other E2 characters do not cut", "a \xE2\x80\x94 b", {"a \xE2\x80\x94 b"}},
      {"a truncated glyph at the end", std::string("ab \xE2\x9D"), {"ab \xE2\x9D"}},
  };
  for (const Case& c : cases) EXPECT_EQ(candidateLines(c.text), c.lines) << c.name;
}

}  // namespace
}  // namespace tavrel::memory
