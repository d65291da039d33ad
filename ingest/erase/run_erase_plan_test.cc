#include "ingest/erase/run_erase_plan.h"

#include <gtest/gtest.h>

#include "ingest/erase/erase_test_support.h"

namespace tavrel::ingest {
namespace {

using testing::eraseErrorOf;
using Kind = RunErasePlan::Kind;

std::span<const uint8_t> planBytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(RunErasePlanTest, RunIdentifierRule) {
  struct Case {
    const char* id;
    bool ok;
  };
  const Case cases[] = {
      {"20250601-120000", true},    {"20250601-120000-2", true},   {"20250601-120000-1000", true},
      {"20250601-120000-1", false}, {"20250601-120000-02", false}, {"20250601-120000-1001", false},
      {"2025061-120000", false},    {"20250601-1200", false},      {"20250601", false},
      {"20250601-120000-", false},  {"20250601-12000a", false},    {"20250601-120000-2-3", false},
      {"../x-120000", false}};
  for (const Case& c : cases) EXPECT_EQ(RunErasePlan::isRunID(c.id), c.ok) << c.id;
}

TEST(RunErasePlanTest, LineChoiceByKind) {
  testing::RunFilesText t;
  RunFileErasure s;
  s.snapshots = {"s2"};
  s.blocks = {"b2"};
  s.clicks = {3};
  s.journal = {1};
  // "s2" is chosen by its "id" and by the end marker's "end".
  auto snaps = RunErasePlan::selectedRanges(planBytes(t.snapshots), Kind::snapshots, s);
  ASSERT_EQ(snaps.size(), 2u);
  EXPECT_EQ(t.snapshots.substr(snaps[0].start, snaps[0].end - snaps[0].start),
            "{\"id\":\"s2\",\"t_start\":2.0}");
  EXPECT_EQ(t.snapshots[snaps[1].end], '\n');
  // Line 3 of the clicks counts the blank second line; the blank line is never chosen.
  auto clicks = RunErasePlan::selectedRanges(planBytes(t.clicks), Kind::clicks, s);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(t.clicks.substr(clicks[0].start, clicks[0].end - clicks[0].start), "{\"t\":2}");
  EXPECT_TRUE(RunErasePlan::selectedRanges(planBytes(t.clicks), Kind::clicks,
                                           RunFileErasure{{}, {}, {2}, {}, {}})
                  .empty());
  // Capture: line 1 by number, line 2 as the "snap" of a chosen snapshot.
  EXPECT_EQ(RunErasePlan::selectedRanges(planBytes(t.capture), Kind::capture, s).size(), 2u);
  EXPECT_EQ(RunErasePlan::selectedRanges(planBytes(t.blocks), Kind::blocks, s).size(), 1u);
  // A numeric "id" falls back to a chosen "end".
  std::string numeric = "{\"id\":7,\"end\":\"s2\"}\n";
  EXPECT_EQ(RunErasePlan::selectedRanges(planBytes(numeric), Kind::snapshots, s).size(), 1u);
}

TEST(RunErasePlanTest, MalformedRunFilesAreInvalidInput) {
  RunFileErasure none;
  for (const char* text : {"{\"id\":\"s1\"}", "{\"id\":\"s1\"}\nnot json\n", "[1,2]\n"}) {
    EXPECT_EQ(eraseErrorOf([&] {
                RunErasePlan::selectedRanges(planBytes(text), Kind::blocks, none);
              }).kind(),
              RunEraseError::Kind::invalidInput)
        << text;
  }
  EXPECT_TRUE(RunErasePlan::selectedRanges({}, Kind::blocks, none).empty());
}

TEST(RunErasePlanTest, PlanLimits) {
  auto file = [](int64_t length, std::vector<RunErasePlan::Bytes> ranges) {
    return RunErasePlan::File{testing::kRun, Kind::clicks, {1, 2}, length, std::move(ranges)};
  };
  EXPECT_NO_THROW(RunErasePlan::validateFiles({file(10, {{0, 3}, {4, 9}})}, false));
  const std::vector<std::vector<RunErasePlan::File>> bad = {
      {},                                        // empty without allowEmpty
      {file(10, {{0, 4}, {4, 9}})},              // touching ranges
      {file(10, {{0, 3}, {4, 10}})},             // a range ending at the length
      {file(10, {})},                            // a file without ranges
      {file(10, {{3, 3}})},                      // an empty range
      {file(10, {{0, 3}}), file(12, {{0, 3}})},  // the same run and kind twice
      {file(RunErasePlan::maxFileBytes + 1, {{0, 3}})},
  };
  for (const auto& files : bad) {
    EXPECT_EQ(eraseErrorOf([&] { RunErasePlan::validateFiles(files, false); }).kind(),
              RunEraseError::Kind::invalidPlan);
  }
  EXPECT_NO_THROW(RunErasePlan::validateFiles({}, true));
}

TEST(RunErasePlanTest, DocumentKeySetsAndRoundTrip) {
  RunErasePlan plan{"0F8FAD5B-D9CB-469F-A165-70867728950E",
                    1,
                    testing::kAccount,
                    {5, 6},
                    {{testing::kRun, Kind::capture, {7, 8}, 20, {{0, 4}, {6, 9}}}}};
  std::string doc = plan.json().jdump();
  EXPECT_TRUE(RunErasePlan::knownFields(planBytes(doc)));
  EXPECT_EQ(RunErasePlan::decode(engine::PyJSON::jparse(doc)), plan);
  // One extra key anywhere, a missing one, or no JSON at all.
  std::string extraInRange = doc;
  extraInRange.replace(extraInRange.find("\"start\":0"), 9, "\"start\":0,\"x\":1");
  std::string missing = doc;
  missing.replace(missing.find(",\"version\":1"), 12, "");
  for (const std::string& d : {extraInRange, missing, std::string("{"), std::string("[]")}) {
    EXPECT_FALSE(RunErasePlan::knownFields(planBytes(d))) << d;
  }
  // Values of the wrong type or an unknown kind fail decoding.
  std::string badKind = doc;
  badKind.replace(badKind.find("capture.jsonl"), 13, "other.jsonl");
  EXPECT_EQ(eraseErrorOf([&] { RunErasePlan::decode(engine::PyJSON::jparse(badKind)); }).kind(),
            RunEraseError::Kind::invalidPlan);
  std::string lower = doc;
  lower.replace(lower.find("0F8FAD5B"), 8, "0f8fad5b");
  EXPECT_EQ(eraseErrorOf([&] { RunErasePlan::decode(engine::PyJSON::jparse(lower)); }).kind(),
            RunEraseError::Kind::invalidPlan);
}

}  // namespace
}  // namespace tavrel::ingest
