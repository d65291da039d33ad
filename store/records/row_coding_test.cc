#include "platform/record_statements.h"

#include <gtest/gtest.h>

#include "platform/record_coding.h"
#include "platform/text.h"
#include "store/records/records_test_support.h"

namespace tavrel::store {
namespace {

using platform::DatabaseError;
using testing::migratedDatabase;
using testing::Samples;

TEST(RowCodingTest, InsertStatementNamesEveryColumnInOrder) {
  TimeRuleRecord rule{.project = "P", .match = "{}", .priority = 2};
  EXPECT_EQ(insertStatement(TimeRuleRecord::databaseTableName, rule.columnValues()),
            "INSERT INTO \"time_rules\" (\"id\", \"project\", \"match\", \"priority\") "
            "VALUES (?, ?, ?, ?)");
  EXPECT_EQ(codingKeys<TimeRuleRecord>(),
            (std::vector<std::string_view>{"id", "project", "match", "priority"}));
  EXPECT_EQ(codingKey<TimeRuleRecord>("match"), "match");
  EXPECT_EQ(codingKey<TimeRuleRecord>("Match"), std::nullopt);
  EXPECT_EQ(platform::quoteIdentifier("a\"b"), "\"a\"\"b\"");
}

TEST(RowCodingTest, InsertTakesTheNewRowIDAndASecondInsertWithItFails) {
  auto db = migratedDatabase();
  JobRecord job = Samples<JobRecord>::minimal();
  insertRecord(*db, job);
  ASSERT_TRUE(job.id.has_value());
  JobRecord again = job;
  EXPECT_THROW(insertRecord(*db, again), DatabaseError);
  EXPECT_EQ(again, job);
  EXPECT_EQ(db->fetchInt64("SELECT COUNT(*) FROM jobs"), 1);

  JobRecord second = Samples<JobRecord>::minimal();
  insertRecord(*db, second);
  EXPECT_EQ(second.id, *job.id + 1);
}

TEST(RowCodingTest, FailedInsertLeavesTheIDAbsent) {
  auto db = migratedDatabase();
  WorkItemRecord first = Samples<WorkItemRecord>::minimal();
  insertRecord(*db, first);
  WorkItemRecord duplicate = Samples<WorkItemRecord>::minimal();  // same key
  try {
    insertRecord(*db, duplicate);
    FAIL() << "a second item with the same key was stored";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.resultCode(), 19 /* SQLITE_CONSTRAINT */);
  }
  EXPECT_FALSE(duplicate.id.has_value());
}

TEST(RowCodingTest, RecordsKeyedByTheirOwnColumnsAreLeftUnchangedByAnInsert) {
  auto db = migratedDatabase(/*foreignKeys=*/false);
  WorkItemKey key = Samples<WorkItemKey>::full();
  const WorkItemKey before = key;
  insertRecord(*db, key);
  EXPECT_EQ(key, before);
  EXPECT_THROW(insertRecord(*db, key), DatabaseError) << "no replace on conflict";

  EntityLinkRecord link = Samples<EntityLinkRecord>::full();
  insertRecord(*db, link);
  EXPECT_TRUE(recordExists(*db, link));
  link.weight = 9;
  EXPECT_TRUE(updateRecord(*db, link));
  EXPECT_EQ(fetchRecord<EntityLinkRecord>(*db, "SELECT * FROM entity_links")->weight, 9);
  EntityLinkRecord other = link;
  other.relation = EntityRelation::uses;  // another key
  EXPECT_FALSE(updateRecord(*db, other));
  EXPECT_FALSE(recordExists(*db, other));
  EXPECT_TRUE(deleteRecord(*db, link));
  EXPECT_FALSE(deleteRecord(*db, link));
}

TEST(RowCodingTest, UpdateSaveAndDeleteAddressTheRowByID) {
  auto db = migratedDatabase();
  WritingRuleRecord rule = Samples<WritingRuleRecord>::minimal();
  EXPECT_FALSE(updateRecord(*db, rule)) << "a record without id addresses no row";
  saveRecord(*db, rule);
  ASSERT_TRUE(rule.id.has_value());
  rule.rule = "Be briefer";
  rule.enabled = false;
  saveRecord(*db, rule);
  EXPECT_EQ(db->fetchInt64("SELECT COUNT(*) FROM writing_rules"), 1);
  EXPECT_EQ(fetchRecord<WritingRuleRecord>(*db, "SELECT * FROM writing_rules"), rule);
  EXPECT_TRUE(deleteRecord(*db, rule));
  EXPECT_FALSE(updateRecord(*db, rule));
}

TEST(RowCodingTest, SavingWithAnIDThatNoRowHasInsertsWithThatID) {
  auto db = migratedDatabase();
  TimeRuleRecord rule{.id = 42, .project = "P", .match = R"({"app":"x"})", .priority = 1};
  saveRecord(*db, rule);
  EXPECT_EQ(rule.id, 42);
  EXPECT_EQ(fetchRecord<TimeRuleRecord>(*db, "SELECT * FROM time_rules WHERE id = 42"), rule);
  rule.priority = 5;
  saveRecord(*db, rule);
  EXPECT_EQ(db->fetchInt64("SELECT priority FROM time_rules WHERE id = 42"), 5);
  EXPECT_EQ(db->fetchInt64("SELECT COUNT(*) FROM time_rules"), 1);
}

TEST(RowCodingTest, WrongStorageTypeInARequiredColumnFailsTheRead) {
  auto db = migratedDatabase();
  auto row = *db->fetchOne(
      "SELECT 1 AS id, 'vacuum' AS kind, 'queued' AS state, 'three' AS attempts, 0 AS run_after");
  EXPECT_THROW(JobRecord::fromRow(row), DecodingError);
}

TEST(RowCodingTest, BooleansReadZeroAsFalseAndAnyOtherIntegerAsTrue) {
  auto db = migratedDatabase();
  auto rule = [&](int64_t enabled) {
    return WritingRuleRecord::fromRow(*db->fetchOne(
        "SELECT 'stated' AS tier, 'r' AS rule, 1 AS created_at, ? AS enabled", {enabled}));
  };
  EXPECT_FALSE(rule(0).enabled);
  EXPECT_TRUE(rule(1).enabled);
  EXPECT_TRUE(rule(7).enabled);
  EXPECT_EQ(rule(0).columnValues().back().second, platform::DatabaseValue(int64_t{0}));
}

TEST(RowCodingTest, CanonicallyEquivalentTextsAreEqual) {
  EXPECT_TRUE(platform::canonicallyEqual("caf\u00e9", "cafe\u0301"));
  EXPECT_FALSE(platform::canonicallyEqual("cafe", "caf\u00e9"));
  EXPECT_FALSE(platform::canonicallyEqual("a", "A"));
  // Compatibility forms are not canonical equivalents.
  EXPECT_FALSE(platform::canonicallyEqual("\ufb01", "fi"));

  SessionRecord composed = Samples<SessionRecord>::full();
  SessionRecord decomposed = composed;
  composed.key = "caf\u00e9";
  decomposed.key = "cafe\u0301";
  EXPECT_EQ(composed, decomposed);
  // The chronicle and follow-up records compare their texts exactly.
  ChronicleRecord a = Samples<ChronicleRecord>::full();
  ChronicleRecord b = a;
  a.summaryMD = "caf\u00e9";
  b.summaryMD = "cafe\u0301";
  EXPECT_FALSE(a == b);
}

TEST(RowCodingTest, JSONNumbersMustFitTheFieldType) {
  using Kind = DecodingError::Kind;
  auto decodeJob = [](std::string_view attempts) {
    return coding::decodeJSONText<JobRecord>(
        R"({"kind":"vacuum","state":"queued","run_after":0,"attempts":)" + std::string(attempts) +
        "}");
  };
  EXPECT_EQ(decodeJob("3").attempts, 3);
  EXPECT_EQ(decodeJob("3.0").attempts, 3);
  for (auto [text, kind] :
       {std::pair{"3.5", Kind::dataCorrupted}, std::pair{"1e30", Kind::dataCorrupted},
        std::pair{"\"3\"", Kind::typeMismatch}, std::pair{"true", Kind::typeMismatch}}) {
    try {
      decodeJob(text);
      ADD_FAILURE() << text;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), kind) << text;
    }
  }
  // A double field takes an integer; a boolean field takes only true or false.
  auto fact = coding::decodeJSONText<IdentityFactRecord>(
      R"({"category":"role","fact":"f","provenance":"inferred","confidence":1,)"
      R"("user_locked":false,"updated_at":1})");
  EXPECT_EQ(fact.confidence, 1.0);
  EXPECT_THROW(coding::decodeJSONText<IdentityFactRecord>(
                   R"({"category":"role","fact":"f","provenance":"inferred","confidence":1,)"
                   R"("user_locked":0,"updated_at":1})"),
               DecodingError);
  EXPECT_THROW(coding::decodeJSONText<JobRecord>("[]"), DecodingError);
  EXPECT_THROW(coding::decodeJSONText<JobRecord>("{"), json::ParseError);
}

TEST(RowCodingTest, JSONWritesColumnNamesBooleansAndEnumerationTexts) {
  ScheduleRecord schedule{.kind = ScheduleKind::briefEvening, .cron = "0 18 * * *"};
  EXPECT_EQ(json::write(schedule.toJSON()),
            R"({"cron":"0 18 * * *","enabled":true,"kind":"brief_evening"})");
  json::WriteOptions insertion;
  insertion.keyOrder = json::KeyOrder::insertion;
  EXPECT_EQ(json::write(schedule.toJSON(), insertion),
            R"({"kind":"brief_evening","cron":"0 18 * * *","enabled":true})");
}

}  // namespace
}  // namespace tavrel::store
