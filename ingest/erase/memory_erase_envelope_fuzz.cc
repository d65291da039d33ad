// Fuzz target: the memory erase journal's document as "pending.json" holds it.
//
// Properties: decoding never crashes and fails only with invalidPlan or limit; a decoded
// envelope is byte for byte its own canonical encoding; its counts validate or fail with
// invalidPlan only.
//
// Seed lines: tests/fixtures/ingest/erase-documents.jsonl
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "ingest/erase/memory_erase_envelope.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::ingest;
  std::span<const uint8_t> bytes(data, size);
  try {
    MemoryEraseEnvelope e = MemoryEraseEncoding::decode(bytes);
    std::vector<uint8_t> again = MemoryEraseEncoding::encode(e, MemoryEraseEncoding::envelopeLimit);
    require(std::equal(again.begin(), again.end(), bytes.begin(), bytes.end()));
    if (const MemoryEraseReceipt* r = e.completed()) {
      try {
        r->counts.validate();
      } catch (const RunEraseError& err) {
        require(err.kind() == RunEraseError::Kind::invalidPlan);
      }
    }
  } catch (const RunEraseError& e) {
    require(e.kind() == RunEraseError::Kind::invalidPlan || e.kind() == RunEraseError::Kind::limit);
  }
  return 0;
}
