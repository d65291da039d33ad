// Fuzz target: tavrel-mcp's standard-input line discipline (mcp/input_lines.h). Every message
// it gives is a line of the input (carriage return before the line feed removed) that is not
// blank and not over the limit; over-long lines are reported once each; nothing crashes.
//
// Seeds: tests/fixtures/local-api/lines-*.bin
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "mcp/input_lines.h"

using tavrel::mcp::InputLines;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t limit = 1 + data[0] % 48;
  size_t chunk = 1 + data[1] % 32;
  std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  InputLines lines(limit);
  std::vector<InputLines::Item> items;
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    for (auto& i : lines.feed(bytes.data() + at, std::min(chunk, bytes.size() - at))) items.push_back(i);
  }
  for (auto& i : lines.finish()) items.push_back(i);

  // The expected reading, line by line.
  std::vector<InputLines::Item> expected;
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t lf = bytes.find('\n', start);
    bool last = lf == std::string::npos;
    std::string line = bytes.substr(start, (last ? bytes.size() : lf) - start);
    if (line.size() > limit) {
      expected.push_back({InputLines::Item::Kind::oversize, {}});
    } else {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!InputLines::isBlank(line)) expected.push_back({InputLines::Item::Kind::message, line});
    }
    if (last) break;
    start = lf + 1;
  }
  if (items != expected) std::abort();
  return 0;
}
