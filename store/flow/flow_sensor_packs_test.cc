#include "store/flow/flow_sensor_packs.h"

#include <gtest/gtest.h>

#include "store/flow/flow_test_support.h"

namespace tavrel::store {
namespace {

using namespace flowtest;

TEST(FlowSensorPacks, WritingRetiresTheKeysEarlierPacks) {
  FileStore store;
  auto first = writeFlowSensorPack(*store, "TurnEnding", "com.a", "be careful", "[1]", 10);
  EXPECT_EQ(first.version, 1);
  auto every = writeFlowSensorPack(*store, "TurnEnding", std::nullopt, "general", "[2]", 11);
  auto second = writeFlowSensorPack(*store, "TurnEnding", "com.a", "more careful", "[3]", 12);
  EXPECT_EQ(second.version, 2);
  std::vector<FlowSensorPackRecord> all = flowSensorPacks(*store, 10);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].state, "stale");
  EXPECT_EQ(all[2].text, "");
  EXPECT_EQ(all[1], every);  // the every-app pack stays fresh
  EXPECT_EQ(exportFlowSensorPacks(*store).size(), 2u);

  // The app's own pack wins over a higher every-app version; other apps fall back.
  writeFlowSensorPack(*store, "TurnEnding", std::nullopt, "general 2", "[]", 13);
  writeFlowSensorPack(*store, "TurnEnding", std::nullopt, "general 3", "[]", 14);
  EXPECT_EQ(latestFlowSensorPack(*store, "TurnEnding", "com.a")->id, second.id);
  EXPECT_EQ(latestFlowSensorPack(*store, "TurnEnding", "com.b")->text, "general 3");
  EXPECT_EQ(latestFlowSensorPack(*store, "TurnEnding", std::nullopt)->text, "general 3");
}

TEST(FlowSensorPacks, StaleAndUpsert) {
  FileStore store;
  auto only = writeFlowSensorPack(*store, "AgentWaiting", std::nullopt, "t", "[]", 1);
  setFlowSensorPackStale(*store, *only.id);
  EXPECT_FALSE(latestFlowSensorPack(*store, "AgentWaiting", "com.a").has_value());
  EXPECT_EQ(writeFlowSensorPack(*store, "AgentWaiting", std::nullopt, "t2", "[]", 2).version, 2);
  setFlowSensorPackStale(*store, 999);

  FlowSensorPackRecord mine{.sensor = "AgentWaiting",
                            .bundleID = "com.a",
                            .text = "x",
                            .version = 7,
                            .builtAt = 3,
                            .builtFromJSON = "[]"};
  int64_t id = upsertFlowSensorPack(*store, mine);
  mine.text = "y";
  mine.state = "stale";
  mine.builtFromJSON = "[4]";
  EXPECT_EQ(upsertFlowSensorPack(*store, mine), id);
  EXPECT_EQ(flowSensorPacks(*store, 1).at(0).builtFromJSON, "[4]");

  // "" and null share the unique key but not the lookups.
  FlowSensorPackRecord empty{.sensor = "AgentWaiting",
                             .bundleID = "",
                             .text = "e",
                             .version = 2,
                             .builtAt = 4,
                             .builtFromJSON = "[]"};
  EXPECT_THROW(upsertFlowSensorPack(*store, empty), platform::DatabaseError);
  FlowSensorPackRecord badJSON = empty;
  badJSON.version = 9;
  badJSON.builtFromJSON = "[1,";
  EXPECT_THROW(upsertFlowSensorPack(*store, badJSON), platform::DatabaseError);
  expectInvalid([&] { flowSensorPacks(*store, -1); }, "flowSensorPacks: the limit is negative");
}

}  // namespace
}  // namespace tavrel::store
