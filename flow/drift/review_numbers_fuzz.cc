// Fuzz target: the readers of the review's and drift's stored texts: review numbers, tip
// links, drift rules and drift keys.
//
// Properties: reading never crashes and fails only as its reader says (none, or a decoding
// error); numbers read from a text encode to a text that reads back to the same numbers; a
// tip link read from a text writes back that text; a rule or key read from JSON writes JSON
// that reads back to the same value.
//
// Seed lines: tests/fixtures/flow/flow_values_seeds.txt
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "flow/drift/drift_values.h"
#include "flow/drift/review_values.h"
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
  if (const std::optional<FlowReviewNumbers> numbers = FlowReviewNumbers::decode(text)) {
    require(FlowReviewNumbers::decode(numbers->encoded()) == numbers);
  }
  if (const std::optional<TipLink> link = TipLink::parse(text)) {
    require(link->stored() == text);
  }
  const std::optional<tavrel::json::Value> document = tavrel::json::tryParse(text);
  if (!document) return 0;
  try {
    const DriftRule rule = DriftRule::fromJSON(*document);
    require(DriftRule::fromJSON(rule.toJSON()) == rule);
  } catch (const tavrel::DecodingError&) {
  }
  try {
    const DriftKey key = DriftKey::fromJSON(*document);
    require(DriftKey::fromJSON(key.toJSON()) == key);
  } catch (const tavrel::DecodingError&) {
  }
  return 0;
}
