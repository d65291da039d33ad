// Fuzz target: the work-understanding envelope check and the evidence references it reads.
//
// Properties: checking never crashes and refuses only with the envelope reason; every
// reference it accepts writes back to JSON that reads to an equal reference; cutting any
// accepted reference from a snapshot holding the input as every text field never crashes,
// and what it cuts is valid UTF-8 whose digest is the reference's.
//
// Seeds: any JSON object, e.g. tests/fixtures/llm/*.json
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/json.h"
#include "store/flow/flow_work_understanding.h"
#include "store/store_errors.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::store;
  const std::string text(reinterpret_cast<const char*>(data), size);
  FlowWorkUnderstandingEventRecord event{.id = "E",
                                         .laneID = 1,
                                         .at = 1,
                                         .authority = "observed",
                                         .mode = "apply",
                                         .kind = "link",
                                         .eventJSON = text};
  std::vector<FlowWorkEvidenceReference> references;
  try {
    references = validateWorkEventEnvelope(event, 2);
  } catch (const StoreError& e) {
    require(e.reason() == "invalid work understanding event envelope");
    return 0;
  }
  SnapshotRecord snapshot = SnapshotRecord::make({.id = 0, .text = text});
  snapshot.windowTitle = snapshot.url = snapshot.documentPath = snapshot.focusedValue =
      snapshot.selectedText = text;
  for (const FlowWorkEvidenceReference& r : references) {
    require(FlowWorkEvidenceReference::fromJSON(r.toJSON()) == r);
    snapshot.id = r.snapshotID;
    if (std::optional<std::string> cut = r.excerpt(snapshot)) {
      require(isValidUTF8(*cut));
      require(TextHash::sha256(*cut) == r.sha256);
    }
  }
  return 0;
}
