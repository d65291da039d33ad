// Fuzz target: golden decision row texts, as the replay client reads them.
//
// Properties: a text reads whole or fails with PyJSONError or PellJournalError only; every
// record read has a column object of 19 keys; records whose ids ascend load into a replay
// index, which then finds every row by its id and answers each input hash with an
// error-free row of that hash; any other order is refused with idOutOfOrder.
//
// Seeds: tests/fixtures/engine-pell/golden-rows.jsonl
// Seed lines: tests/fixtures/engine-pell/golden-rows.jsonl
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine-pell/golden_rows.h"
#include "engine-pell/pell_clients.h"

namespace {

using namespace tavrel::engine;

// A failed property: says which, then aborts (libFuzzer saves the input).
#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<PellDecisionRecord> rows;
  try {
    rows = PellJournalFormat::goldenRows(text);
  } catch (const PyJSONError&) {
    return 0;
  } catch (const PellJournalError& e) {
    require(e.kind() == PellJournalError::Kind::badGoldenRow);
    return 0;
  }
  bool ascending = true;
  for (size_t i = 0; i < rows.size(); ++i) {
    require(PellJournalFormat::columns(rows[i]).count() == 19);
    ascending = ascending && (i == 0 ? rows[i].id >= 1 : rows[i].id > rows[i - 1].id);
  }
  try {
    const ReplayPellClient client(rows, true);
    require(ascending);
    PellJournalIndex index;
    index.load(rows);
    for (const PellDecisionRecord& row : rows) {
      require(index.record(row.id) && index.record(row.id)->id == row.id);
      if (row.inputHash) {
        const PellDecisionRecord* answer = index.firstAnswered(*row.inputHash);
        require(!answer || (!answer->error && answer->inputHash == row.inputHash));
        require(answer || row.error);
      }
    }
  } catch (const PellJournalError& e) {
    require(!ascending && e.kind() == PellJournalError::Kind::idOutOfOrder);
  }
  return 0;
}
