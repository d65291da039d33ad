// The erase plan: its rules, month and run texts, orders and counts, and its JSON form.
#include "engine-store/erase_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tavrel::engine {
namespace {

using Plan = MemoryEraseSQLSelection;
using T = Plan::Table;
using K = Plan::Key;

Plan::Database primary() { return Plan::Database::primaryDatabase(); }
Plan::Database month(int64_t y, int64_t m) { return Plan::Database::rawMonth(y, m); }

std::vector<K> rowids(int64_t from, int64_t n) {
  std::vector<K> out;
  for (int64_t i = 0; i < n; ++i) out.push_back(K::rowid(from + i));
  return out;
}

bool valid(const Plan& p) {
  try {
    p.validateSplit();
    return true;
  } catch (const MemoryErasePlanningError& e) {
    EXPECT_EQ(e.kind(), MemoryErasePlanningError::Kind::invalidIdentity);
    return false;
  }
}

Plan with(std::vector<Plan::Rows> rows, int64_t snapshots = 0) {
  Plan p;
  p.rows = std::move(rows);
  p.snapshots = snapshots;
  return p;
}

TEST(ErasePlan, Rules) {
  const double nan = std::nan("");
  const int64_t low = 1000000000000, high = 6536296000000000;
  Plan::Run run{20260105, 93000, std::nullopt};
  auto derived = [&](int64_t seq, std::optional<int64_t> collision) {
    Plan::Run r = run;
    r.collision = collision;
    return K::derived(Plan::DerivedKind::clicks, r, seq);
  };
  Plan dirtyNaN = with({}), dirtyInf = with({}), dirtyNeg = with({}), v2 = with({});
  dirtyNaN.dirtyFrom = nan;
  dirtyInf.dirtyFrom = std::numeric_limits<double>::infinity();
  dirtyNeg.dirtyFrom = -5;
  v2.version = 2;
  struct {
    const char* name;
    Plan plan;
    bool ok;
  } cases[] = {
      {"empty", with({}), true},
      {"version 2", v2, false},
      {"snapshots 100000", with({}, 100000), true},
      {"snapshots 100001", with({}, 100001), false},
      {"snapshots -1", with({}, -1), false},
      {"dirtyFrom NaN", dirtyNaN, false},
      {"dirtyFrom inf", dirtyInf, false},
      {"dirtyFrom negative", dirtyNeg, true},
      {"keys total 100000",
       with({{primary(), T::tasks, rowids(1, 60000)}, {primary(), T::things, rowids(1, 40000)}}),
       true},
      {"keys total 100001",
       with({{primary(), T::tasks, rowids(1, 60000)}, {primary(), T::things, rowids(1, 40001)}}),
       false},
      {"raw table in primary", with({{primary(), T::snapshots, rowids(1, 1)}}), false},
      {"memory table in month", with({{month(2026, 1), T::tasks, rowids(1, 1)}}), false},
      {"same table twice",
       with({{primary(), T::tasks, rowids(1, 1)}, {primary(), T::tasks, rowids(5, 1)}}), false},
      {"snapshot_blocks before snapshots",
       with({{month(2026, 1), T::snapshotBlocks, {K::snapshotPosition(low, 0)}},
             {month(2026, 1), T::snapshots, rowids(1, 1)}}),
       true},
      {"snapshots before snapshot_blocks",
       with({{month(2026, 1), T::snapshots, rowids(1, 1)},
             {month(2026, 1), T::snapshotBlocks, {K::snapshotPosition(low, 0)}}}),
       false},
      {"month before primary",
       with({{month(2026, 1), T::blocks, rowids(1, 1)}, {primary(), T::tasks, rowids(1, 1)}}),
       false},
      {"2026-01 before 2025-12",
       with({{month(2026, 1), T::blocks, rowids(1, 1)}, {month(2025, 12), T::blocks, rowids(1, 1)}}),
       false},
      {"2025-12 before 2026-01",
       with({{month(2025, 12), T::blocks, rowids(1, 1)}, {month(2026, 1), T::blocks, rowids(1, 1)}}),
       true},
      {"month 13", with({{month(2026, 13), T::blocks, rowids(1, 1)}}), false},
      {"no keys", with({{primary(), T::tasks, {}}}), false},
      {"rowid 5 5", with({{primary(), T::tasks, {K::rowid(5), K::rowid(5)}}}), false},
      {"rowid 5 7", with({{primary(), T::tasks, {K::rowid(5), K::rowid(7)}}}), true},
      {"rowid 7 5", with({{primary(), T::tasks, {K::rowid(7), K::rowid(5)}}}), false},
      {"snapshot below", with({{primary(), T::snapshotThings, {K::snapshot(low - 1)}}}), false},
      {"snapshot low", with({{primary(), T::snapshotThings, {K::snapshot(low)}}}), true},
      {"snapshot high", with({{primary(), T::snapshotThings, {K::snapshot(high)}}}), false},
      {"position -1", with({{primary(), T::paneAreas, {K::snapshotPosition(low, -1)}}}), false},
      {"derived seq 0", with({{primary(), T::derivedRows, {derived(0, std::nullopt)}}}), false},
      {"derived collision 1", with({{primary(), T::derivedRows, {derived(1, 1)}}}), false},
      {"derived collision 1001", with({{primary(), T::derivedRows, {derived(1, 1001)}}}), false},
      {"derived collision 1000", with({{primary(), T::derivedRows, {derived(1, 1000)}}}), true},
      {"rowid for snapshot_things", with({{primary(), T::snapshotThings, {K::rowid(1)}}}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid(c.plan), c.ok) << c.name;

  Plan counted = with({{primary(), T::tasks, rowids(1, 3)}, {month(2025, 1), T::blocks, rowids(1, 2)},
                       {month(2025, 2), T::blocks, rowids(1, 4)}});
  EXPECT_EQ(counted.count(T::blocks), 6);
  EXPECT_EQ(counted.selectedRowCount(), 9);
}

TEST(ErasePlan, MonthAndRunTexts) {
  EXPECT_EQ(Plan::Database::fromMonth("2026-05"), month(2026, 5));
  EXPECT_EQ(Plan::Database::fromMonth("0000-01"), month(0, 1));
  EXPECT_EQ(Plan::Run::parse("20260105-093000"), (Plan::Run{20260105, 93000, std::nullopt}));
  EXPECT_EQ(Plan::Run::parse("20260105-093000-2").collision, 2);
  EXPECT_EQ(Plan::Run::parse("20260105-093000-1000").collision, 1000);
  for (const char* bad : {"2026-5", "2026-13", "2026-05-01", "abcd-01", "2026-00", ""}) {
    EXPECT_THROW(Plan::Database::fromMonth(bad), MemoryErasePlanningError) << bad;
  }
  for (const char* bad : {"20260105-093000-1001", "20260105-093000-", "2026010-093000",
                          "20260105-093000-02", "20260105", "20260105-09300a", "20260105-093000-1-2"}) {
    EXPECT_THROW(Plan::Run::parse(bad), MemoryErasePlanningError) << bad;
  }
}

TEST(ErasePlan, JSONForm) {
  const std::string example =
      "{\"rows\":[{\"database\":{\"primary\":{}},\"keys\":[{\"derived\":{\"_0\":\"clicks\",\"_1\":"
      "{\"date\":20260105,\"time\":93000},\"_2\":4}}],\"table\":\"derived_rows\"},{\"database\":{"
      "\"rawMonth\":{\"month\":1,\"year\":2026}},\"keys\":[{\"rowid\":{\"_0\":17}}],\"table\":"
      "\"snapshots\"}],\"snapshots\":1,\"version\":1}";
  Plan p = Plan::decode(PyJSON::parse(example));
  EXPECT_NO_THROW(p.validateSplit());
  EXPECT_EQ(p.json().jdump(), example);
  EXPECT_EQ(p.rows[0].keys[0], K::derived(Plan::DerivedKind::clicks, {20260105, 93000, std::nullopt}, 4));
  p.dirtyFrom = 1.5;
  p.rows[0].keys[0].run.collision = 3;
  EXPECT_EQ(Plan::decode(PyJSON::parse(p.json().jdump())), p);

  auto error = [](const std::string& text) {
    try {
      Plan::decode(PyJSON::parse(text));
    } catch (const MemoryEraseDecodingError& e) {
      return e.description();
    }
    return std::string("decoded");
  };
  EXPECT_EQ(error("{\"rows\":[{\"database\":{\"primary\":{},\"rawMonth\":{\"month\":1,\"year\":2026}},"
                  "\"keys\":[],\"table\":\"tasks\"}],\"snapshots\":0,\"version\":1}"),
            "Invalid number of keys found, expected one.");
  EXPECT_NE(error("{\"rows\":[{\"database\":{\"primary\":{}},\"keys\":[],\"table\":\"nope\"}],"
                  "\"snapshots\":0,\"version\":1}"),
            "decoded");
  EXPECT_NE(error("{\"rows\":[{\"database\":{\"rawMonth\":{\"year\":2026}},\"keys\":[],\"table\":"
                  "\"blocks\"}],\"snapshots\":0,\"version\":1}"),
            "decoded");
  EXPECT_EQ(error("{\"extra\":1,\"rows\":[],\"snapshots\":0,\"version\":1}"), "decoded");
}

}  // namespace
}  // namespace tavrel::engine
