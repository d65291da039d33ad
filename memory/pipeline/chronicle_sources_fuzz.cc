// Fuzzes the reading of a chronicle row's stored source list and the removal of an hour's
// facts block with arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "memory/pipeline/chronicle_builder.h"
#include "memory/pipeline/chronicle_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::memory;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // A list reads back to itself once written as an id array.
  const std::vector<int64_t> ids = chronicleSourceIDs(text);
  std::string written = "[";
  for (size_t i = 0; i < ids.size(); ++i) written += (i ? "," : "") + std::to_string(ids[i]);
  written += "]";
  if (chronicleSourceIDs(written) != ids) std::abort();

  // Stripping never grows the text, and a stripped text has no block left to strip.
  const std::string stripped = withoutFactsBlock(text);
  if (stripped.size() > size) std::abort();
  if (stripped.find("<!-- facts -->") == std::string::npos &&
      withoutFactsBlock(stripped) != stripped)
    std::abort();
  return 0;
}
