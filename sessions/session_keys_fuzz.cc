// Fuzz target: window titles and addresses as the session keys read them, and captured texts
// as the shingles and the prefix-growth test read them.
//
// Properties: nothing crashes or throws; a title identity holds no tab or line break (every
// run of white space became one space); a session key begins with the bundle identifier and
// "|"; a text is never a prefix growth of itself; the Jaccard similarity of a text's shingles
// with themselves is 1.
//
// Seed lines: tests/fixtures/sessions/window_titles.txt
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sessions/session_keys.h"
#include "sessions/shingling.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::sessions;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string identity = TitleIdentity::normalize(text);
  require(identity.find_first_of("\t\n\r") == std::string::npos);
  (void)URLIdentity::normalize(text);
  (void)SessionKey::normalisedTitle(text);
  (void)SessionKey::isIdleTitle(text);
  const std::string key = IdentityKey::make("com.apple.Terminal", text, text, std::nullopt);
  require(key.rfind("com.apple.Terminal|", 0) == 0);
  (void)SessionKind::classify("com.apple.Terminal", text, text);
  require(!Similarity::isPrefixGrowth(text, text));
  const ShingleSet shingles = Shingling::shingles(text, 2);
  require(Shingling::jaccard(shingles, shingles) == 1.0);
  const std::string_view half(text.data(), size / 2);
  (void)Similarity::isPrefixGrowth(half, text);
  return 0;
}
