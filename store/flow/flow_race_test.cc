// Real processes racing on one database file (tavrel-test-flow-race): reducer steps lose no
// counter, a session review is written once with one tip and one event, and a reservation is
// settled once.
#include <gtest/gtest.h>

#include "store/flow/flow_events.h"
#include "store/flow/flow_observations.h"
#include "store/flow/flow_reviews.h"
#include "store/flow/flow_test_support.h"
#include "store/flow/flow_work_context.h"
#include "store/ownership/write_lease_test_support.h"

namespace tavrel::store {
namespace {

using namespace flowtest;

// Starts `n` racers in `mode`, releases them together, and returns their result lines.
std::vector<std::string> race(const std::string& mode, const std::string& path, int count,
                              int n = 2) {
  const std::string program = std::string(TAVREL_BINARY_DIR) + "/tests/tavrel-test-flow-race";
  std::vector<std::unique_ptr<testing::LeaseHolderProcess>> racers;
  for (int i = 0; i < n; ++i) {
    racers.push_back(std::make_unique<testing::LeaseHolderProcess>(
        program, std::vector<std::string>{mode, path, std::to_string(count)}));
  }
  for (auto& r : racers) EXPECT_EQ(r->readLine(30), "ready");
  for (auto& r : racers) r->stop();
  std::vector<std::string> lines;
  for (auto& r : racers) {
    lines.push_back(r->readLine(120));
    EXPECT_EQ(r->wait(), 0) << lines.back();
  }
  return lines;
}

TEST(FlowRace, ProcessesShareTheFlowStoreSafely) {
  FileStore store;
  int64_t session = addSession(*store);
  int64_t lane = addLane(*store, session);
  int64_t snap = addSnapshot(*store, "page");
  for (int i = 0; i < 40; ++i) reserveFlowWorkReading(*store, snap, 1, "c", "h", 100);
  const std::string path = store.path();

  EXPECT_EQ(race("step", path, 50), (std::vector<std::string>{"stepped 50", "stepped 50"}));
  EXPECT_EQ(flowLane(*store, lane)->turn, 100);
  EXPECT_EQ(exportFlowObservations(*store).size(), 100u);

  std::vector<std::string> reviews = race("review", path, 1, 3);
  std::sort(reviews.begin(), reviews.end());
  EXPECT_EQ(reviews, (std::vector<std::string>{"written 0", "written 0", "written 1"}));
  EXPECT_EQ(exportTips(*store).size(), 1u);
  EXPECT_EQ(flowSessionEvents(*store, session, "flow_session_ended", 10).size(), 1u);

  std::vector<std::string> settled = race("settle", path, 40);
  int total = 0;
  for (const std::string& line : settled) total += std::stoi(line.substr(line.find(' ') + 1));
  EXPECT_EQ(total, 40);
  EXPECT_EQ(flowWorkBudget(*store, 0), (FlowWorkBudget{40, 40 * 15}));
}

}  // namespace
}  // namespace tavrel::store
