// Fuzz target: any bytes as a sentence about the task list, read against a few tasks; the
// reader must return a reading without throwing, and keys must name clause positions.
#include <cstddef>
#include <cstdint>
#include <string>

#include "memory/work/said_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::memory;
  static const std::vector<WorkSay::Task> tasks = {
      {1, "Quarterly report"}, {2, "Отчёт для клиента"}, {3, "Call the bank"}};
  std::string text(reinterpret_cast<const char*>(data), size);
  WorkSay::Reading r = WorkSay::sentence(text, tasks, 0);
  if (r.commands.size() + r.open.size() > 12) __builtin_trap();
  for (const auto& o : r.open) {
    if (o.key.size() < 2 || o.key[0] != 'c' || o.candidates.size() > 8) __builtin_trap();
  }
  WorkSay::shape(text);
  WorkSay::command(text, tasks, 0);
  return 0;
}
