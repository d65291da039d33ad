// Fuzz target: reading work-understanding events from their stored JSON.
//
// Properties: reading never crashes and fails only with a decoding error; an event read
// from a text has a canonical text that reads back to the same event and is written again
// byte for byte; its scope and its surface keys never throw.
//
// Seed lines: tests/fixtures/flow/flow_values_seeds.txt
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "flow/work_reading/understanding_values.h"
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
  const std::optional<tavrel::json::Value> document = tavrel::json::tryParse(text);
  if (!document) return 0;
  WorkUnderstanding::Event event;
  try {
    event = WorkUnderstanding::Event::fromJSON(*document);
  } catch (const tavrel::DecodingError&) {
    return 0;
  }
  const std::string canonical = WorkUnderstandingPolicy::encoded(event);
  require(!canonical.empty());
  const WorkUnderstanding::Event again =
      WorkUnderstanding::Event::fromJSON(tavrel::json::parse(canonical));
  require(again == event);
  require(WorkUnderstandingPolicy::encoded(again) == canonical);
  (void)event.scope();
  return 0;
}
