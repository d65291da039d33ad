// libFuzzer target: golden decision row texts, as the replay client reads them.
//
// A text either reads whole or fails with the reader's own errors; what reads goes into a
// replay index (which checks the id order) and back out as column objects.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine-pell/golden_rows.h"
#include "engine-pell/pell_clients.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::engine;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto rows = PellJournalFormat::goldenRows(text);
    for (const auto& row : rows) (void)PellJournalFormat::columns(row).count();
    const ReplayPellClient client(rows, true);
    (void)client.records().size();
  } catch (const PyJSONError&) {
  } catch (const PellJournalError&) {
  }
  return 0;
}
