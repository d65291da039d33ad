#include "cli/memory_commands.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavrel::cli {
namespace {

// The command line's pretty layout, as `Out::json` prints it.
std::string printed(const json::Value& value) {
  return json::write(value, json::WriteOptions::prettySorted());
}

TEST(MemoryCommandsTest, OptionalMembersAreLeftOutAndKeysSorted) {
  MemoryLabels::Row row;
  row.kind = "select";
  row.role = "memory_select";
  row.servedBy = "m/1";
  row.total = 3;
  EXPECT_EQ(printed(row.toJSON()),
            "{\n  \"cannot_tell\" : 0,\n  \"confirmed\" : 0,\n  \"judged\" : 0,\n"
            "  \"kind\" : \"select\",\n  \"overruled\" : 0,\n  \"role\" : \"memory_select\",\n"
            "  \"served_by\" : \"m/1\",\n  \"total\" : 3\n}");
  row.agreement = MemoryLabels::agreement(3, 1);
  row.bucket = 0.0;
  EXPECT_EQ(json::write(row.toJSON()),
            R"({"agreement":0.75,"bucket":0,"cannot_tell":0,"confirmed":0,"judged":0,)"
            R"("kind":"select","overruled":0,"role":"memory_select","served_by":"m/1","total":3})");
  EXPECT_EQ(MemoryLabels::agreement(0, 0), std::nullopt);
}

TEST(MemoryCommandsTest, EmptyListsAndDataKeyedMaps) {
  EXPECT_EQ(
      printed(MemoryLabels::Payload{}.toJSON()),
      "{\n  \"calibration\" : [\n\n  ],\n  \"rows\" : [\n\n  ],\n  \"unjudged\" : [\n\n  ]\n}");
  EXPECT_EQ(printed(toJSONArray(std::vector<MemoryFacts::Row>{})), "[\n\n]");
}

TEST(MemoryCommandsTest, ANumberJSONCannotHoldFailsThePrint) {
  MemoryRebuild::Payload payload;
  payload.after.confidenceMean = std::nan("");
  EXPECT_THROW(printed(payload.toJSON()), json::WriteError);
}

TEST(MemoryCommandsTest, LabelBucketsAndCalibration) {
  struct Case {
    double confidence, bucket, lower;
  };
  for (const Case& c : std::vector<Case>{{0.95, 0.9, 0.9},
                                         {1.0, 0.9, 0.9},
                                         {0.9, 0.9, 0.9},
                                         {0.7, 0.7, 0.7},
                                         {0.65, 0.6, 0.6},
                                         {0.59, 0.0, 0.5},
                                         {0.0, 0.0, 0.0}}) {
    EXPECT_DOUBLE_EQ(MemoryLabels::bucket(c.confidence), c.bucket) << c.confidence;
    EXPECT_DOUBLE_EQ(MemoryLabels::binLower(c.confidence), c.lower) << c.confidence;
  }

  EXPECT_EQ(MemoryLabels::calibration("r", "m", {{0.5, 0, 0, 0.55}}), std::nullopt);
  auto c =
      MemoryLabels::calibration("r", "m", {{0.9, 2, 1, 0.95}, {0.5, 2, 2, 0.5}, {0.1, 0, 0, 0}});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->judged, 4);
  // (2/4)·|0.5 − 0.95| + (2/4)·|1 − 0.5| + 0
  EXPECT_DOUBLE_EQ(c->ece, 0.5 * 0.45 + 0.5 * 0.5);
  ASSERT_EQ(c->bins.size(), 3u);
  EXPECT_EQ(c->bins[0], (MemoryLabels::Bin{0.0, 0, 0.1, 0}));
  EXPECT_EQ(c->bins[1].accuracy, 1.0);
  EXPECT_EQ(c->bins[2].lower, 0.9);
}

TEST(MemoryCommandsTest, FactEvidence) {
  MemoryFacts::Row row;
  row.setFirstEvidence(std::nullopt, std::string("ignored"));
  EXPECT_EQ(json::write(row.toJSON()).find("snapshot_id"), std::string::npos);
  EXPECT_FALSE(row.gone);
  EXPECT_FALSE(row.text);

  row.setFirstEvidence(7, std::string("the words"));
  EXPECT_EQ(row.snapshotID, 7);
  EXPECT_EQ(row.text, "the words");
  EXPECT_FALSE(row.gone);

  row.setFirstEvidence(7, std::nullopt);
  EXPECT_TRUE(row.gone);
  EXPECT_FALSE(row.text);
  EXPECT_EQ(json::write(row.toJSON()).find("\"text\""), std::string::npos);
}

TEST(MemoryCommandsTest, ReviewHourPlanAndGoldHelpers) {
  EXPECT_EQ(MemoryReview::stateCounts({{"warm", 3}, {"gone", 0}, {"cold", 1}}),
            (Counts{{"cold", 1}, {"warm", 3}}));

  auto hour =
      MemoryHour::make(3'600'000, std::string("## 10:00\n<!-- facts -->\n- x"), std::nullopt);
  EXPECT_TRUE(hour.storedHasBlock);
  EXPECT_EQ(
      json::write(hour.toJSON()),
      R"({"period_start":3600000,"stored_has_block":true,"stored_summary":"## 10:00\n<!-- facts -->\n- x"})");
  EXPECT_FALSE(MemoryHour::make(0, std::nullopt, std::string("b")).storedHasBlock);

  std::vector<MemoryPlan::Day> days = {{"2026-12-01", 1, "vacuum"},
                                       {"2026-12-02", 4, "wiki_page"},
                                       {"2026-12-02", 2, "chronicle_hour"}};
  MemoryPlan::sortDays(days);
  EXPECT_EQ(days[0].kind, "chronicle_hour");
  EXPECT_EQ(days[1].kind, "wiki_page");
  EXPECT_EQ(days[2].day, "2026-12-01");

  auto none = MemoryLabelGold::Score::make("fact", 0, 0, 0);
  EXPECT_EQ(json::write(none.toJSON()),
            R"({"gold":0,"kind":"fact","predicted":0,"true_positive":0})");
  auto some = MemoryLabelGold::Score::make("task", 4, 2, 1);
  EXPECT_EQ(some.precision, 0.5);
  EXPECT_EQ(some.recall, 0.25);
  EXPECT_EQ(MemoryLabelGold::accuracy({none}), std::nullopt);
  EXPECT_EQ(MemoryLabelGold::accuracy({none, some, MemoryLabelGold::Score::make("n", 4, 9, 3)}),
            0.5);
}

}  // namespace
}  // namespace tavrel::cli
