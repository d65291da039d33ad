// Fuzz target: the readers of stored automation texts (the task list columns and the two
// observation envelopes of the app-event outbox).
//
// Properties: reading never crashes or throws; a list column that reads writes back to text
// that reads to the same list; an envelope that decodes writes (with its row's kind and time)
// to a row that decodes to the same envelope.
//
// Input: the first byte picks the kind word of the row; the rest is the column text.
//
// Seed lines: tests/fixtures/automations/observations.seeds
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/automations/task_observations.h"
#include "store/automations/workspace_observations.h"
#include "store/records/task_records.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::store;
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<int64_t> ids = decodeIDs(text);
  require(decodeIDs(encodeIDs(ids)) == ids);
  std::vector<std::string> strings = decodeStrings(text);
  require(decodeStrings(encodeStrings(strings)) == strings);
  std::vector<TaskUserMessage> messages = decodeUserMessages(text);
  require(decodeUserMessages(encodeUserMessages(messages)) == messages);

  static const char* const kinds[] = {"task_outcome_observed", "task_exposure_observed",
                                      "workspace_chat", "workspace_health"};
  AppEventRecord row;
  row.at = 1000;
  row.kind = kinds[data[0] % 4];
  row.propsJSON = text;
  if (auto task = decodeTaskObservation(row)) {
    require(decodeTaskObservation(task->record(row.at)) == task);
  }
  if (auto workspace = decodeWorkspaceObservation(row)) {
    require(decodeWorkspaceObservation(workspace->record(row.at)) == workspace);
  }
  return 0;
}
