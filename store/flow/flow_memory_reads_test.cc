#include "store/flow/flow_memory_reads.h"

#include <gtest/gtest.h>

#include "store/flow/flow_detector_confidence.h"
#include "store/flow/flow_drift.h"
#include "store/flow/flow_sensor_runs.h"
#include "store/flow/flow_test_support.h"
#include "store/memory/facts.h"

namespace tavrel::store {
namespace {

using namespace flowtest;

TEST(FlowMemoryReads, FocusedLengthsInCaptureOrder) {
  FileStore store;
  int64_t capture = memtest::addSession(*store);
  auto add = [&](int64_t at, std::optional<std::string> focused) {
    return insertSnapshot(*store, SnapshotRecord::make({.sessionID = capture,
                                                        .capturedAt = at,
                                                        .appBundleID = "com.example.mail",
                                                        .appName = "Mail",
                                                        .text = "t",
                                                        .focusedValue = focused}));
  };
  EXPECT_TRUE(snapshotFocusedLengths(*store, capture).empty());
  add(5, std::nullopt);
  int64_t b = add(10, "héllo");
  int64_t a = add(10, "");
  EXPECT_EQ(snapshotFocusedLengths(*store, capture),
            (std::vector<SnapshotFocusedLength>{{b, 10, "Mail", 5}, {a, 10, "Mail", 0}}));
}

TEST(FlowMemoryReads, ChatDistractionCountsOnceAndKeepsEarlierVerdicts) {
  FileStore store;
  int64_t session = addSession(*store);
  int64_t snap = addSnapshot(*store, "chat");
  FlowSensorRunRecord run{.sensor = "ChatAboutLane",
                          .sessionID = session,
                          .bundleID = "com.example.chat",
                          .snapshotID = snap,
                          .inputHash = "h",
                          .model = "m",
                          .role = "flow_sensor",
                          .value = "lane",
                          .reason = "r",
                          .mode = "applied",
                          .createdAt = 1};
  int64_t confirmed = insertFlowSensorRun(*store, run);
  setFlowSensorAppliedVerdict(*store, confirmed, FlowSensorVerdict::confirmed,
                              FlowSensorVerdictSource::hook, 2);
  int64_t open = insertFlowSensorRun(*store, run);
  upsertDriftRule(*store, {.kind = "app",
                           .pattern = "com.example.chat",
                           .source = "learned",
                           .hits = 4,
                           .createdAt = 1});

  recordChatDistraction(*store, confirmed, "chat", "com.example.chat", std::nullopt, 10);
  recordChatDistraction(*store, open, "chat", "com.example.chat", "com.example.chat", 11);
  recordChatDistraction(*store, open, "chat", "com.example.chat", "", 12);
  recordChatDistraction(*store, 999, "chat", "com.example.other", "com.example.other", 13);
  auto runs = exportFlowSensorRuns(*store);
  EXPECT_EQ(runs[0].verdict, "confirmed");
  EXPECT_EQ(runs[1].verdict, "contradicted");
  EXPECT_EQ(runs[1].verdictSource, "user");
  FlowDetectorConfidenceRecord row =
      flowDetectorConfidence(*store, "chat", "com.example.chat").at(0);
  EXPECT_EQ(row.attempts, 3);
  EXPECT_EQ(row.successes, 0);
  EXPECT_EQ(driftRule(*store, "app", "com.example.chat", "learned")->hits, 4);
  EXPECT_EQ(driftRule(*store, "app", "com.example.other", "learned")->hits, 0);
  EXPECT_EQ(exportDriftRules(*store).size(), 2u);
}

TEST(FlowMemoryReads, FactAndFollowupLookups) {
  FileStore store;
  int64_t capture = memtest::addSession(*store);
  int64_t snap = memtest::addSnapshot(*store, capture, "The launch is on Monday");
  std::vector<FactEvidenceRecord> evidence;
  for (int i = 0; i < 5; ++i) {
    evidence.push_back({.snapshotID = snap,
                        .textHash = TextHash::sha256("The launch is on Monday"),
                        .offset = i,
                        .length = 3});
  }
  int64_t fact = insertFact(*store, memtest::makeFact("launch monday", capture), evidence);
  int64_t other = insertFact(*store, memtest::makeFact("other", capture), {evidence[0]});
  EXPECT_FALSE(flowMemoryFact(*store, 0, std::nullopt));
  auto first = flowMemoryFact(*store, fact, std::nullopt);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->evidence.size(), 3u);
  EXPECT_LT(*first->evidence[0].id, *first->evidence[2].id);
  int64_t foreign = *flowMemoryFact(*store, other, std::nullopt)->evidence.at(0).id;
  EXPECT_TRUE(flowMemoryFact(*store, fact, foreign)->evidence.empty());
  EXPECT_EQ(flowMemoryFact(*store, fact, first->evidence[1].id)->evidence.size(), 1u);
  EXPECT_FALSE(flowMemoryFollowup(*store, -1));
  EXPECT_FALSE(flowMemoryFollowup(*store, 404));
}

}  // namespace
}  // namespace tavrel::store
