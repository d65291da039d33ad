// The app event outbox on migrated databases on real files: the upload switch at insert,
// paging the queue, marking batches (atomically) and pruning only sent events.
#include "store/calls/app_events.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "store/calls/calls_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using namespace callstest;

AppEventRecord event(int64_t at, const std::string& kind = "opened",
                     std::optional<int64_t> id = {}) {
  return {.id = id, .at = at, .kind = kind, .propsJSON = R"({"n":1})"};
}

const auto kYes = [] { return true; };
const auto kNo = [] { return false; };

std::vector<int64_t> idsAppEvents(const std::vector<AppEventRecord>& events) {
  std::vector<int64_t> out;
  for (const AppEventRecord& e : events) out.push_back(*e.id);
  return out;
}

TEST(AppEvents, UploadSwitchPagesAndMarks) {
  FileStore store;
  int asked = 0;
  const int64_t kept = insertAppEvent(*store, event(100), [&] {
    ++asked;
    return false;
  });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(exportAppEvents(*store).at(0).sentAt, 100);
  EXPECT_EQ(unsentAppEventCount(*store), 0);

  EXPECT_EQ(insertAppEvent(*store, event(200, "a", 3), kYes), 3);
  EXPECT_EQ(insertAppEvent(*store, event(200, "b", 5), kYes), 5);
  EXPECT_EQ(insertAppEvent(*store, event(200, "a", 9), kYes), 9);
  EXPECT_EQ(insertAppEvent(*store, event(250), kYes), 10);  // the next row id
  AppEventRecord carried = event(260);
  carried.sentAt = 270;
  const int64_t preSent = insertAppEvent(*store, carried, kYes);
  EXPECT_ANY_THROW(insertAppEvent(*store, event(1, "dup", 3), kYes));
  EXPECT_EQ(unsentAppEventCount(*store), 4);

  EXPECT_EQ(idsAppEvents(unsentAppEvents(*store, 2)), (std::vector<int64_t>{3, 5}));
  EXPECT_EQ(idsAppEvents(unsentAppEvents(*store, 2, 5)), (std::vector<int64_t>{9, 10}));
  EXPECT_TRUE(unsentAppEvents(*store, 0).empty());
  // A negative limit would be SQLite's "no limit": a sender asking for a page would get the
  // whole queue. It is refused, as by every limited read.
  for (const auto& [operation, read] :
       std::initializer_list<std::pair<const char*, std::function<void()>>>{
           {"unsentAppEvents", [&] { unsentAppEvents(*store, -1); }},
           {"unsentAppEvents", [&] { unsentAppEvents(*store, INT64_MIN, 5); }},
           {"appEvents", [&] { appEvents(*store, std::nullopt, -1); }},
           {"appEvents", [&] { appEvents(*store, "a", -1); }}}) {
    try {
      read();
      ADD_FAILURE() << operation << ": expected invalidArgument";
    } catch (const StoreError& e) {
      EXPECT_EQ(
          e, StoreError::invalidArgument(std::string(operation) + ": limit must not be negative"));
    }
  }

  EXPECT_EQ(idsAppEvents(appEvents(*store, std::nullopt, 3)),
            (std::vector<int64_t>{preSent, 10, 9}));
  EXPECT_EQ(idsAppEvents(appEvents(*store, "a", 10)), (std::vector<int64_t>{9, 3}));
  EXPECT_TRUE(appEvents(*store, "A", 10).empty());

  EXPECT_EQ(markAppEventsSent(*store, {}, 300), 0);
  EXPECT_EQ(markAppEventsSent(*store, {3, kept, 404, 5}, 300), 2);  // kept was already sent
  EXPECT_EQ(exportAppEvents(*store).at(0).sentAt, 100);             // and keeps its time
  EXPECT_EQ(markAllUnsentAppEventsSent(*store, 400), 2);
  EXPECT_EQ(markAllUnsentAppEventsSent(*store, 500), 0);
}

TEST(AppEvents, PruneTakesOnlySentEventsAndIdsMayComeBack) {
  FileStore store;
  insertAppEvent(*store, event(1), kNo);                           // sent at 1
  const int64_t waiting = insertAppEvent(*store, event(0), kYes);  // unsent, however old
  const int64_t last = insertAppEvent(*store, event(50), kNo);
  EXPECT_EQ(pruneSentAppEvents(*store, 2), 1);
  EXPECT_EQ(pruneSentAppEvents(*store, 1'000), 1);
  EXPECT_EQ(idsAppEvents(exportAppEvents(*store)), std::vector<int64_t>{waiting});
  EXPECT_EQ(insertAppEvent(*store, event(60), kYes), last);  // no autoincrement
}

TEST(AppEvents, BatchMarksAreAllOrNothingAndEmptyInputsSkipTheDatabase) {
  FileStore store;
  for (int i = 0; i < 3; ++i) insertAppEvent(*store, event(i), kYes);
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE UPDATE ON main.app_events "
      "WHEN OLD.id = 3 BEGIN SELECT RAISE(ABORT, 'last row'); END",
      [&] {
        markAppEventsSent(*store, {1, 2, 3}, 10);
      });
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE UPDATE ON main.app_events "
      "WHEN OLD.id = 3 BEGIN SELECT RAISE(ABORT, 'last row'); END",
      [&] { markAllUnsentAppEventsSent(*store, 10); });
  EXPECT_EQ(unsentAppEventCount(*store), 3);

  // A task observation goes to the automations store's guarded insert, which refuses this one.
  EXPECT_THROW(insertAppEvent(*store, event(5, "task_outcome_observed"), kYes), StoreError);
  EXPECT_EQ(unsentAppEventCount(*store), 3);
  store->close();
  EXPECT_EQ(markAppEventsSent(*store, {}, 1), 0);
  EXPECT_THROW(unsentAppEventCount(*store), StoreError);
}

}  // namespace
}  // namespace tavrel::store
