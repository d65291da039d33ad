#include "store/merges/entity_merge.h"

#include <gtest/gtest.h>

#include "store/records/entity_json.h"
#include "store/schema/schema_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using platform::Database;

class EntityMergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = testing::databaseMigratedThrough("v30-memory-facts");
    for (int64_t id : {1, 2, 3}) {
      db().execute(
          "INSERT INTO snapshots (id, captured_at, last_seen_at, duration_ms, app_bundle_id, "
          "app_name, text, text_hash) VALUES (?, 0, 0, 0, 'a', 'A', 't', 'h')",
          {id});
    }
  }
  Database& db() { return *db_; }

  void entity(int64_t id, const std::string& type, const std::string& name,
              const std::string& aliases = "[]", double confidence = 0.5, int64_t first = 100,
              int64_t last = 200, int64_t counter = 0) {
    db().execute(
        "INSERT INTO entities (id, type, canonical_name, aliases_json, confidence, "
        "first_seen_at, last_seen_at, mentions_since_build) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {id, type, name, aliases, confidence, first, last, counter});
  }
  void link(int64_t from, int64_t to, const std::string& relation, double weight,
            const std::string& evidence) {
    db().execute(
        "INSERT INTO entity_links (from_id, to_id, relation, weight, evidence) VALUES (?, ?, ?, "
        "?, ?)",
        {from, to, relation, weight, evidence});
  }
  int64_t count(const std::string& sql) { return db().fetchInt64(sql).value_or(-1); }

  std::unique_ptr<Database> db_;
};

TEST_F(EntityMergeTest, MovesMentionsLinksNamesAndCounters) {
  entity(1, "project", "Apollo", R"(["Apollo Program"])", 0.4, 100, 200, 0);
  entity(2, "project", "APOLLO", R"(["Apollo 11","apollo program"])", 0.9, 50, 150, 0);
  entity(3, "person", "Neil");
  db().execute(
      "INSERT INTO entity_mentions (entity_id, snapshot_id, surface, weight) VALUES "
      "(1, 1, 'keep-own', 0.7), (2, 1, 'removed', 1.0), (2, 2, 'moved', 0.3)");
  link(3, 1, "works_on", 1.0, "[1,2]");
  link(3, 2, "works_on", 2.0, "[2,3]");
  link(1, 2, "related", 1.0, "[]");  // joins the two: dropped
  link(2, 3, "discussed_with", 1.5, "[3]");

  mergeEntities(db(), 1, 2);

  EXPECT_EQ(count("SELECT COUNT(*) FROM entities WHERE id = 2"), 0);
  // The survivor's own mention of snapshot 1 stays as it was; the other moved.
  EXPECT_EQ(db().fetchString("SELECT surface FROM entity_mentions WHERE entity_id = 1 AND "
                             "snapshot_id = 1"),
            "keep-own");
  EXPECT_EQ(db().fetchString("SELECT surface FROM entity_mentions WHERE entity_id = 1 AND "
                             "snapshot_id = 2"),
            "moved");
  EXPECT_EQ(count("SELECT COUNT(*) FROM entity_mentions WHERE entity_id = 2"), 0);
  // Links: weights added and evidence merged in order; the self link gone; a new key takes
  // the column defaults.
  auto merged =
      db().fetchOne("SELECT weight, evidence FROM entity_links WHERE from_id = 3 AND to_id = 1");
  EXPECT_EQ(merged->getDouble("weight"), 3.0);
  EXPECT_EQ(merged->getString("evidence"), "[1,2,3]");
  EXPECT_EQ(count("SELECT COUNT(*) FROM entity_links WHERE from_id = to_id OR from_id = 2 OR "
                  "to_id = 2"),
            0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM entity_links WHERE from_id = 1 AND to_id = 3 AND "
                  "relation = 'discussed_with' AND confidence = 0.5"),
            1);
  // Names: "APOLLO" repeats the canonical key and "apollo program" an alias key.
  auto kept = db().fetchOne(
      "SELECT aliases_json, normalized_aliases_json, confidence, first_seen_at, last_seen_at, "
      "mentions_since_build, canonical_name FROM entities WHERE id = 1");
  EXPECT_EQ(kept->getString("aliases_json"), R"(["Apollo Program","Apollo 11"])");
  EXPECT_EQ(kept->getString("normalized_aliases_json"),
            R"(["apollo","apollo program","apollo 11"])");
  EXPECT_EQ(kept->getDouble("confidence"), 0.9);
  EXPECT_EQ(kept->getInt64("first_seen_at"), 50);
  EXPECT_EQ(kept->getInt64("last_seen_at"), 200);
  EXPECT_EQ(kept->getInt64("mentions_since_build"), 3);  // the floor after a merge
  EXPECT_EQ(kept->getString("canonical_name"), "Apollo");
  // The full-text row of the removed entity went with it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM entities_fts WHERE entities_fts MATCH 'neil'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM entities_fts WHERE rowid = 2"), 0);
}

TEST_F(EntityMergeTest, LinkEvidenceKeepsTheLastTwenty) {
  entity(1, "tool", "Xcode");
  entity(2, "tool", "XCode IDE");
  entity(3, "person", "Ann");
  std::vector<int64_t> first, second;
  for (int64_t i = 1; i <= 15; ++i) first.push_back(i);
  for (int64_t i = 11; i <= 25; ++i) second.push_back(i);
  link(3, 1, "uses", 1, EntityJSON::encode(first));
  link(3, 2, "uses", 1, EntityJSON::encode(second));
  mergeEntities(db(), 1, 2);
  std::vector<int64_t> expected;
  for (int64_t i = 6; i <= 25; ++i) expected.push_back(i);
  EXPECT_EQ(EntityJSON::ids(db().fetchString("SELECT evidence FROM entity_links")), expected);
}

TEST_F(EntityMergeTest, SuggestionsMoveToTheSurvivor) {
  for (int64_t id : {1, 2, 3, 4}) entity(id, "org", "Org " + std::to_string(id * 11));
  db().execute(
      "INSERT INTO entity_merge_suggestions (entity_a, entity_b, score, reason, state, "
      "created_at) VALUES (1, 4, 0.1, 'kept', 'open', 1), (2, 4, 0.2, 'dup', 'rejected', 2), "
      "(2, 3, 0.3, 'moves', 'open', 3), (1, 2, 0.4, 'self', 'open', 4)");
  mergeEntities(db(), 1, 2);
  std::vector<std::string> rows;
  for (const auto& r : db().fetchAll(
           "SELECT entity_a, entity_b, reason, state FROM entity_merge_suggestions ORDER BY "
           "entity_a, entity_b")) {
    rows.push_back(std::to_string(r.getInt64("entity_a")) + "-" +
                   std::to_string(r.getInt64("entity_b")) + " " + r.getString("reason") + " " +
                   r.getString("state"));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"1-3 moves open", "1-4 kept open"}));
}

TEST_F(EntityMergeTest, SameIDDoesNothingAndMissingRowsThrowBeforeWriting) {
  entity(1, "topic", "Rust");
  mergeEntities(db(), 1, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM entities"), 1);
  try {
    mergeEntities(db(), 1, 99);
    FAIL() << "expected notFound";
  } catch (const StoreError& e) {
    EXPECT_EQ(e, StoreError::notFound("entities", 99));
  }
  EXPECT_THROW(mergeEntities(db(), 98, 1), StoreError);
  EXPECT_EQ(count("SELECT COUNT(*) FROM entities"), 1);
}

TEST_F(EntityMergeTest, CarriedMentionColumnsFollowTheTableShape) {
  EXPECT_EQ(mentionCarryColumns(db()), "session_id, surface, weight, source_class, located");
  auto old = testing::databaseMigratedThrough("v4");
  EXPECT_EQ(mentionCarryColumns(*old), "session_id, surface, weight");
}

}  // namespace
}  // namespace tavrel::store
