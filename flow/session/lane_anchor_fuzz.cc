// Fuzz target: the session model's readers of stored texts: lane anchors, feedback-event
// properties and observation sources.
//
// Properties: reading never throws or crashes; an anchor read back from its own text is the
// same anchor, and its text reads as JSON; properties written again read back the same;
// a source read from a text writes back that text.
//
// Seed lines: tests/fixtures/flow/flow_values_seeds.txt
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "flow/session/anchors.h"
#include "flow/session/events.h"
#include "flow/session/observations.h"
#include "platform/json.h"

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
  const LaneAnchor anchor = LaneAnchor::decode(text);
  const std::string encoded = anchor.encoded();
  require(tavrel::json::tryParse(encoded).has_value());
  require(LaneAnchor::decode(encoded) == anchor);

  const FlowEventProps props = FlowEvent::decodeProps(text);
  const FlowEvent event{FlowEventKind::driftChoice, std::nullopt, props, 0};
  require(FlowEvent::decodeProps(event.propsJSON()) == props);

  if (const std::optional<FlowSource> source = FlowSource::parse(text)) {
    require(source->stored() == text);
  }
  return 0;
}
