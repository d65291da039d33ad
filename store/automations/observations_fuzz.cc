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

#include "platform/record_coding.h"
#include "store/automations/task_observations.h"
#include "store/automations/workspace_observations.h"
#include "store/records/task_records.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

// The list member of "tasks" read from a row whose three list columns all hold `text`.
template <class T>
T readList(T tavrel::store::TaskRecord::*member, const std::string& text) {
  tavrel::platform::Row row(
      std::make_shared<const std::vector<std::string>>(std::vector<std::string>{
          "approved_toolkits", "context_snapshot_ids", "user_messages_json"}),
      std::vector<tavrel::platform::DatabaseValue>{text, text, text});
  return tavrel::coding::readMemberColumn(member, row);
}

// The list read back from the text the member writes for it.
template <class T>
bool readsBack(T tavrel::store::TaskRecord::*member, const T& list) {
  auto text = std::get<std::string>(tavrel::coding::memberColumnValue(member, list));
  return readList(member, text) == list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::store;
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  require(
      readsBack(&TaskRecord::contextSnapshotIDs, readList(&TaskRecord::contextSnapshotIDs, text)));
  require(readsBack(&TaskRecord::approvedToolkits, readList(&TaskRecord::approvedToolkits, text)));
  require(readsBack(&TaskRecord::userMessages, readList(&TaskRecord::userMessages, text)));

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
