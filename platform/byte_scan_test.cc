// The block scans against byte-at-a-time answers, with the byte that decides at every
// position of a few blocks and texts that end inside, at and just past a block.
#include "platform/byte_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrel::platform {
namespace {

// The byte-at-a-time caseless search the block search must agree with.
size_t slowFind(std::string_view s, std::string_view lower, size_t from) {
  const auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (size_t i = from; i + lower.size() <= s.size(); ++i) {
    size_t k = 0;
    while (k < lower.size() && low(s[i + k]) == lower[k]) ++k;
    if (k == lower.size()) return i;
  }
  return std::string_view::npos;
}

TEST(ByteScan, FindFirstOfAndIsASCIISeeTheByteAtEveryPosition) {
  for (size_t size = 0; size <= 50; ++size) {
    for (size_t at = 0; at <= size; ++at) {
      std::string s(size, 'x');
      if (at < size) s[at] = ',';
      if (at + 1 < size) s[at + 1] = '"';  // a later match never wins over an earlier one
      const char* end = s.data() + s.size();
      EXPECT_EQ(findFirstOf(s.data(), end, '"', ',', '\n', '\r') - s.data(),
                static_cast<ptrdiff_t>(at))
          << size << " " << at;
      EXPECT_EQ(findFirstOf(s.data(), end, '\n'), end);

      std::string high(size, 'a');
      if (at < size) high[at] = '\xC3';
      EXPECT_EQ(isASCII(high), at == size) << size << " " << at;
    }
  }
}

TEST(ByteScan, FindASCIICaselessAgreesWithTheByteAtATimeSearch) {
  struct Case {
    std::string_view lower;
    // What the text is made of around where the needle's variants are put.
    char filler;
  };
  // Letters match their capitals; other bytes match only themselves, also those one bit 0x20
  // away ('@' and '`', '[' and '{'), and bytes above 0x7F.
  const Case cases[] = {{"a", 'x'},
                        {"acme", 'a'},
                        {"vim", 'V'},
                        {"`", '@'},
                        {"{x", '['},
                        {"@", '`'},
                        {"\xC3\xA9", 'e'},
                        {"ab/cd", 'b'},
                        {"z", 'Z'},
                        {"aa", 'a'},
                        {"github.com/acme/", 'm'}};
  for (const Case& c : cases) {
    for (size_t size = 0; size <= 48; ++size) {
      for (size_t at = 0; at <= size; ++at) {
        std::string s(size, c.filler);
        std::string variant(c.lower);
        for (size_t k = 0; k < variant.size(); k += 2) {
          if (variant[k] >= 'a' && variant[k] <= 'z')
            variant[k] = static_cast<char>(variant[k] - 32);
        }
        s.replace(at, std::min(variant.size(), size - at), variant.substr(0, size - at));
        for (size_t from : {size_t{0}, size_t{1}, at}) {
          EXPECT_EQ(findASCIICaseless(s, c.lower, from), slowFind(s, c.lower, from))
              << c.lower << " in \"" << s << "\" from " << from;
        }
      }
    }
  }
  EXPECT_TRUE(equalsASCIICaseless("GitHub.COM", "github.com"));
  EXPECT_FALSE(equalsASCIICaseless("github.co", "github.com"));
  EXPECT_FALSE(equalsASCIICaseless("A", "A"));  // a capital in the lower-case side matches nothing
}

}  // namespace
}  // namespace tavrel::platform
