// Fuzz target: the run erase plan document and the run files it is made from.
//
// Properties: the key-set check and decoding never crash and fail only with invalidPlan; a
// decoded plan writes back to JSON that decodes to an equal plan; the plan limits fail only
// with invalidPlan. Read as a run file of every kind, the input gives ascending ranges, each
// one whole line ending at a newline, or fails with invalidInput or limit.
//
// Seed lines: tests/fixtures/ingest/erase-documents.jsonl
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "ingest/erase/run_erase_plan.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::ingest;
  using tavrel::engine::PyJSON;
  std::span<const uint8_t> bytes(data, size);
  if (RunErasePlan::knownFields(bytes)) {
    try {
      RunErasePlan plan = RunErasePlan::decode(PyJSON::jparseUTF8(bytes));
      try {
        require(RunErasePlan::decode(PyJSON::jparse(plan.json().jdump())) == plan);
      } catch (const RunEraseError& e) {
        require(e.kind() == RunEraseError::Kind::invalidPlan);  // an identity above 2^63
      }
      try {
        RunErasePlan::validateFiles(plan.files, false);
      } catch (const RunEraseError& e) {
        require(e.kind() == RunEraseError::Kind::invalidPlan);
      }
    } catch (const RunEraseError& e) {
      require(e.kind() == RunEraseError::Kind::invalidPlan);
    }
  }
  RunFileErasure selection;
  selection.snapshots = {"s1", "s2"};
  selection.blocks = {"b1"};
  selection.clicks = {1, 3};
  selection.signals = {2};
  selection.journal = {1};
  for (RunErasePlan::Kind kind : RunErasePlan::allKinds) {
    try {
      int64_t previousEnd = -1;
      for (const RunErasePlan::Bytes& r : RunErasePlan::selectedRanges(bytes, kind, selection)) {
        require(r.start > previousEnd && r.start <= r.end && r.end < static_cast<int64_t>(size));
        require(data[r.end] == '\n' && (r.start == 0 || data[r.start - 1] == '\n'));
        previousEnd = r.end;
      }
    } catch (const RunEraseError& e) {
      require(e.kind() == RunEraseError::Kind::invalidInput ||
              e.kind() == RunEraseError::Kind::limit);
    }
  }
  return 0;
}
