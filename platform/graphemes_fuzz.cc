// Fuzz target: user-perceived characters.
//
// Properties: the clusters of any bytes, well-formed or not, are exactly those of the
// character break iterator run over the whole text; they tile the text; the count and the
// prefixes agree with them.
//
// Seeds: tests/fixtures/cli/*.txt tests/fixtures/llm/prompts/*.md
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include "platform/text.h"

namespace {

// A failed property: says which, then aborts (libFuzzer saves the input).
#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

std::vector<size_t> iteratorEnds(std::string_view s) {
  static std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<icu::BreakIterator>(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  }();
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
  it->setText(text, status);
  std::vector<size_t> ends;
  it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) {
    ends.push_back(static_cast<size_t>(end));
  }
  icu::UnicodeString empty;
  it->setText(empty);
  utext_close(text);
  return ends;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::platform;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> clusters = graphemes(text);
  const std::vector<size_t> expected = iteratorEnds(text);
  require(clusters.size() == expected.size());
  require(graphemeCount(text) == clusters.size());
  size_t at = 0;
  for (size_t k = 0; k < clusters.size(); ++k) {
    require(!clusters[k].empty());
    require(clusters[k].data() == text.data() + at);
    at += clusters[k].size();
    require(at == expected[k]);
  }
  require(at == text.size());
  const size_t count = size == 0 ? 0 : data[0] % (clusters.size() + 2);
  const size_t prefix = count == 0                ? 0
                        : count > clusters.size() ? text.size()
                                                  : expected[count - 1];
  require(graphemePrefix(text, count) == text.substr(0, prefix));
  return 0;
}
