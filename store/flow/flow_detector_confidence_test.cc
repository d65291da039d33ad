#include "store/flow/flow_detector_confidence.h"

#include <gtest/gtest.h>

#include "store/flow/flow_test_support.h"

namespace tavrel::store {
namespace {

using namespace flowtest;

FlowDetectorConfidenceRecord row(TavrelStore& store, const std::string& d, const std::string& b) {
  return flowDetectorConfidence(store, d, b).at(0);
}

TEST(FlowDetectorConfidence, CountsSwitchesAndConfirmations) {
  FileStore store;
  recordFlowDetectorOutcome(*store, "spinner", "com.a", true, 1);
  recordFlowDetectorOutcome(*store, "spinner", "com.a", false, 2);
  recordFlowDetectorOutcome(*store, "spinner", "com.a", true, 3);
  FlowDetectorConfidenceRecord r = row(*store, "spinner", "com.a");
  EXPECT_EQ(r.attempts, 3);
  EXPECT_EQ(r.successes, 2);
  EXPECT_EQ(r.updatedAt, 3);

  recordFlowDetectorOutcome(*store, "prompt", "com.a", false, 4);
  recordFlowDetectorOutcome(*store, "spinner", "com.b", false, 4);
  setFlowDetectorDisabled(*store, "spinner", "com.a", 10, 10);
  setFlowDetectorDisabled(*store, "spinner", "com.b", 10, 10);
  recordFlowDetectorConfirmedFinish(*store, "com.a", 11);
  recordFlowDetectorConfirmedFinish(*store, "com.a", 12);
  EXPECT_EQ(row(*store, "spinner", "com.a").confirmedSinceDisabled, 2);
  EXPECT_EQ(row(*store, "prompt", "com.a").confirmedSinceDisabled, 0);   // trusted
  EXPECT_EQ(row(*store, "spinner", "com.b").confirmedSinceDisabled, 0);  // other app

  recordFlowDetectorOutcome(*store, "spinner", "com.a", true, 13);
  EXPECT_EQ(row(*store, "spinner", "com.a").disabledAt, 10);
  EXPECT_EQ(row(*store, "spinner", "com.a").confirmedSinceDisabled, 2);
  setFlowDetectorDisabled(*store, "spinner", "com.a", 20, 20);  // moved, count kept
  EXPECT_EQ(row(*store, "spinner", "com.a").disabledAt, 20);
  EXPECT_EQ(row(*store, "spinner", "com.a").confirmedSinceDisabled, 2);
  setFlowDetectorDisabled(*store, "spinner", "com.a", std::nullopt, 21);
  EXPECT_EQ(row(*store, "spinner", "com.a").disabledAt, std::nullopt);
  EXPECT_EQ(row(*store, "spinner", "com.a").confirmedSinceDisabled, 0);

  setFlowDetectorDisabled(*store, "ghost", "com.a", 5, 5);
  EXPECT_TRUE(flowDetectorConfidence(*store, "ghost", std::nullopt).empty());
  std::vector<std::string> detectors;
  for (const auto& r : flowDetectorConfidence(*store, std::nullopt, "com.a")) {
    detectors.push_back(r.detector);
  }
  EXPECT_EQ(detectors, (std::vector<std::string>{"prompt", "spinner"}));
  EXPECT_EQ(flowDetectorConfidence(*store, std::nullopt, std::nullopt).size(), 3u);
}

}  // namespace
}  // namespace tavrel::store
