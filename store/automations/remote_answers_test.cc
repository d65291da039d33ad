#include "store/automations/remote_answers.h"

#include <gtest/gtest.h>

#include "store/automations/tasks.h"
#include "store/memory/memory_test_support.h"
#include "store/store_error_test_support.h"

namespace tavrel::store {
namespace {

using memtest::FileStore;
using Kind = RemoteAnswerRecord::Kind;
using testing::storeErrorOf;

RemoteAnswerRecord withIDs(std::optional<std::string> ids) {
  RemoteAnswerRecord r;
  r.snapshotIDs = std::move(ids);
  return r;
}

TEST(RemoteAnswerRecord, KindsAndCitedSnapshots) {
  EXPECT_EQ(
      RemoteAnswerRecord::make(0, 1, Kind::answer, "telegram", "q", "a", {12, 7}, {}).snapshotIDs,
      "12,7");
  EXPECT_EQ(RemoteAnswerRecord::make(0, 1, Kind::task, "telegram", "q", "a", {}, {}).snapshotIDs,
            std::nullopt);
  EXPECT_EQ(withIDs(" 3, ,x,4,+5").citedSnapshots(), (std::vector<int64_t>{3, 4, 5}));
  EXPECT_EQ(withIDs("-2,2,2,99999999999999999999,\t6\t").citedSnapshots(),
            (std::vector<int64_t>{-2, 2, 2, 6}));
  EXPECT_TRUE(withIDs(std::nullopt).citedSnapshots().empty());
  for (auto [word, kind] : std::vector<std::pair<std::string, Kind>>{{"answer", Kind::answer},
                                                                     {"task", Kind::task},
                                                                     {"Answer", Kind::task},
                                                                     {"", Kind::task}}) {
    RemoteAnswerRecord r;
    r.kind = word;
    EXPECT_EQ(r.kindValue(), kind) << word;
  }
}

TEST(RemoteAnswers, RecordListCountPruneAndClear) {
  FileStore store;
  TavrelStore& s = *store;
  EXPECT_EQ(pruneRemoteAnswers(s, 100), 0);
  TaskRecord t;
  t.source = TaskSource::remote;
  t.utterance = "u";
  t.budgetsJSON = "{}";
  int64_t task = insertTask(s, t);
  recordRemoteAnswer(
      s, RemoteAnswerRecord::make(0, 10, Kind::answer, "telegram", "q1", "a1", {3}, std::nullopt));
  recordRemoteAnswer(
      s, RemoteAnswerRecord::make(0, 20, Kind::answer, "telegram", "q2", "a2", {}, std::nullopt));
  int64_t report = recordRemoteAnswer(
      s, RemoteAnswerRecord::make(0, 30, Kind::task, "telegram", "q3", "done", {3}, task));
  EXPECT_EQ(remoteAnswerCounts(s), (RemoteAnswerCounts{3, 1}));
  EXPECT_EQ(remoteAnswers(s, 0).size(), 1u);
  EXPECT_EQ(remoteAnswers(s, 0)[0].id, report);
  EXPECT_EQ(remoteAnswers(s, 10).size(), 3u);
  EXPECT_EQ(storeErrorOf([&] { remoteAnswers(s, -1); }).kind(), StoreError::Kind::invalidArgument);
  EXPECT_THROW(recordRemoteAnswer(s, RemoteAnswerRecord::make(0, 1, Kind::task, "telegram", "q",
                                                              "a", {}, task + 50)),
               platform::DatabaseError);

  deleteTask(s, task);
  EXPECT_EQ(exportRemoteAnswers(s).back().taskID, std::nullopt);
  EXPECT_EQ(pruneRemoteAnswers(s, 20), 1);
  EXPECT_EQ(exportRemoteAnswers(s).front().at, 20);
  EXPECT_EQ(clearRemoteAnswers(s), 2);
  EXPECT_TRUE(exportRemoteAnswers(s).empty());
}

}  // namespace
}  // namespace tavrel::store
