#include "store/memory/chronicle.h"

#include <gtest/gtest.h>

#include "store/memory/memory_test_support.h"

namespace tavrel::store {
namespace {

using namespace memtest;

ChronicleRecord entry(ChronicleLevel level, int64_t start, const std::string& summary) {
  ChronicleRecord r;
  r.level = level;
  r.periodStart = start;
  r.periodEnd = start + 999;
  r.summaryMD = summary;
  r.sourceIDs = "[]";
  r.model = "m";
  r.builtAt = 5;
  return r;
}

TEST(Chronicle, UpsertNeverOverwritesARowThePersonHolds) {
  auto store = TavrelStore::inMemory();
  int64_t id = upsertChronicle(*store, entry(ChronicleLevel::day, 1000, "first"));
  EXPECT_EQ(upsertChronicle(*store, entry(ChronicleLevel::day, 1000, "second")), id);
  EXPECT_EQ(chronicle(*store, ChronicleLevel::day, 1000)->summaryMD, "second");

  ChronicleRecord mine = entry(ChronicleLevel::day, 1000, "my words");
  mine.provenance = Provenance::confirmed;
  mine.model = "";
  EXPECT_EQ(upsertChronicle(*store, mine), id);
  EXPECT_EQ(upsertChronicle(*store, entry(ChronicleLevel::day, 1000, "model again")), id);
  ChronicleRecord held = *chronicle(*store, ChronicleLevel::day, 1000);
  EXPECT_EQ(held.summaryMD, "my words");
  EXPECT_EQ(held.provenance, Provenance::confirmed);

  int64_t gone = upsertChronicle(*store, entry(ChronicleLevel::hour, 1000, "x"));
  exec(*store, "UPDATE chronicle SET state = 'deleted', summary_md = '' WHERE id = ?", {gone});
  EXPECT_EQ(upsertChronicle(*store, entry(ChronicleLevel::hour, 1000, "back")), gone);
  EXPECT_EQ(chronicle(*store, ChronicleLevel::hour, 1000)->state, ChronicleState::deleted);
  EXPECT_EQ(chronicleRows(*store, ChronicleLevel::hour, 1000, 1000).size(), 1u);
  EXPECT_EQ(chronicleByIDs(*store, {gone, gone, 9999}).size(), 1u);
  EXPECT_TRUE(chronicleByIDs(*store, {}).empty());
}

TEST(Chronicle, StaleQueueSkipsConfirmedRowsAndOrdersByNameAtEqualStarts) {
  auto store = TavrelStore::inMemory();
  for (ChronicleLevel l : {ChronicleLevel::hour, ChronicleLevel::day, ChronicleLevel::week}) {
    ChronicleRecord r = entry(l, 50, "s");
    r.state = ChronicleState::stale;
    if (l == ChronicleLevel::week) r.provenance = Provenance::confirmed;
    upsertChronicle(*store, r);
  }
  std::vector<ChronicleRecord> stale = staleChronicle(*store, 10);
  ASSERT_EQ(stale.size(), 2u);
  EXPECT_EQ(stale[0].level, ChronicleLevel::day);
  EXPECT_EQ(stale[1].level, ChronicleLevel::hour);
}

}  // namespace
}  // namespace tavrel::store
