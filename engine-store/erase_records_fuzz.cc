// Fuzz target: the erase records read from the erase journal: plans, admission receipts
// and database bindings.
//
// Properties: reading never crashes and fails only with the records' own errors; a plan that
// decodes and validates writes back to JSON that decodes to an equal plan which validates
// again; a receipt is accepted only when its bytes are their own canonical form; a binding
// that decodes writes back to JSON that decodes to an equal binding.
//
// Seed lines: tests/fixtures/engine-store/erase-records.jsonl
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine-store/erase_plan.h"
#include "engine-store/erase_schema.h"
#include "engine-store/memory_admission.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::engine;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The receipt, for the account and root of the seed.
  try {
    MemoryAdmissionGeneration g =
        MemoryAdmissionReceipt::decode(text, "0123456789abcdef", {2049, 12345});
    require(PyJSON::parse(text).jdump() == text);
    require(g.accountID == "0123456789abcdef");
  } catch (const MemoryAdmissionError& e) {
    require(e.kind() == MemoryAdmissionError::Kind::invalidState ||
            e.kind() == MemoryAdmissionError::Kind::limit);
  }

  PyJSON json;
  try {
    json = PyJSON::parse(text);
  } catch (const PyJSONError&) {
    return 0;
  }
  try {
    MemoryEraseSQLSelection plan = MemoryEraseSQLSelection::decode(json);
    bool valid = true;
    try {
      plan.validateSplit();
    } catch (const MemoryErasePlanningError& e) {
      require(e.kind() == MemoryErasePlanningError::Kind::invalidIdentity);
      valid = false;
    }
    if (valid) {
      MemoryEraseSQLSelection again =
          MemoryEraseSQLSelection::decode(PyJSON::parse(plan.json().jdump()));
      require(again == plan);
      again.validateSplit();
    }
  } catch (const MemoryEraseDecodingError&) {
  }
  try {
    MemoryEraseDatabaseBinding binding = MemoryEraseDatabaseBinding::decode(json);
    try {
      require(MemoryEraseDatabaseBinding::decode(PyJSON::parse(binding.json().jdump())) == binding);
    } catch (const MemoryErasePlanningError&) {
      require(binding.device > INT64_MAX || binding.inode > INT64_MAX);
    }
  } catch (const MemoryEraseDecodingError&) {
  }
  return 0;
}
