// Fuzz target: the reader of the built-in drift rule list.
//
// Properties: reading never crashes and fails only as not JSON, a document of another shape,
// or a refused row; a list that reads holds only built-in rules with non-empty, trimmed,
// lowercased patterns, and each rule matches a window of its own pattern.
//
// Seeds: tests/fixtures/flow/drift/*.json
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "flow/drift/drift_match.h"
#include "flow/flow_errors.h"
#include "platform/json.h"
#include "platform/platform_errors.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::flow;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<DriftRule> rules;
  try {
    rules = DriftEngine::builtinRules(text);
  } catch (const tavrel::json::ParseError&) {
    return 0;
  } catch (const tavrel::DecodingError&) {
    return 0;
  } catch (const DriftBuiltinError&) {
    return 0;
  }
  for (const DriftRule& rule : rules) {
    require(rule.source == DriftRuleSource::builtin);
    require(!rule.pattern().empty());
    require(DriftRule::normalised(rule.pattern()) == rule.pattern());
    DriftForeground window;
    window.appBundleID = rule.pattern();
    window.domain = rule.pattern();
    require(rule.matches(window.appBundleID, window.domain));
  }
  return 0;
}
