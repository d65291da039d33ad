// Fuzz target: reading seed sentences and git configurations.
//
// Properties: neither reader fails; a name line read back is written again by
// `nameSentence` as a sentence that reads back to the same line; every address of an e-mail
// line holds "@" and no space; a git configuration's values are never empty.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "memory/entities/self_seed.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::memory;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto line = SelfSeed::parseSeedLine(text)) {
    if (line->isName) {
      require(!line->canonical.empty());
      auto again = SelfSeed::parseSeedLine(SelfSeed::nameSentence(line->canonical, line->aliases));
      require(again && *again == *line);
    } else {
      require(!line->addresses.empty());
      for (const auto& a : line->addresses) {
        require(a.find('@') != std::string::npos && a.find(' ') == std::string::npos);
      }
    }
  }
  auto [name, email] = SelfSeed::parseGitConfig(text);
  require(!name || !name->empty());
  require(!email || !email->empty());
  return 0;
}
