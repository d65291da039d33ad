#include "store/timeline/bounded_export.h"

#include <gtest/gtest.h>

#include "store/automations/automations_test_support.h"
#include "store/memory/memory_test_support.h"
#include "store/records/work_records.h"
#include "store/timeline/export_reads.h"

namespace tavrel::store {
namespace {

using memtest::exec;
using KindBoundedExport = PrivacyExportBoundsFailure::Kind;

constexpr int64_t kBig = 576460752303423487;

std::optional<KindBoundedExport> failureOf(const std::function<void()>& f) {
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

  std::optional<KindBoundedExport> run(PrivacyExportTable table, PrivacyExportLimits limits) {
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
    EXPECT_EQ(run(PrivacyExportTable::jobs, limits), KindBoundedExport::invalidBounds);
    EXPECT_EQ(cancelChecks, 0);
  }
  EXPECT_EQ(run(PrivacyExportTable::jobs, {1, kBig, kBig, 1024}), std::nullopt);
  EXPECT_EQ(failureOf([&] { boundedPrivacySchemaVersion(store(), 0); }),
            KindBoundedExport::invalidBounds);
}

TEST_F(BoundedExportTest, TableShapeAndRowSizesAreMeasuredBeforeCopying) {
  // A table the database lacks, and one with more columns than allowed.
  exec(store(), "DROP TABLE forgotten_entities");
  EXPECT_EQ(run(PrivacyExportTable::forgottenEntities, {100, 1000, 1000, 100}),
            KindBoundedExport::capacity);
  const int64_t columns =
      memtest::scalar(store(), "SELECT count(*) FROM pragma_table_xinfo('jobs')");
  exec(store(),
       "INSERT INTO jobs (kind, state, attempts, run_after) VALUES ('vacuum', 'queued', 0, 1)");
  EXPECT_EQ(run(PrivacyExportTable::jobs, {100, 1000, 1000, columns - 1}),
            KindBoundedExport::capacity);
  EXPECT_TRUE(visited.empty());
  EXPECT_EQ(run(PrivacyExportTable::jobs, {100, 1000, 1000, columns}), std::nullopt);
  EXPECT_EQ(visited.size(), 1u);

  // Three rules; the third's text is one byte over the value limit: two visited, in order.
  rule("stated", 1);
  rule("example", 2);
  exec(store(), "INSERT INTO writing_rules (tier, rule, created_at) VALUES ('observed', ?, 3)",
       {std::string(41, 'x')});
  EXPECT_EQ(run(PrivacyExportTable::writingRules, {40, 1000, 1000, 100}),
            KindBoundedExport::capacity);
  ASSERT_EQ(visited.size(), 2u);
  // Two values each within the value limit but together above the row limit.
  EXPECT_EQ(run(PrivacyExportTable::writingRules, {41, 45, 1000, 100}),
            KindBoundedExport::capacity);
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
            KindBoundedExport::capacity);
  ASSERT_EQ(run(PrivacyExportTable::workItemCards, {100, cardBytes + 192, 1000, 100}),
            std::nullopt);
  ASSERT_EQ(visited.size(), 1u);
  json::Value cites(json::Array{});
  cites.push(WorkCardCite::moment(5).toJSON());
  cites.push(WorkCardCite::origin().toJSON());
  cites.push(WorkCardCite::moment(5).toJSON());
  EXPECT_EQ(*visited[0].find("cites"), cites);
}

TEST_F(BoundedExportTest, AccountIdsStatusesAndRowsTheirReadersLeaveOut) {
  const PrivacyExportLimits roomy{1000, 10000, 1000, 100};
  // Connected apps by toolkit: an account id never leaves the database.
  exec(store(),
       "INSERT INTO connected_apps (toolkit, connected_account_id, user_ref, status, "
       "allowlist_json, denylist_json, connected_at) VALUES "
       "('mail', 'acct-7f3-secret', 'me', 'active', '[\"send\"]', 'not json', 1), "
       "('cal', '', 'me', 'pending', NULL, NULL, 2)");
  ASSERT_EQ(run(PrivacyExportTable::connectedApps, roomy), std::nullopt);
  ASSERT_EQ(visited.size(), 2u);
  EXPECT_EQ(visited[0].find("toolkit")->asString(), "cal");
  EXPECT_EQ(visited[0].find("connected_account_id")->asString(), "");
  EXPECT_EQ(visited[1].find("connected_account_id")->asString(), "(redacted)");
  EXPECT_EQ(json::write(*visited[1].find("denylist")), "[]");
  for (const auto& v : visited) {
    EXPECT_EQ(json::write(v).find("acct-7f3"), std::string::npos);
  }

  // An action status outside the six reads as pending; a known one as stored.
  exec(store(),
       "INSERT INTO action_log (tool_slug, arguments_hash, summary, status) VALUES "
       "('mail.send', 'h1', 'send', 'exploded'), ('mail.send', 'h2', 'send', 'executed')");
  ASSERT_EQ(run(PrivacyExportTable::actionLog, roomy), std::nullopt);
  ASSERT_EQ(visited.size(), 2u);
  EXPECT_EQ(visited[0].find("status")->asString(), "pending");
  EXPECT_EQ(visited[1].find("status")->asString(), "executed");

  // Rows a reader cannot read are skipped; stale sensor packs are filtered out.
  exec(store(),
       "INSERT INTO briefs (id, kind, generated_at, title, body_md, citations_json) VALUES "
       "(1, 'lunar', 1, 'a', 'b', NULL), (2, 'brief_morning', 2, 'm', 'b', '[1, \"x\"]')");
  ASSERT_EQ(run(PrivacyExportTable::briefs, roomy), std::nullopt);
  ASSERT_EQ(visited.size(), 1u);
  EXPECT_EQ(visited[0].find("id")->asInteger(), 2);
  EXPECT_EQ(json::write(*visited[0].find("citations")), "[]");
  EXPECT_EQ(cancelChecks, 4);  // before the read, before both rows, before the end

  exec(store(),
       "INSERT INTO tasks (id, created_at, source, utterance, state, budgets_json) VALUES "
       "(1, 1, 'telepathy', 'u', 'done', '{}'), (2, 2, 'typed', 'u', 'done', '{}')");
  ASSERT_EQ(run(PrivacyExportTable::tasks, roomy), std::nullopt);
  ASSERT_EQ(visited.size(), 1u);
  EXPECT_EQ(visited[0].find("id")->asInteger(), 2);

  exec(store(),
       "INSERT INTO flow_sensor_packs (sensor, text, version, built_at, built_from_json, state) "
       "VALUES ('s', 'old', 1, 1, '[]', 'stale'), ('s', 'new', 2, 2, '[]', 'fresh')");
  ASSERT_EQ(run(PrivacyExportTable::flowSensorPacks, roomy), std::nullopt);
  ASSERT_EQ(visited.size(), 1u);
  EXPECT_EQ(visited[0].find("text")->asString(), "new");

  // A row its reader would skip is still measured first: an oversized one stops the walk.
  exec(store(),
       "INSERT INTO briefs (id, kind, generated_at, title, body_md) VALUES (3, 'lunar', 3, 't', ?),"
       " (4, 'reminder', 4, 't', 'b')",
       {std::string(200, 'x')});
  EXPECT_EQ(run(PrivacyExportTable::briefs, {100, 10000, 1000, 100}), KindBoundedExport::capacity);
  EXPECT_EQ(visited.size(), 1u);
}

TEST_F(BoundedExportTest, TablesOfAnOlderSchemaAreRefusedNotCreated) {
  memtest::FileStore dir;
  auto old = automationstest::storeMigratedTo(dir.path() + ".v5.sqlite", "v5");
  for (PrivacyExportTable t : {PrivacyExportTable::nudgeState, PrivacyExportTable::connectedApps,
                               PrivacyExportTable::calls, PrivacyExportTable::chatTurns,
                               PrivacyExportTable::flowSensorPacks}) {
    bool visitedAny = false;
    EXPECT_EQ(failureOf([&] {
                visitPrivacyExportRows(
                    *old, t, {100, 1000, 1000, 100}, [] {},
                    [&](const json::Value&) { visitedAny = true; });
              }),
              KindBoundedExport::capacity)
        << tableName(t);
    EXPECT_FALSE(visitedAny);
  }
  EXPECT_EQ(memtest::scalar(*old, "SELECT count(*) FROM sqlite_schema WHERE name = 'nudge_state'"),
            0);
}

TEST_F(BoundedExportTest, EveryTableOfTheSchemaHasItsCaseInOrder) {
  const auto& all = allPrivacyExportTables();
  ASSERT_EQ(all.size(), 75u);
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(static_cast<size_t>(all[i]), i);
    EXPECT_EQ(privacyExportTable(tableName(all[i])), all[i]) << tableName(all[i]);
  }
  EXPECT_EQ(tableName(PrivacyExportTable::flowObservations), "flow_lane_observations");
  EXPECT_EQ(tableName(PrivacyExportTable::flowWorkContexts), "flow_work_context");
  // Every table exists in the current schema: a whole export of a fresh file succeeds.
  EXPECT_EQ(failureOf([&] {
              visitAllPrivacyExportRows(
                  store(), {1 << 20, 1 << 24, 1 << 16, 1024}, [] {},
                  [](PrivacyExportTable, const json::Value&) {});
            }),
            std::nullopt);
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
  EXPECT_EQ(failureOf([&] { boundedPrivacySchemaVersion(store(), 100); }),
            KindBoundedExport::capacity);
}

}  // namespace
}  // namespace tavrel::store
