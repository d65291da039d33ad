// Fuzz target: the stored "match" text of a time rule.
//
// Properties: decoding never crashes or throws; a text that decodes encodes to a text that
// decodes to the same matcher and encodes to the same bytes again; matching the decoded
// matcher against an entry built from the input never crashes, and ignores the letter case
// of an entry whose texts are ASCII.
//
// Seed lines: tests/fixtures/time/match_texts.txt
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "time/time_rules.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::time;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<TimeRuleMatch> match = TimeRuleMatch::decode(text);
  if (!match) return 0;
  const std::string encoded = match->encoded();
  const std::optional<TimeRuleMatch> again = TimeRuleMatch::decode(encoded);
  require(again.has_value() && *again == *match);
  require(again->encoded() == encoded);
  tavrel::store::TimeLedgerRecord entry;
  entry.appBundleID = std::string(text.substr(0, size / 2));
  entry.domain = std::string(text.substr(size / 2));
  entry.windowTitle = entry.domain;
  const bool matched = RuleMatching::matches(*match, entry);
  const auto ascii = [](const std::string& t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return (c & 0x80) == 0; });
  };
  if (ascii(entry.appBundleID) && ascii(*entry.domain)) {
    const auto upper = [](std::string t) {
      for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return t;
    };
    tavrel::store::TimeLedgerRecord shouted = entry;
    shouted.appBundleID = upper(entry.appBundleID);
    shouted.domain = upper(*entry.domain);
    shouted.windowTitle = shouted.domain;
    require(RuleMatching::matches(*match, shouted) == matched);
  }
  return 0;
}
