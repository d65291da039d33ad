#include "store/timeline/bounded_export.h"

#include <gtest/gtest.h>

#include "store/memory/memory_test_support.h"
#include "store/timeline/export_reads.h"
#include "store/work/work_records.h"

namespace tavrel::store {
namespace {

using memtest::exec;
using Kind = PrivacyExportBoundsFailure::Kind;

constexpr int64_t kBig = 576460752303423487;

std::optional<Kind> failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const PrivacyExportBoundsFailure& e) {
    return e.kind();
  }
  return std::nullopt;
}

class BoundedExportTest : public ::testing::Test {
 protected:
  std::unique_ptr<TavrelStore> store_ = TavrelStore::inMemory();
  TavrelStore& store() { return *store_; }
  int cancelChecks = 0;
  std::vector<json::Value> visited;

  std::optional<Kind> run(PrivacyExportTable table, PrivacyExportLimits limits) {
    visited.clear();
    cancelChecks = 0;
    return failureOf([&] {
      visitPrivacyExportRows(
          store(), table, limits, [&] { ++cancelChecks; },
          [&](const json::Value& v) { visited.push_back(v); });
    });
  }
  void rule(const std::string& tier, int64_t at) {
    exec(store(), "INSERT INTO writing_rules (tier, rule, created_at) VALUES (?, ?, ?)",
         {tier, tier + " rule", at});
  }
};

TEST_F(BoundedExportTest, LimitsOutOfRangeAreRefusedBeforeAnything) {
  const PrivacyExportLimits bad[] = {{0, 10, 10, 10},   {10, 9, 10, 10}, {1, 10, 10, 0},
                                     {1, 10, 10, 1025}, {1, 10, 0, 10},  {1, kBig + 1, 10, 10}};
  for (const auto& limits : bad) {
    EXPECT_EQ(run(PrivacyExportTable::jobs, limits), Kind::invalidBounds);
    EXPECT_EQ(cancelChecks, 0);
  }
  EXPECT_EQ(run(PrivacyExportTable::jobs, {1, kBig, kBig, 1024}), std::nullopt);
  EXPECT_EQ(failureOf([&] { boundedPrivacySchemaVersion(store(), 0); }), Kind::invalidBounds);
}

TEST_F(BoundedExportTest, TableShapeAndRowSizesAreMeasuredBeforeCopying) {
  // A table the database lacks, and one with more columns than allowed.
  exec(store(), "DROP TABLE forgotten_entities");
  EXPECT_EQ(run(PrivacyExportTable::forgottenEntities, {100, 1000, 1000, 100}), Kind::capacity);
  const int64_t columns =
      memtest::scalar(store(), "SELECT count(*) FROM pragma_table_xinfo('jobs')");
  exec(store(),
       "INSERT INTO jobs (kind, state, attempts, run_after) VALUES ('vacuum', 'queued', 0, 1)");
  EXPECT_EQ(run(PrivacyExportTable::jobs, {100, 1000, 1000, columns - 1}), Kind::capacity);
  EXPECT_TRUE(visited.empty());
  EXPECT_EQ(run(PrivacyExportTable::jobs, {100, 1000, 1000, columns}), std::nullopt);
  EXPECT_EQ(visited.size(), 1u);

  // Three rules; the third's text is one byte over the value limit: two visited, in order.
  rule("stated", 1);
  rule("example", 2);
  exec(store(), "INSERT INTO writing_rules (tier, rule, created_at) VALUES ('observed', ?, 3)",
       {std::string(41, 'x')});
  EXPECT_EQ(run(PrivacyExportTable::writingRules, {40, 1000, 1000, 100}), Kind::capacity);
  ASSERT_EQ(visited.size(), 2u);
  // Two values each within the value limit but together above the row limit.
  EXPECT_EQ(run(PrivacyExportTable::writingRules, {41, 45, 1000, 100}), Kind::capacity);
  EXPECT_EQ(run(PrivacyExportTable::writingRules, {41, 1000, 1000, 100}), std::nullopt);
  EXPECT_EQ(visited.size(), 3u);
}

TEST_F(BoundedExportTest, OrdersStopsAndSpecialDecoders) {
  rule("observed", 1);
  rule("learned", 2);
  rule("stated", 3);
  rule("example", 4);
  rule("stated", 0);
  std::vector<std::string> tiers;
  ASSERT_EQ(run(PrivacyExportTable::writingRules, {1000, 10000, 1000, 100}), std::nullopt);
  for (const auto& v : visited) tiers.push_back(v.find("tier")->asString());
  EXPECT_EQ(tiers,
            (std::vector<std::string>{"stated", "stated", "example", "learned", "observed"}));

  // The stop test runs before the read and before every row; a throw stops the walk.
  struct Stop {};
  int calls = 0;
  EXPECT_THROW(visitPrivacyExportRows(
                   store(), PrivacyExportTable::writingRules, {1000, 10000, 1000, 100},
                   [&] {
                     if (++calls == 2) throw Stop{};
                   },
                   [&](const json::Value&) { ADD_FAILURE() << "visited after the stop"; }),
               Stop);
  int seen = 0;
  EXPECT_THROW(visitPrivacyExportRows(
                   store(), PrivacyExportTable::writingRules, {1000, 10000, 1000, 100}, [] {},
                   [&](const json::Value&) {
                     if (++seen == 3) throw Stop{};
                   }),
               Stop);
  EXPECT_EQ(seen, 3);

  // A work card pays 64 bytes per citation from what its row leaves of the budget.
  exec(store(),
       "INSERT INTO work_items (id, key, source_kind, title, created_at, updated_at, touched_at) "
       "VALUES (1, 'k', 'followup', 't', 1, 1, 1)");
  exec(store(),
       "INSERT INTO snapshots (id, captured_at, last_seen_at, duration_ms, app_bundle_id, "
       "app_name, text, text_hash) VALUES (5, 1, 1, 0, 'a', 'A', 't', 'h')");
  exec(store(),
       "INSERT INTO work_item_cards (work_item_id, text, evidence_rev, policy, written_at) "
       "VALUES (1, 'card', 'r1', 'p1', 9)");
  exec(store(),
       "INSERT INTO work_item_card_cites (work_item_id, ordinal, snapshot_id, origin) "
       "VALUES (1, 2, NULL, 1), (1, 1, 5, 0), (1, 3, 5, 0)");
  // The card row's size as the database counts it: every value's length as text or bytes.
  std::string measure;
  store().dbQueue().read([&](platform::Database& db) {
    for (const auto& c : db.fetchAll("SELECT name FROM pragma_table_xinfo('work_item_cards')")) {
      measure += (measure.empty() ? "" : "+") + std::string("coalesce(length(CAST(\"") +
                 c.getString(size_t{0}) + "\" AS BLOB)),0)";
    }
    return 0;
  });
  const int64_t cardBytes = memtest::scalar(store(), "SELECT " + measure + " FROM work_item_cards");
  EXPECT_EQ(run(PrivacyExportTable::workItemCards, {100, cardBytes + 191, 1000, 100}),
            Kind::capacity);
  ASSERT_EQ(run(PrivacyExportTable::workItemCards, {100, cardBytes + 192, 1000, 100}),
            std::nullopt);
  ASSERT_EQ(visited.size(), 1u);
  json::Value cites(json::Array{});
  cites.push(WorkCardCite::moment(5).toJSON());
  cites.push(WorkCardCite::origin().toJSON());
  cites.push(WorkCardCite::moment(5).toJSON());
  EXPECT_EQ(*visited[0].find("cites"), cites);
}

TEST_F(BoundedExportTest, OneReadForEveryTableAndTheSchemaStamp) {
  rule("stated", 1);
  int tables = 0;
  std::vector<PrivacyExportTable> seen;
  visitAllPrivacyExportRows(
      store(), {1 << 20, 1 << 24, 1 << 16, 1024}, [] {},
      [&](PrivacyExportTable t, const json::Value&) { seen.push_back(t); });
  EXPECT_EQ(seen, std::vector<PrivacyExportTable>{PrivacyExportTable::writingRules});
  (void)tables;
  EXPECT_EQ(privacyExportTable("writing_rules"), PrivacyExportTable::writingRules);
  EXPECT_EQ(privacyExportTable("nope"), std::nullopt);
  EXPECT_EQ(boundedPrivacySchemaVersion(store(), 1 << 20), schemaVersion(store()));
  EXPECT_EQ(failureOf([&] { boundedPrivacySchemaVersion(store(), 100); }), Kind::capacity);
}

}  // namespace
}  // namespace tavrel::store
